#include "pc/opl2/wav_writer.h"

#include <vector>

namespace opl2 {
namespace {

constexpr uint32_t kMaxDataBytes = kMaxWavSamples * 2;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutTag(uint8_t* p, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(tag[i]);
}

// The 44-byte header of a mono 16-bit PCM file with data_bytes of samples.
void FillHeader(uint8_t* h, uint32_t rate_hz, uint32_t data_bytes) {
  PutTag(h, "RIFF");
  Put32(h + 4, 36 + data_bytes);
  PutTag(h + 8, "WAVE");
  PutTag(h + 12, "fmt ");
  Put32(h + 16, 16);  // fmt chunk size
  Put16(h + 20, 1);   // PCM
  Put16(h + 22, 1);   // mono
  Put32(h + 24, rate_hz);
  Put32(h + 28, rate_hz * 2);  // bytes per second
  Put16(h + 32, 2);            // bytes per frame
  Put16(h + 34, 16);           // bits per sample
  PutTag(h + 36, "data");
  Put32(h + 40, data_bytes);
}

}  // namespace

bool WavWriter::Open(const std::string& path, uint32_t rate_hz, std::string* error) {
  samples_ = 0;
  if (!file_.Open(path, error)) return false;
  uint8_t header[44];
  // Remember the rate in the header now; Close patches only the two sizes.
  FillHeader(header, rate_hz, file_.Seekable() ? 0 : kMaxDataBytes);
  file_.Write(header, sizeof header);
  return true;
}

void WavWriter::OnSamples(const int16_t* samples, size_t count) {
  if (!file_.IsOpen()) return;
  if (samples_ + count > kMaxWavSamples) {
    file_.Fail("too long for a WAV file");
    return;
  }
  if (bytes_.size() < count * 2) bytes_.resize(count * 2);
  uint8_t* __restrict const bytes = bytes_.data();  // stores that do not touch the samples
  for (size_t i = 0; i < count; ++i) Put16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
  file_.Write(bytes_.data(), count * 2);
  samples_ += count;
}

bool WavWriter::Close(std::string* error) {
  if (!file_.IsOpen()) {
    *error = "no WAV file is open";
    return false;
  }
  if (file_.Seekable()) {
    const auto data_bytes = static_cast<uint32_t>(samples_ * 2);
    uint8_t size[4];
    Put32(size, 36 + data_bytes);
    file_.WriteAt(4, size, 4);
    Put32(size, data_bytes);
    file_.WriteAt(40, size, 4);
  }
  return file_.Commit(error);
}

}  // namespace opl2
