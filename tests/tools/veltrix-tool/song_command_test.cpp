// veltrix-tool song and play, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/song/song_compiler.h"
#include "pc/opl2/chip.h"
#include "pc/opl2/stamped_renderer.h"
#include "tools/veltrix-tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;

// How far a measured frequency may be from the note's.
constexpr double kPitchToleranceHz = 0.5;

using tool_test::ReadFile;
using tool_test::Result;

// A sine tone: the modulator silent, the carrier at full level, held while keyed on.
constexpr const char* kSineInstrument =
    "instrument 1 sine\n"
    "  modulator level 63 attack 15 sustained on\n"
    "  carrier level 0 attack 15 multiple 1 sustained on\n";

using SongToolTest = tool_test::ToolTest;

// A default Wav, with rate 0 and no samples, is what ReadWav returns for a file it can't read as a
// WAV, so the checks on rate and length fail for it.
struct Wav {
  uint32_t rate_hz = 0;
  std::vector<int16_t> samples;
};

// Reads fixed offsets instead of walking the chunks: the rate at bytes 24 to 27 and 16-bit samples
// from byte 44 to the end. It relies on a plain 44-byte header with one channel after it; an extra
// chunk would be read as sound.
Wav ReadWav(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  Wav wav;
  if (bytes.size() < 44 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return wav;
  const auto byte = [&bytes](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // Little-endian: 34 C2 00 00 gives 0xC234 = 49716. The top byte is widened to uint32_t first
  // because shifting a promoted int by 24 could reach the sign bit.
  wav.rate_hz = byte(24) | (byte(25) << 8) | (byte(26) << 16) | (uint32_t{byte(27)} << 24);
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    wav.samples.push_back(static_cast<int16_t>(byte(i) | (byte(i + 1) << 8)));
  }
  return wav;
}

// The frequency of the samples from from_s to to_s (seconds), from the times at which
// the signal crosses zero upward, each placed between its two samples.
double MeasureHz(const std::vector<int16_t>& samples, double from_s, double to_s) {
  // The window is clipped to the recording's end, so a window past it yields no crossings instead
  // of reading out of bounds.
  const auto first = static_cast<size_t>(from_s * opl2::kSampleRateHz);
  const auto last = std::min(samples.size(), static_cast<size_t>(to_s * opl2::kSampleRateHz));
  double first_crossing = -1, last_crossing = -1;
  int crossings = 0;
  for (size_t i = first; i + 1 < last; ++i) {
    // Below zero and then at or above it counts a crossing once, even when a sample is exactly 0,
    // and keeps the divisor below at 1 or more.
    if (samples[i] < 0 && samples[i + 1] >= 0) {
      // Straight-line interpolation: samples of -100 and 300 put the crossing 100 / 400 = 0.25 of
      // a sample after i. Whole-sample positions would make the measured frequency coarser.
      const double at =
          static_cast<double>(i) + static_cast<double>(-samples[i]) / (samples[i + 1] - samples[i]);
      if (first_crossing < 0) first_crossing = at;
      last_crossing = at;
      ++crossings;
    }
  }
  // One crossing spans no full period. The 0 returned here is far from any note these tests
  // expect, so a silent window fails the pitch check.
  if (crossings < 2) return 0;
  // N crossings enclose N - 1 periods: 3 crossings spread over 226 samples at 49716 Hz give 2 *
  // 49716 / 226, about 440 Hz.
  return (crossings - 1) * opl2::kSampleRateHz / (last_crossing - first_crossing);
}

// Root mean square of a window, used as its loudness. An empty window gives 0, which reads as
// silence; testing last > first also keeps the unsigned subtraction from wrapping round.
double Rms(const std::vector<int16_t>& samples, double from_s, double to_s) {
  const auto first = static_cast<size_t>(from_s * opl2::kSampleRateHz);
  const auto last = std::min(samples.size(), static_cast<size_t>(to_s * opl2::kSampleRateHz));
  double sum = 0;
  for (size_t i = first; i < last; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0;
}

// The frequency of an F-number in a block: F * rate / 2^(20 - block).
double NoteHz(int f_number, int block) {
  // F-number 577 in block 4 is 577 * 49716 / 65536, about 437.7 Hz, and one block lower halves it
  // to about 218.9 Hz. The tests compare against this chip pitch and not against 440 Hz.
  return f_number * opl2::kSampleRateHz / std::ldexp(1.0, 20 - block);
}

TEST_F(SongToolTest, HelpAndBadUsage) {
  Result r = RunLine("song --help");
  EXPECT_EQ(r.exit_code, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test and the help
  // may go on after it.
  EXPECT_EQ(r.out.rfind("Usage: veltrix-tool song SOURCE -o OUT.AMD", 0), 0u) << r.out;
  r = RunLine("play --help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("Usage: veltrix-tool play MODULE -o OUT.wav [--seconds N]", 0), 0u)
      << r.out;
  r = RunLine("--help");
  // The line break and two leading spaces find the command's own entry in the list, not a mention
  // of the word elsewhere.
  EXPECT_NE(r.out.find("\n  song "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  play "), std::string::npos) << r.out;

  struct Row {
    const char* args;
    const char* error;
  };
  // None of the named files exists in the test's fresh folder, so these rows also show that the
  // command line is judged before a file is opened: a usage error exits with 2, a missing file
  // with 1.
  const Row rows[] = {
      {"song", "veltrix-tool song: no song source given"},
      {"song a.txt", "veltrix-tool song: no output file given (-o OUT.AMD)"},
      {"song a.txt -o", "veltrix-tool song: option '-o' needs a file name"},
      {"song a.txt b.txt -o x.AMD", "veltrix-tool song: more than one song source given"},
      {"song --fast a.txt -o x.AMD", "veltrix-tool song: unknown option '--fast'"},
      {"play", "veltrix-tool play: no module given"},
      {"play a.AMD", "veltrix-tool play: no output file given (-o OUT.wav)"},
      {"play a.AMD b.AMD -o x.wav", "veltrix-tool play: more than one module given"},
      {"play a.AMD -o x.wav --seconds", "veltrix-tool play: option '--seconds' needs a number"},
      {"play a.AMD -o x.wav --seconds 0",
       "veltrix-tool play: --seconds '0' is not a number above 0 and up to 3600"},
      {"play a.AMD -o x.wav --seconds=3601",
       "veltrix-tool play: --seconds '3601' is not a number above 0 and up to 3600"},
      {"play a.AMD -o x.wav --seconds 2s",
       "veltrix-tool play: --seconds '2s' is not a number above 0 and up to 3600"},
      {"play --loud a.AMD -o x.wav", "veltrix-tool play: unknown option '--loud'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    r = RunLine(row.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.rfind(row.error, 0), 0u) << r.err;
  }
}

// The expected bytes come from calling the compiler directly, so the test covers what the tool
// adds: reading the source, writing the module unchanged and staying quiet on standard error.
TEST_F(SongToolTest, SongWritesTheModule) {
  const std::string source = std::string(kSineInstrument) + "order 0\npattern 0\n00 | A-4 01\n";
  Write("one.txt", source);
  const Result r = RunLine("song one.txt -o ONE.AMD");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<uint8_t> expected;
  song::SongError error;
  ASSERT_TRUE(song::CompileSong(source, &expected, &error));
  const std::string written = ReadFile(dir_ / "ONE.AMD");
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);
  // FilesIn sorts by byte value, so upper-case names come before lower-case ones. The exact list
  // also proves that no temporary file remains.
  EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"ONE.AMD", "one.txt"}));
}

TEST_F(SongToolTest, ErrorsNameFileAndLineAndWriteNothing) {
  Write("bad.txt", std::string(kSineInstrument) + "order 0\npattern 0\n00 | A-9 01\n");
  // Every failing run below names this existing file as its output, so a tool that opened its
  // output too early would truncate it and be caught.
  Write("OLD.AMD", "old");
  struct Row {
    const char* args;
    const char* error;
  };
  const Row rows[] = {
      {"song bad.txt -o OLD.AMD",
       "veltrix-tool song: bad.txt:6: channel 0: 'A-9' is not a note (C-4, C#4 ... B-4, octaves "
       "0 to 7, or ---)\n"},
      {"song missing.txt -o OLD.AMD",
       "veltrix-tool song: missing.txt: No such file or directory\n"},
      {"play bad.txt -o OLD.AMD",
       "veltrix-tool play: bad.txt: not a module the player can play: module of 144 bytes ends "
       "before its pattern table\n"},
      {"play missing.AMD -o OLD.AMD",
       "veltrix-tool play: missing.AMD: No such file or directory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    const Result r = RunLine(row.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, row.error);
    EXPECT_EQ(ReadFile(dir_ / "OLD.AMD"), "old") << "the earlier file stays as it was";
    EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"OLD.AMD", "bad.txt"})) << "no leftovers";
  }
  // No single line is at fault in a song without patterns, so the message carries the file name
  // alone. Here the output doesn't exist beforehand, and a failed run must not create it.
  Write("empty.txt", "; nothing\n");
  const Result r = RunLine("song empty.txt -o NEW.AMD");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "veltrix-tool song: empty.txt: the song has no patterns\n");
  EXPECT_FALSE(fs::exists(dir_ / "NEW.AMD"));
}

