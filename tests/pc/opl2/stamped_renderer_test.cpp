#include "pc/opl2/stamped_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/opl2/register_log.h"
#include "support/collecting_sink.h"

namespace opl2 {
namespace {

using testing_support::CollectingSink;

TEST(StampedRendererTest, SampleIndexOfATime) {
  EXPECT_EQ(SampleAt(0), 0);
  EXPECT_EQ(SampleAt(20'114), 0);  // one sample is 20114.1 ns
  EXPECT_EQ(SampleAt(20'115), 1);
  EXPECT_EQ(SampleAt(-1), -1);
  EXPECT_EQ(SampleAt(1'000'000'000), 49715);  // 49715.9 samples in a second
  EXPECT_EQ(SampleAt(72'000'000'000), 3'579'545);
  EXPECT_EQ(SampleAt(36'000'000'000'000), int64_t{3'579'545} * 500);  // ten hours, exactly
  for (const int64_t n :
       std::vector<int64_t>{1, 2, 3, 49715, 49716, 1000003, 3579545, 123456789012}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SampleAt(SampleStartNs(n)), n);
    EXPECT_EQ(SampleAt(SampleStartNs(n) - 1), n - 1);
  }
}

// A write stamped at t takes effect at the sample t falls in; everything before it is
// rendered with the chip as it was, and nothing is rendered twice or skipped.
TEST(StampedRendererTest, WritesTakeEffectAtTheirSample) {
  struct Stamped {
    int64_t time_ns;
    uint8_t reg, value;
  };
  const Stamped writes[] = {
      {0, 0x20, 0x21},
      {1'000, 0x23, 0x21},
      {2'000, 0x63, 0xF2},
      {3'000, 0x83, 0x36},
      {4'000, 0xA0, 0x44},
      {SampleStartNs(37), 0xB0, 0x32},
      {SampleStartNs(1000) - 1, 0xA0, 0x80},  // falls in sample 999
      {SampleStartNs(1000) + 5, 0xA0, 0x90},  // sample 1000, the same as the next
      {SampleStartNs(1000) + 9, 0xA0, 0xA0},
      {SampleStartNs(5000), 0xB0, 0x12},
  };
  Chip chip;
  CollectingSink sink;
  StampedRenderer renderer(chip, sink);
  for (const Stamped& w : writes) renderer.Write(w.time_ns, w.reg, w.value);
  renderer.RenderUntil(SampleStartNs(8000) + 100);
  EXPECT_EQ(renderer.SamplesRendered(), 8000);
  EXPECT_EQ(sink.samples.size(), 8000u);

  Chip by_hand;
  std::vector<int16_t> expected;
  const auto play_to = [&](int64_t sample) {
    std::vector<int16_t> block(static_cast<size_t>(sample - by_hand.SampleCount()));
    by_hand.Generate(block.data(), block.size());
    expected.insert(expected.end(), block.begin(), block.end());
  };
  for (const Stamped& w : writes) {
    play_to(SampleAt(w.time_ns));
    by_hand.Write(w.reg, w.value);
  }
  play_to(8000);
  EXPECT_EQ(sink.samples, expected);

  // The same writes traced as a register log render the same samples.
  RegisterLogWriter writer;
  for (const Stamped& w : writes) writer.Write(w.time_ns, w.reg, w.value);
  writer.Finish(SampleStartNs(8000) + 100);
  const std::string text = writer.TakeText();
  EXPECT_EQ(writer.TakeText(), "");
  EXPECT_NE(text.find("w B0 32\n"), std::string::npos) << text;
  RegisterLog log;
  std::string error;
  ASSERT_TRUE(ParseRegisterLog(text, &log, &error)) << error;
  EXPECT_EQ(log.TotalSamples(), 8000);
  CollectingSink from_log;
  Chip log_chip;
  RenderRegisterLog(log, log_chip, from_log);
  EXPECT_EQ(from_log.samples, expected);
}

// The timers start at the stamped clock, not at the start of its sample (as the card's
// ports run them for the status the program reads): timer 1 at 0xFF overflows 288 clocks
// (4 samples) after its start, and the status, read at a sample's start, shows it from the
// first sample that starts at or after the overflow.
TEST(StampedRendererTest, StatusSeesTheTimersAtTheStampedTime) {
  struct Case {
    int64_t start_ns;
    int64_t first_sample_set;
  } cases[] = {
      {0, 4},       // clock 0: the overflow at clock 288, sample 4's start
      {10'000, 5},  // clock 35 of sample 0: the overflow at clock 323, inside sample 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_ns);
    Chip chip;
    CollectingSink sink;
    StampedRenderer renderer(chip, sink);
    renderer.Write(0, 0x02, 0xFF);
    renderer.Write(c.start_ns, 0x04, 0x21);
    EXPECT_EQ(renderer.Status(SampleStartNs(c.first_sample_set) - 1), 0x06);
    EXPECT_EQ(renderer.Status(SampleStartNs(c.first_sample_set)), 0xC6);
    EXPECT_EQ(sink.samples.size(), static_cast<size_t>(c.first_sample_set));
  }
}

}  // namespace
}  // namespace opl2
