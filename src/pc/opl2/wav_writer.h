// Writes mono 16-bit PCM WAV files, streaming: the header's sizes are filled in by Close.
// A device or FIFO, which cannot go back, gets the largest sizes instead, as streamed WAV
// data does.
//
// The chip's rate, 3579545 / 72 Hz, is not a whole number; a WAV header holds one, so
// recordings of the chip say kWavSampleRateHz (49716 Hz, 0.0002% fast).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_files/host_files.h"
#include "pc/opl2/sample_sink.h"

namespace opl2 {

inline constexpr uint32_t kWavSampleRateHz = 49716;
// The most samples a WAV file holds (its sizes are 32 bits).
inline constexpr uint64_t kMaxWavSamples = (0xFFFFFFFFull - 36) / 2;

class WavWriter : public SampleSink {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter() override = default;  // an unfinished file is abandoned

  // Opens the file as host_files::OutputFile does. False with *error on failure.
  bool Open(const std::string& path, uint32_t rate_hz, std::string* error);
  void OnSamples(const int16_t* samples, size_t count) override;
  // Fills in the header and closes. False with *error ("FILE: what is wrong") when any
  // write failed or the data outgrew what a WAV file can hold (4 GiB); the target is then
  // left as it was, where it is a regular file.
  bool Close(std::string* error);

  uint64_t SamplesWritten() const { return samples_; }

 private:
  host_files::OutputFile file_;
  uint64_t samples_ = 0;
  std::vector<uint8_t> bytes_;  // a call's samples as the file holds them, kept between calls
};

}  // namespace opl2
