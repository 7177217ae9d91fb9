// Writes mono 16-bit PCM WAV files, streaming: the header's sizes are filled in by Close.
//
// The chip's rate, 3579545 / 72 Hz, is not a whole number; a WAV header holds one, so
// recordings of the chip say kWavSampleRateHz (49716 Hz, 0.0002% fast).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/opl2/sample_sink.h"

namespace opl2 {

inline constexpr uint32_t kWavSampleRateHz = 49716;

class WavWriter : public SampleSink {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter() override;  // closes an open file without reporting errors

  // Creates (or truncates) the file. False with *error on failure.
  bool Open(const std::string& path, uint32_t rate_hz, std::string* error);
  void OnSamples(const int16_t* samples, size_t count) override;
  // Fills in the header and closes. False with *error when any write failed or the data
  // outgrew what a WAV file can hold (4 GiB).
  bool Close(std::string* error);

  uint64_t SamplesWritten() const { return samples_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  uint64_t samples_ = 0;
  bool failed_ = false;
  std::string failure_;  // what went wrong first
};

}  // namespace opl2
