#include "pc/opl2/register_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collecting_sink.h"

namespace opl2 {
namespace {

using testing_support::CollectingSink;

TEST(RegisterLogTest, ParsesCommandsCommentsAndBlankLines) {
  RegisterLog log;
  std::string error;
  ASSERT_TRUE(ParseRegisterLog("# header\n\nw 01 20\r\nw B0 3   # key on\n  s 100\ns 0\nw a0 ff",
                               &log, &error))
      << error;
  ASSERT_EQ(log.commands.size(), 5u);
  EXPECT_EQ(log.commands[0].kind, LogCommand::Kind::kWrite);
  EXPECT_EQ(log.commands[0].reg, 0x01);
  EXPECT_EQ(log.commands[0].value, 0x20);
  EXPECT_EQ(log.commands[1].reg, 0xB0);
  EXPECT_EQ(log.commands[1].value, 0x03);
  EXPECT_EQ(log.commands[2].kind, LogCommand::Kind::kSamples);
  EXPECT_EQ(log.commands[2].samples, 100);
  EXPECT_EQ(log.commands[4].reg, 0xA0);
  EXPECT_EQ(log.commands[4].value, 0xFF);
  EXPECT_EQ(log.TotalSamples(), 100);
  EXPECT_EQ(log.power_on_samples, 0);

  // The power-on count is a header line; after the first command it is only a comment.
  ASSERT_TRUE(
      ParseRegisterLog("# a log\n#  power-on 33\nw 01 20\n# power-on 7\ns 1\n", &log, &error))
      << error;
  EXPECT_EQ(log.power_on_samples, 33);

  ASSERT_TRUE(ParseRegisterLog("# noise 5d0cc4\nw 01 20\n", &log, &error)) << error;
  EXPECT_EQ(log.noise_bits, 0x5D0CC4u);
}

TEST(RegisterLogTest, BadLinesNameTheLineAndTheProblem) {
  struct Row {
    std::string text;
    std::string error;
  };
  // A 40 MB line of NUL bytes was echoed whole; every echoed word is escaped and cut short.
  const std::string nul_line(40 << 20, '\0');
  std::string cut;
  for (int i = 0; i < 64; ++i) cut += "\\x00";
  cut += "...";
  const Row rows[] = {
      {nul_line, "line 1: unknown command \"" + cut + "\" (w, s or #)"},
      {"w \x1b[2J 00\n", "line 1: bad register \"\\x1B[2J\" (one or two hex digits)"},
      {"w 01 \xc3\x28\n", "line 1: bad value \"\\xC3(\" (one or two hex digits)"},
      {"s 1\\2\n", "line 1: bad sample count \"1\\\\2\" (decimal, at most 8589934592)"},
      {"w 01 20\nx 1\n", "line 2: unknown command \"x\" (w, s or #)"},
      {"w 01\n", "line 1: \"w\" takes a register and a value in hex (w RR VV)"},
      {"w 01 20 30\n", "line 1: \"w\" takes a register and a value in hex (w RR VV)"},
      {"\n\nw 1G 20\n", "line 3: bad register \"1G\" (one or two hex digits)"},
      {"w 100 20\n", "line 1: bad register \"100\" (one or two hex digits)"},
      {"w 01 -2\n", "line 1: bad value \"-2\" (one or two hex digits)"},
      {"s\n", "line 1: \"s\" takes one sample count (s N)"},
      {"s 1 2\n", "line 1: \"s\" takes one sample count (s N)"},
      {"s -5\n", "line 1: bad sample count \"-5\" (decimal, at most 8589934592)"},
      {"s 0x10\n", "line 1: bad sample count \"0x10\" (decimal, at most 8589934592)"},
      {"s 8589934593\n", "line 1: bad sample count \"8589934593\" (decimal, at most 8589934592)"},
      {"W 01 20\n", "line 1: unknown command \"W\" (w, s or #)"},
      {"# power-on ten\n", "line 1: \"# power-on\" takes one sample count (# power-on N)"},
      {"#power-on 1 2\n", "line 1: \"# power-on\" takes one sample count (# power-on N)"},
      {"# noise 0\n", "line 1: \"# noise\" takes 23 bits in hex, not all zero (# noise 5D0CC4)"},
      {"# noise 800000\n",
       "line 1: \"# noise\" takes 23 bits in hex, not all zero (# noise 5D0CC4)"},
      {"# noise xyz\n", "line 1: \"# noise\" takes 23 bits in hex, not all zero (# noise 5D0CC4)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    RegisterLog log;
    std::string error;
    EXPECT_FALSE(ParseRegisterLog(row.text, &log, &error));
    EXPECT_EQ(error, row.error);
  }
}

// Rendering starts from a reset chip, and the writes of a `w` group all apply before the
// next sample: the same as driving a chip by hand.
TEST(RegisterLogTest, RenderingMatchesDrivingTheChipByHand) {
  const char* text =
      "w 01 20\nw 20 21\nw 40 10\nw 60 F4\nw 80 45\nw 23 21\nw 63 F1\nw 83 15\n"
      "w A0 44\nw B0 32\ns 3000\nw B0 12\ns 1000\nw 20 23\nw B0 32\ns 2000\n";
  RegisterLog log;
  std::string error;
  ASSERT_TRUE(ParseRegisterLog(text, &log, &error)) << error;
  Chip chip;
  chip.Write(0xB0, 0x3F);  // left sounding: the render must reset it
  std::vector<int16_t> junk(500);
  chip.Generate(junk.data(), junk.size());
  CollectingSink sink;
  RenderRegisterLog(log, chip, sink);

  Chip by_hand;
  std::vector<int16_t> expected;
  const auto play = [&](size_t n) {
    std::vector<int16_t> block(n);
    by_hand.Generate(block.data(), n);
    expected.insert(expected.end(), block.begin(), block.end());
  };
  for (auto [reg, value] : {std::pair{0x01, 0x20},
                            {0x20, 0x21},
                            {0x40, 0x10},
                            {0x60, 0xF4},
                            {0x80, 0x45},
                            {0x23, 0x21},
                            {0x63, 0xF1},
                            {0x83, 0x15},
                            {0xA0, 0x44},
                            {0xB0, 0x32}}) {
    by_hand.Write(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
  }
  play(3000);
  by_hand.Write(0xB0, 0x12);
  play(1000);
  by_hand.Write(0x20, 0x23);
  by_hand.Write(0xB0, 0x32);
  play(2000);
  EXPECT_EQ(sink.samples, expected);
}

// Spaced writes arrive on the bus before their `s` line, the last of them as it starts,
// during the power-on samples for the first group; those samples are not handed on.
TEST(RegisterLogTest, SpacedWritesArriveBeforeTheirLineAfterThePowerOnSamples) {
  RegisterLog log;
  std::string error;
  ASSERT_TRUE(
      ParseRegisterLog("# power-on 10\nw 20 21\nw 23 21\nw 63 F0\nw A0 44\nw B0 32\n"
                       "s 50\nw 43 10\nw B0 12\ns 20\n",
                       &log, &error))
      << error;
  Chip chip;
  CollectingSink sink;
  RenderRegisterLog(log, chip, sink, {.write_spacing_clocks = 100});

  Chip by_hand;
  std::vector<int16_t> all;
  const auto play_to = [&](int64_t sample) {
    std::vector<int16_t> block(static_cast<size_t>(sample - by_hand.SampleCount()));
    by_hand.Generate(block.data(), block.size());
    all.insert(all.end(), block.begin(), block.end());
  };
  // Clocks: the first group ends at sample 10 (720), the second at sample 60 (4320).
  struct Arrival {
    int64_t clock;
    uint8_t reg, value;
  };
  for (const Arrival& a : {Arrival{320, 0x20, 0x21},
                           {420, 0x23, 0x21},
                           {520, 0x63, 0xF0},
                           {620, 0xA0, 0x44},
                           {720, 0xB0, 0x32},
                           {4220, 0x43, 0x10},
                           {4320, 0xB0, 0x12}}) {
    play_to(a.clock / 72);
    by_hand.WriteAt(a.reg, a.value, static_cast<int>(a.clock % 72));
  }
  play_to(80);
  EXPECT_EQ(sink.samples, std::vector<int16_t>(all.begin() + 10, all.end()));
}

// Read a command at a time, a log plays as it does parsed whole, with and without spacing;
// a bad line stops it where the lines before it have played, with the parser's message.
TEST(RegisterLogTest, RenderingTheTextPlaysAsTheParsedLog) {
  const std::string instrument =
      "w 20 21\nw 23 21\nw 63 F0\nw 83 36\nw A0 44\nw B0 32\ns 300\nw 43 10\nw B0 12\n";
  struct Row {
    std::string text;
    const char* error;  // nullptr: a good log
  };
  const Row rows[] = {
      {instrument + "s 200\n", nullptr},
      {"# power-on 10\n# noise 5D0CC4\n" + instrument + "s 200\n", nullptr},
      {"# power-on 7\n" + instrument, nullptr},  // the writes after the last line apply too
      {"", nullptr},
      {"# power-on 12\n", nullptr},
      {instrument + "s 200\nw 1X 00\ns 100\n",
       "line 11: bad register \"1X\" (one or two hex digits)"},
      {"# power-on x\n" + instrument,
       "line 1: \"# power-on\" takes one sample count (# power-on N)"},
  };
  for (const Row& row : rows) {
    for (const int spacing : {0, 104}) {
      SCOPED_TRACE(row.text + " spaced " + std::to_string(spacing));
      RegisterLog log;
      std::string parse_error;
      EXPECT_EQ(ParseRegisterLog(row.text, &log, &parse_error), row.error == nullptr);
      Chip parsed_chip, text_chip;
      CollectingSink parsed, from_text;
      RenderRegisterLog(log, parsed_chip, parsed, {.write_spacing_clocks = spacing});
      std::string error;
      EXPECT_EQ(RenderRegisterLogText(row.text, text_chip, from_text,
                                      {.write_spacing_clocks = spacing}, &error),
                row.error == nullptr);
      EXPECT_EQ(error, row.error == nullptr ? "" : row.error);
      EXPECT_EQ(from_text.samples, parsed.samples);
      EXPECT_EQ(text_chip.SampleCount(), parsed_chip.SampleCount());
    }
  }
}

}  // namespace
}  // namespace opl2
