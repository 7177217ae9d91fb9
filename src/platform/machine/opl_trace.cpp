/*
 * Copies OPL2 register writes into a text file as they come: OnOplWrite has the log turn a write
 * into text, Flush moves that text to the file, and Finish completes the log and closes.
 */
#include "platform/machine/opl_trace.h"

#include <cerrno>
#include <cstring>

namespace machine {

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

void OplTraceWriter::Flush() {
  const std::string text = log_.TakeText();
  std::fwrite(text.data(), 1, text.size(), file_);
}

void OplTraceWriter::OnOplWrite(const OplWrite& write) {
  if (!file_) return;
  log_.Write(write.time_ns, write.reg, write.value);
  Flush();
}

void OplTraceWriter::Finish(int64_t time_ns) {
  if (!file_) return;
  log_.Finish(time_ns);
  Flush();
  std::fclose(file_);
  // Null makes later writes and a second Finish return early.
  file_ = nullptr;
}

}  // namespace machine