// A-4 from row 0, A-3 from row 10: each sounds at its pitch, from its row's time on (at
// the start rate a row is 6 ticks of 20 ms, and row r is read in tick 6 + 6r).
TEST_F(SongToolTest, PlayRendersNotesAtTheirPitchAndTime) {
  Write("two.txt", std::string(kSineInstrument) + "order 0\npattern 0\n00 | A-4 01\n10 | A-3 01\n");
  ASSERT_EQ(RunLine("song two.txt -o TWO.AMD").exit_code, 0);
  const Result r = RunLine("play TWO.AMD -o two.wav --seconds 2.5");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"TWO.AMD", "two.txt", "two.wav"}));

  const Wav wav = ReadWav(dir_ / "two.wav");
  EXPECT_EQ(wav.rate_hz, 49716u);
  // 2500000000 is the 2.5 seconds of the command line in nanoseconds; change the two together.
  EXPECT_EQ(wav.samples.size(), static_cast<size_t>(opl2::SampleAt(2500000000)));

  // A row lasts 0.12 s, so row 0 sounds from 0.12 s and row 10 from 0.12 + 1.2 = 1.32 s.
  constexpr double kRowS = 6 * 0.02;
  const double row0_s = 6 * 0.02, row10_s = row0_s + 10 * kRowS;
  EXPECT_LT(Rms(wav.samples, 0, row0_s - 0.005), 1.0) << "silent before the first row";
  EXPECT_GT(Rms(wav.samples, row0_s + 0.005, row0_s + 0.1), 1000.0);
  // Measured from 0.17 to 1.31 s: the margins leave out the note's onset and stay clear of row 10,
  // whose lower pitch would otherwise be averaged in.
  EXPECT_NEAR(MeasureHz(wav.samples, row0_s + 0.05, row10_s - 0.01), NoteHz(577, 4),
              kPitchToleranceHz);
  EXPECT_NEAR(MeasureHz(wav.samples, row10_s + 0.05, 2.5), NoteHz(577, 3), kPitchToleranceHz);
  EXPECT_GT(Rms(wav.samples, row10_s + 0.05, 2.5), 1000.0);
  const auto [low, high] = std::minmax_element(wav.samples.begin(), wav.samples.end());
  // The bounds are strict because clipped peaks sit exactly on the limits, so even one sample at
  // full scale fails.
  EXPECT_GT(*low, -32768);
  EXPECT_LT(*high, 32767);
}

