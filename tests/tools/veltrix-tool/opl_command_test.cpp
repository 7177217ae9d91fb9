// veltrix-tool opl, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/opl2/chip.h"
#include "platform/opl2/output_stage.h"
#include "platform/opl2/register_log.h"
#include "support/collecting_sink.h"
#include "tools/veltrix-tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;

using tool_test::ReadFile;
using tool_test::Result;
using OplToolTest = tool_test::ToolTest;

// Bad usage gives exit code 2, whereas a log that cannot be read or parsed gives 1.
TEST_F(OplToolTest, HelpAndBadUsage) {
  Result r = RunLine("--help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: veltrix-tool COMMAND"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("opl"), std::string::npos) << r.out;
  r = RunLine("opl --help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: veltrix-tool opl LOG -o OUT.wav"), std::string::npos) << r.out;

  struct Row {
    const char* args;
    const char* error;
  };
  // None of the named logs exists, so these messages also show that the arguments are checked
  // before a file is opened.
  const Row rows[] = {
      {"frobnicate", "veltrix-tool: unknown command 'frobnicate'"},
      {"opl", "veltrix-tool opl: no register log given"},
      {"opl a.log", "veltrix-tool opl: no output file given (-o OUT.wav)"},
      {"opl a.log -o", "veltrix-tool opl: option '-o' needs a file name"},
      {"opl a.log b.log -o x.wav", "veltrix-tool opl: more than one register log given"},
      {"opl --loud a.log -o x.wav", "veltrix-tool opl: unknown option '--loud'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    r = RunLine(row.args);
    EXPECT_EQ(r.exit_code, 2);
    // Compares the beginning only, so more text may follow the message.
    EXPECT_EQ(r.err.rfind(row.error, 0), 0u) << r.err;
  }
}

// The card's output by default (the chip through the card's output stage); with --raw the
// chip's own: its 16-bit sum without the DAC's truncation or the output stage.
TEST_F(OplToolTest, RendersALogToWav) {
  // The last line asks for 5000 samples, which sets the size expected of each WAV below.
  const std::string text = "w 20 21\nw 23 21\nw 63 F2\nw 83 36\nw A0 44\nw B0 32\ns 5000\n";
  const fs::path log = Write("a.log", text);
  opl2::RegisterLog parsed;
  std::string error;
  ASSERT_TRUE(opl2::ParseRegisterLog(text, &parsed, &error));
  testing_support::CollectingSink card_output, raw_output;
  // Each rendering gets a chip of its own, because register writes and elapsed samples change a
  // chip's state and would carry over into the second one.
  opl2::Chip chip;
  opl2::CardOutput card(card_output);
  opl2::RenderRegisterLog(parsed, chip, card);
  opl2::Chip raw_chip;
  raw_chip.SetDacQuantization(false);
  opl2::RenderRegisterLog(parsed, raw_chip, raw_output);
  // Were both renderings equal, the loop below could not tell whether --raw has an effect.
  ASSERT_NE(card_output.samples, raw_output.samples);

  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "--raw" : "the card's output");
    const fs::path wav = dir_ / (raw ? "raw.wav" : "a.wav");
    const Result r =
        RunLine("opl '" + log.string() + "' -o '" + wav.string() + "'" + (raw ? " --raw" : ""));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<int16_t>& want = raw ? raw_output.samples : card_output.samples;
    const std::string bytes = ReadFile(wav);
    // A 44-byte header and two bytes for each of the 5000 samples make 10,044 bytes. Checking this
    // first keeps the indexing below inside the file.
    ASSERT_EQ(bytes.size(), 44u + 2 * 5000);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    for (size_t i = 0; i < want.size(); ++i) {
      // Samples are stored low byte first: FE FF gives 0xFFFE, which is -2. Without the casts to
      // uint8_t a negative char would be sign-extended, and a low byte of FE would set all the
      // upper bits.
      const auto lo = static_cast<uint8_t>(bytes[44 + 2 * i]);
      const auto hi = static_cast<uint8_t>(bytes[45 + 2 * i]);
      ASSERT_EQ(static_cast<int16_t>(lo | (hi << 8)), want[i]) << "sample " << i;
    }
  }
  // Nothing but the log and the WAVs (and the captured output) is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  // The log, the two WAVs and two files of captured output make five; a temporary file left behind
  // would raise the count.
  EXPECT_EQ(files, 5);
}

TEST_F(OplToolTest, BadLogIsAnErrorAndWritesNothing) {
  const fs::path log = Write("bad.log", "w 01 20\ns ten\n");
  const fs::path wav = dir_ / "bad.wav";
  // Uses the long option with its value attached, where the other tests use -o and a separate
  // word.
  Result r = RunLine("opl '" + log.string() + "' --output='" + wav.string() + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "veltrix-tool opl: " + log.string() +
                       ": line 2: bad sample count \"ten\" (decimal, at most 8589934592)\n");
  // A bad log must be refused before the output is created, or an empty or partial WAV would
  // remain.
  EXPECT_FALSE(fs::exists(wav));
  r = RunLine("opl '" + (dir_ / "missing.log").string() + "' -o '" + wav.string() + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "veltrix-tool opl: " + (dir_ / "missing.log").string() +
                       ": No such file or directory\n");
  r = RunLine("opl '" + log.string() + "' -o /nonexistent-folder/x.wav");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
