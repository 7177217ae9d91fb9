// Where rendered samples go: a WAV file, an audio queue, a test's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opl2 {

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void OnSamples(const int16_t* samples, size_t count) = 0;
};

}  // namespace opl2
