/*
 * Streams 16-bit mono samples into a WAV file whose length is unknown until the end. Open writes a
 * 44-byte header with zero sizes, OnSamples appends blocks, and Close seeks back to patch the two
 * sizes. A failure on the way is latched in failed_ and its text in failure_, and it is reported
 * by Close.
 */
#include "platform/opl2/wav_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace opl2 {
namespace {

// The RIFF size field holds 36 plus the data bytes, so the data must stay 36 short of the 32-bit
// limit.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first, whatever the host's byte order: 49716 (0xC234) becomes 34 C2 00 00.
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

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

// A file still open is closed without its sizes being patched. A failed header write still returns
// true; Close reports it.
bool WavWriter::Open(const std::string& path, uint32_t rate_hz, std::string* error) {
  if (file_) std::fclose(file_);
  samples_ = 0;
  failed_ = false;
  failure_.clear();
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t header[44];
  FillHeader(header, rate_hz, 0);
  // Remember the rate in the header now; Close patches only the two sizes.
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
    failed_ = true;
    failure_ = std::strerror(errno);
  }
  return true;
}

void WavWriter::OnSamples(const int16_t* samples, size_t count) {
  if (!file_ || failed_) return;
  // A block that would cross the limit is dropped whole, and failed_ then drops the blocks after
  // it.
  if ((samples_ + count) * 2 > kMaxDataBytes) {
    failed_ = true;
    failure_ = "too long for a WAV file";
    return;
  }
  std::vector<uint8_t> bytes(count * 2);
  for (size_t i = 0; i < count; ++i) Put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_ = true;
    failure_ = std::strerror(errno);
  }
  samples_ += count;
}

bool WavWriter::Close(std::string* error) {
  if (!file_) {
    *error = "no WAV file is open";
    return false;
  }
  // The cast cannot truncate, since OnSamples stops below the 32-bit limit.
  const auto data_bytes = static_cast<uint32_t>(samples_ * 2);
  uint8_t sizes[4];
  bool ok = !failed_;
  const auto patch = [&](long offset, uint32_t value) {
    Put32(sizes, value);
    // Once ok is false nothing more is patched, so failure_ keeps the first error.
    if (ok && (std::fseek(file_, offset, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, file_) != 4)) {
      ok = false;
      failure_ = std::strerror(errno);
    }
  };
  // For 1000 samples offset 4 gets 2036 and offset 40 gets 2000.
  patch(4, 36 + data_bytes);
  patch(40, data_bytes);
  // Runs even after a failure, to release the file; buffered bytes may fail only here.
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    failure_ = std::strerror(errno);
  }
  file_ = nullptr;
  if (!ok) *error = path_ + ": " + failure_;
  return ok;
}

}  // namespace opl2
