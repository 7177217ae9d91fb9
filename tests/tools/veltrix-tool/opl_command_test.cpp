// veltrix-tool opl, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/opl2/chip.h"
#include "pc/opl2/output_stage.h"
#include "pc/opl2/register_log.h"
#include "support/collecting_sink.h"
#include "tools/veltrix-tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;

using tool_test::ReadFile;
using tool_test::Result;
using OplToolTest = tool_test::ToolTest;

// Runs the tool's opl command on small register logs and checks exit code, messages and the WAV
// written. Bad usage exits with 2, while a log or file that cannot be used exits with 1. For good
// logs the same text is also parsed and rendered in this process, through opl2::Chip and, where
// asked, opl2::CardOutput, and the WAV must match those samples one by one. The runs share the
// fixture's folder, so files left in it count as part of the result.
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
  // Each error is only the start of the message expected: the text "is not sum, dac" stops before
  // the rest of the list of signals.
  const Row rows[] = {
      {"frobnicate", "veltrix-tool: unknown command 'frobnicate'"},
      {"opl", "veltrix-tool opl: no register log given"},
      {"opl a.log", "veltrix-tool opl: no output file given (-o OUT.wav)"},
      {"opl a.log -o", "veltrix-tool opl: option '-o' needs a file name"},
      {"opl a.log b.log -o x.wav", "veltrix-tool opl: more than one register log given"},
      {"opl --loud a.log -o x.wav", "veltrix-tool opl: unknown option '--loud'"},
      {"opl a.log -o x.wav --signal=loud", "veltrix-tool opl: --signal 'loud' is not sum, dac"},
      {"opl a.log -o x.wav --signal", "veltrix-tool opl: option '--signal' needs sum, dac"},
      {"opl a.log -o x.wav --write-spacing=-1", "veltrix-tool opl: --write-spacing '-1' is not"},
      {"opl a.log -o x.wav --write-spacing=9x", "veltrix-tool opl: --write-spacing '9x' is not"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    r = RunLine(row.args);
    EXPECT_EQ(r.exit_code, 2);
    // Searching backwards from position 0 can only match at position 0, so this tests how the
    // message starts.
    EXPECT_EQ(r.err.rfind(row.error, 0), 0u) << r.err;
  }
}

// The card's output by default (the chip through the card's output stage); the chip's DAC
// or its 16-bit sum before the DAC (--raw) on request; writes spaced on the bus.
TEST_F(OplToolTest, RendersALogToWav) {
  // The instrument written with the key-on: spacing the writes changes when they arrive.
  const std::string text = "w 20 21\nw 23 21\nw 63 F2\nw 83 36\nw A0 44\nw B0 32\ns 5000\n";
  const fs::path log = Write("a.log", text);
  opl2::RegisterLog parsed;
  std::string error;
  ASSERT_TRUE(opl2::ParseRegisterLog(text, &parsed, &error));
  // Chip, card stage and sink are made anew in each call, so no state passes from one reference
  // render to the next. Without the card stage the chip writes straight into the sink. The cast
  // gives both arms of the conditional one type, the sink interface.
  const auto render = [&](bool card_stage, bool dac, int spacing) {
    testing_support::CollectingSink out;
    opl2::Chip chip;
    chip.SetDacQuantization(dac);
    opl2::CardOutput card(out);
    opl2::RenderRegisterLog(parsed, chip, card_stage ? static_cast<opl2::SampleSink&>(card) : out,
                            {.write_spacing_clocks = spacing});
    return out.samples;
  };
  const std::vector<int16_t> card = render(true, true, 0), dac = render(false, true, 0),
                             sum = render(false, false, 0), spaced = render(true, true, 104);
  // The references must differ, or an option that was ignored would still pass its row below.
  ASSERT_NE(card, dac);
  ASSERT_NE(dac, sum);
  ASSERT_NE(card, spaced);

  struct Row {
    const char* options;
    const std::vector<int16_t>& want;
  };
  const Row rows[] = {
      {"", card},
      {" --signal=card", card},
      {" --signal=dac", dac},
      {" --signal sum", sum},
      {" --raw", sum},
      {" --write-spacing=104", spaced},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    // Each row gets a WAV of its own, and index ends as the number of WAVs made, which the count
    // of files below relies on.
    const fs::path wav = dir_ / ("out" + std::to_string(index++) + ".wav");
    const Result r = RunLine("opl '" + log.string() + "' -o '" + wav.string() + "'" + row.options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string bytes = ReadFile(wav);
    // A header of 44 bytes, then 5000 samples ("s 5000") of two bytes: 10044 bytes in all.
    // Asserting it first keeps the reads below inside the string, the last one being 45 + 2 * 4999
    // = 10043.
    ASSERT_EQ(bytes.size(), 44u + 2 * 5000);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    for (size_t i = 0; i < row.want.size(); ++i) {
      // The low byte comes first. Both go through uint8_t because a signed char of 0x80 or more
      // would spread its sign over the high byte.
      const auto lo = static_cast<uint8_t>(bytes[44 + 2 * i]);
      const auto hi = static_cast<uint8_t>(bytes[45 + 2 * i]);
      ASSERT_EQ(static_cast<int16_t>(lo | (hi << 8)), row.want[i]) << "sample " << i;
    }
  }
  // Nothing but the log and the WAVs (and the captured output) is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  // Six rows make six WAVs, so nine files are expected, and a temporary file left behind would
  // make ten.
  EXPECT_EQ(files, 3 + index);
}

TEST_F(OplToolTest, BadLogIsAnErrorAndWritesNothing) {
  const fs::path log = Write("bad.log", "w 01 20\ns ten\n");
  const fs::path wav = dir_ / "bad.wav";
  Result r = RunLine("opl '" + log.string() + "' --output='" + wav.string() + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "veltrix-tool opl: " + log.string() +
                       ": line 2: bad sample count \"ten\" (decimal, at most 8589934592)\n");
  EXPECT_FALSE(fs::exists(wav));
  r = RunLine("opl '" + (dir_ / "missing.log").string() + "' -o '" + wav.string() + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "veltrix-tool opl: " + (dir_ / "missing.log").string() +
                       ": No such file or directory\n");
  r = RunLine("opl '" + log.string() + "' -o /nonexistent-folder/x.wav");
  EXPECT_EQ(r.exit_code, 1);
  // What a message echoes of the input is escaped and cut short: a 40 MB line of NUL bytes
  // was written to the terminal whole.
  const fs::path nul = Write("nul.log", std::string(40 << 20, '\0'));
  std::string cut;
  // The cut is counted in bytes of the input: 64 NULs are echoed, which makes 256 characters once
  // escaped.
  for (int i = 0; i < 64; ++i) cut += "\\x00";
  r = Run({"opl", nul.string(), "-o", wav.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "veltrix-tool opl: " + nul.string() + ": line 1: unknown command \"" + cut +
                       "...\" (w, s or #)\n");
  // Control bytes and the lone UTF-8 lead byte 0xC3 come back as escapes, printable characters as
  // they are. The log is still the bad one, so exit code 2 also shows that options are checked
  // before the log is read.
  r = Run({"opl", log.string(), "-o", wav.string(), "--signal=\x1b]0;pwned\x07\xc3"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("veltrix-tool opl: --signal '\\x1B]0;pwned\\x07\\xC3' is not", 0), 0u)
      << r.err;
  EXPECT_FALSE(fs::exists(wav));
}

}  // namespace
