#include "platform/machine/opl_trace.h"

#include <cerrno>
#include <cstring>

#include "platform/machine/wide_int.h"
#include "platform/opl2/timers.h"

namespace machine {

int64_t OplSampleAt(int64_t time_ns) {
  return static_cast<int64_t>(static_cast<Int128>(time_ns) * opl2::kMasterClockHz /
                              (static_cast<Int128>(opl2::kClocksPerSample) * 1000000000));
}

bool OplTraceWriter::Open(const std::string& path, std::string* err) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    *err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fputs("# OPL2 register writes of a Veltrix run\n", file_);
  return true;
}

OplTraceWriter::~OplTraceWriter() {
  if (file_) std::fclose(file_);
}

void OplTraceWriter::OnOplWrite(const OplWrite& write) {
  if (!file_) return;
  const int64_t sample = OplSampleAt(write.time_ns);
  if (sample > sample_) {
    std::fprintf(file_, "s %lld\n", static_cast<long long>(sample - sample_));
    sample_ = sample;
  }
  std::fprintf(file_, "w %02X %02X\n", write.reg, write.value);
}

void OplTraceWriter::Finish(int64_t time_ns) {
  if (!file_) return;
  const int64_t sample = OplSampleAt(time_ns);
  if (sample > sample_) std::fprintf(file_, "s %lld\n", static_cast<long long>(sample - sample_));
  sample_ = sample;
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace machine
