#include "pc/opl2/output_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pc/opl2/chip.h"

namespace opl2 {

namespace {

// An RC high-pass sampled at the chip's rate: y[n] = a * (y[n-1] + x[n] - x[n-1]), with
// a = exp(-2 pi fc / fs).
const double kPole = std::exp(-2 * std::numbers::pi * OutputStage::kCornerHz / kSampleRateHz);

}  // namespace

void OutputStage::Process(const int16_t* in, int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const double x = in[i];
    last_out_ = kPole * (last_out_ + x - last_in_);
    last_in_ = x;
    if (out) out[i] = static_cast<int16_t>(std::clamp(std::lround(last_out_), -32768L, 32767L));
  }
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
