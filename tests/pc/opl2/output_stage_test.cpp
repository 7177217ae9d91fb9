// The card's output stage: a DC-blocking high-pass at 5 Hz after the chip.
#include "pc/opl2/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "pc/opl2/chip.h"
#include "support/collecting_sink.h"

namespace {

std::vector<int16_t> Through(const std::vector<int16_t>& in) {
  std::vector<int16_t> out(in.size());
  opl2::OutputStage stage;
  stage.Process(in.data(), out.data(), in.size());
  return out;
}

// A constant level passes at its step and is gone within a fraction of a second.
TEST(OutputStage, TakesAwayADcOffset) {
  const auto second = static_cast<size_t>(opl2::kSampleRateHz);
  const std::vector<int16_t> out = Through(std::vector<int16_t>(second, 500));
  EXPECT_NEAR(out[0], 500, 1);
  EXPECT_EQ(out[second / 4], 0) << "a quarter of a second later";
  EXPECT_EQ(out.back(), 0);
}

// Sines keep the gain of a first-order high-pass at 5 Hz, f / sqrt(f^2 + 25): 3 dB down at
// 5 Hz, the audible range untouched. The peaks of a sine of 20000 are worked out by hand
// (a corner of 15 Hz would leave 6325 at 5 Hz and 16000 at 20 Hz).
TEST(OutputStage, PassesTonesAsAFirstOrderHighPass) {
  struct Case {
    double hz;
    double peak;
  };
  for (const auto [hz, want] : {Case{5, 14142.1}, Case{20, 19402.9}, Case{100, 19975.0},
                                Case{1000, 19999.8}, Case{10000, 20000.0}}) {
    SCOPED_TRACE(hz);
    const auto count = static_cast<size_t>(4 * opl2::kSampleRateHz);
    std::vector<int16_t> in(count);
    for (size_t i = 0; i < count; ++i) {
      in[i] = static_cast<int16_t>(std::lround(
          20000 * std::sin(2 * std::numbers::pi * hz * double(i) / opl2::kSampleRateHz)));
    }
    const std::vector<int16_t> out = Through(in);
    // Amplitude over the last second, after the stage has settled.
    int peak = 0;
    for (size_t i = count - count / 4; i < count; ++i) peak = std::max(peak, std::abs(int{out[i]}));
    EXPECT_NEAR(peak, want, want * 0.005 + 1);
  }
}

// CardOutput hands on what the stage makes of its input, however it is cut into calls, and
// a level at full scale stays within 16 bits.
TEST(OutputStage, CardOutputIsTheStageInAnyChunks) {
  std::vector<int16_t> in(5000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = (i / 700) % 2 ? 32767 : -32768;
  testing_support::CollectingSink sink;
  opl2::CardOutput card(sink);
  size_t at = 0;
  for (const size_t n : {1u, 511u, 512u, 513u, 3000u, 463u}) {
    card.OnSamples(in.data() + at, n);
    at += n;
  }
  ASSERT_EQ(at, in.size());
  EXPECT_EQ(sink.samples, Through(in));
}

}  // namespace
