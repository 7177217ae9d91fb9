#include "pc/opl2/output_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pc/opl2/chip.h"

namespace opl2 {

namespace {

// An RC high-pass sampled at the chip's rate: y[n] = a * (y[n-1] + x[n] - x[n-1]), with
// a = exp(-2 pi fc / fs), here in fixed point: y in 1/65536 of a unit, a in 1/2^30.
const int64_t kPole = std::llround(
    std::exp(-2 * std::numbers::pi * OutputStage::kCornerHz / kSampleRateHz) * (1 << 30));

}  // namespace

void OutputStage::Process(const int16_t* in, int16_t* out, size_t count) {
  // Silence in and nothing left to fade: silence out, at the cost of a glance.
  int32_t any = 0;
  for (size_t i = 0; i < count; ++i) any |= in[i];
  if (any == 0 && line_ == 0 && last_in_ == 0) {
    if (out) std::fill(out, out + count, int16_t{0});
    return;
  }
  int64_t line = line_;
  int32_t last = last_in_;
  const auto step = [&](int32_t x) {
    const int64_t p = kPole * (line + (int64_t{x - last} << 16));
    line = (p + ((p >> 63) & ((int64_t{1} << 30) - 1))) >> 30;  // toward 0: it dies out to 0
    last = x;
  };
  if (out) {
    for (size_t i = 0; i < count; ++i) {
      step(in[i]);
      out[i] = static_cast<int16_t>(std::clamp<int64_t>((line + 0x8000) >> 16, -32768, 32767));
    }
  } else {
    for (size_t i = 0; i < count; ++i) step(in[i]);
  }
  line_ = line;
  last_in_ = last;
}

void CardOutput::OnSamples(const int16_t* samples, size_t count) {
  while (count > 0) {
    const size_t n = std::min(count, buffer_.size());
    stage_.Process(samples, buffer_.data(), n);
    next_.OnSamples(buffer_.data(), n);
    samples += n;
    count -= n;
  }
}

}  // namespace opl2
