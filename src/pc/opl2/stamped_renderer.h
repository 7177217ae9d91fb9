// Plays register writes stamped with machine time into a chip, sample-accurately.
//
// A write stamped at time t takes effect at the sample that t falls in: sample
// floor(t * 3579545 / (72 * 1e9)). Before applying it, the renderer catches up: every
// earlier sample is generated with the chip as it was and handed to the sink. Stamps
// must not go backwards; a write whose sample has already been rendered takes effect at
// the next sample.
#pragma once

#include <array>
#include <cstdint>

#include "pc/opl2/chip.h"
#include "pc/opl2/sample_sink.h"

namespace opl2 {

// The index of the chip sample that time_ns falls in (exact integer arithmetic).
int64_t SampleAt(int64_t time_ns);
// The first nanosecond that falls in the given sample: SampleAt(SampleStartNs(n)) == n.
int64_t SampleStartNs(int64_t sample);

class StampedRenderer {
 public:
  // Renders the chip from its current state; the chip's sample 0 is time 0.
  StampedRenderer(Chip& chip, SampleSink& sink) : chip_(chip), sink_(sink) {}

  void Write(int64_t time_ns, uint8_t reg, uint8_t value);
  // Renders every sample that ends by time_ns (those before SampleAt(time_ns)).
  void RenderUntil(int64_t time_ns);
  // The chip's status register as a read at time_ns would see it.
  uint8_t Status(int64_t time_ns);

  int64_t SamplesRendered() const { return chip_.SampleCount(); }

 private:
  void RenderTo(int64_t sample);

  Chip& chip_;
  SampleSink& sink_;
  std::array<int16_t, 2048> buffer_{};
};

}  // namespace opl2
