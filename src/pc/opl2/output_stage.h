// The sound card's output stage after the chip. The card's DAC reaches the line out through
// a coupling capacitor: a first-order high-pass with a corner of a few hertz, which takes away
// the DC offset of the chip's output (its half-sine waveforms have one) and passes everything
// audible. Live sound and --wav recordings go through it; the chip's own output (Chip, and
// `veltrix-tool opl --raw`) is what accuracy comparisons use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/opl2/sample_sink.h"

namespace opl2 {

class OutputStage {
 public:
  static constexpr double kCornerHz = 5.0;

  // How the stage is computed. Every way gives the same samples; kVector (x86-64 with AVX2
  // and BMI2, chosen at run time) is the default where the processor has it.
  enum class Path { kScalar, kVector };
  static bool VectorAvailable();

  OutputStage() = default;
  explicit OutputStage(Path path) : vector_(path == Path::kVector && VectorAvailable()) {}

  // Passes `count` samples of the chip's output through the stage into out; a null out
  // moves the stage on without output (samples left out of a live stream).
  void Process(const int16_t* in, int16_t* out, size_t count);
  // As Process, but where the stage is at rest and the input all 0 (silence out, the stage
  // left at rest), out is left as it is and the answer is false.
  bool ProcessUnlessSilent(const int16_t* in, int16_t* out, size_t count);

 private:
  bool vector_ = VectorAvailable();
  int32_t last_in_ = 0;  // the chip's output, as the capacitor's input side last saw it
  int64_t line_ = 0;     // the line out in 1/65536 of a unit, rounded toward 0 each sample
};

// A sample sink that passes the chip's output through an OutputStage to another sink.
class CardOutput : public SampleSink {
 public:
  explicit CardOutput(SampleSink& next) : next_(next) {}
  void OnSamples(const int16_t* samples, size_t count) override;

 private:
  SampleSink& next_;
  OutputStage stage_;
  std::array<int16_t, 2048> buffer_{};
  bool buffer_silent_ = true;  // buffer_ holds 0s only
};

}  // namespace opl2
