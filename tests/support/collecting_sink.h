// A sample sink that keeps every sample the chip renders into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/opl2/sample_sink.h"

namespace testing_support {

struct CollectingSink : opl2::SampleSink {
  void OnSamples(const int16_t* data, size_t count) override {
    samples.insert(samples.end(), data, data + count);
  }
  std::vector<int16_t> samples;
};

}  // namespace testing_support
