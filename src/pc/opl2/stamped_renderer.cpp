#include "pc/opl2/stamped_renderer.h"

#include <algorithm>

#include "pc/opl2/timers.h"

namespace opl2 {
namespace {

// Samples per nanosecond = 3579545 / 72e9 = 715909 / 14.4e9, split so that the products
// fit in 64 bits for any time.
constexpr int64_t kNum = kSampleRateNumerator / 5;                    // 715909
constexpr int64_t kDen = kSampleRateDenominator * 1'000'000'000 / 5;  // 14'400'000'000

}  // namespace

int64_t SampleAt(int64_t time_ns) { return FloorMulDiv(time_ns, kNum, kDen); }

int64_t SampleStartNs(int64_t sample) {
  // ceil(sample * kDen / kNum), split the same way.
  const int64_t whole = sample / kNum, rest = sample % kNum;
  return whole * kDen + (rest * kDen + kNum - 1) / kNum;
}

void StampedRenderer::Write(int64_t time_ns, uint8_t reg, uint8_t value) {
  RenderTo(SampleAt(time_ns));
  if (reg >= 0x02 && reg <= 0x04) {
    // The timers to the clock, as the card's ports run them (a late write: at the sample).
    const int64_t sample_clock = chip_.SampleCount() * kClocksPerSample;
    chip_.WriteTimerAt(reg, value,
                       static_cast<int>(std::max(ClocksAt(time_ns), sample_clock) - sample_clock));
  } else {
    chip_.Write(reg, value);
  }
}

void StampedRenderer::RenderUntil(int64_t time_ns) { RenderTo(SampleAt(time_ns)); }

uint8_t StampedRenderer::Status(int64_t time_ns) {
  RenderTo(SampleAt(time_ns));
  return chip_.Status();
}

void StampedRenderer::RenderTo(int64_t sample) {
  while (chip_.SampleCount() < sample) {
    const auto n = static_cast<size_t>(
        std::min<int64_t>(sample - chip_.SampleCount(), static_cast<int64_t>(buffer_.size())));
    chip_.Generate(buffer_.data(), n);
    sink_.OnSamples(buffer_.data(), n);
  }
}

}  // namespace opl2