// The demo songs, compiled and played as the pack's build does: every second after the
// first has sound, and nothing reaches full scale.
TEST_F(SongToolTest, TheDemoSongsPlayAudiblyWithoutClipping) {
  // The same length is written three times: here, in the play command's --seconds 20 and in the
  // sample count passed to SampleAt. They must agree.
  constexpr double kSeconds = 20;
  constexpr double kQuietRms = 300;  // well below any second of music in these songs
  for (const char* song : {"ZOVUZO", "NIGHTRUN"}) {
    SCOPED_TRACE(song);
    const std::string source = std::string(VELTRIX_SOURCE_DIR) + "/demo/songs/" + song + ".txt";
    Result r = RunLine("song '" + source + "' -o " + song + ".AMD");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = RunLine(std::string("play ") + song + ".AMD -o " + song + ".wav --seconds 20");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Wav wav = ReadWav(dir_ / (std::string(song) + ".wav"));
    // This has to be an ASSERT: the extremes are dereferenced below, which needs at least one
    // sample.
    ASSERT_EQ(wav.samples.size(), static_cast<size_t>(opl2::SampleAt(20'000'000'000)));
    // Checks the windows 1-2 s up to 19-20 s one by one, so a gap can't hide in the average of the
    // whole song.
    for (double second = 1; second < kSeconds; ++second) {
      EXPECT_GT(Rms(wav.samples, second, second + 1), kQuietRms) << "second " << second;
    }
    const auto [low, high] = std::minmax_element(wav.samples.begin(), wav.samples.end());
    EXPECT_GT(*low, -32768);
    EXPECT_LT(*high, 32767);
  }
}

}  // namespace
