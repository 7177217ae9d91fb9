/*
 * Records OPL2 register writes as text, gathered in a log and passed to the file in blocks. Writes
 * count only between a successful Open and Finish, which commits the file.
 */
#include "pc/machine/opl_trace.h"

namespace machine {
namespace {

// Writes reach the file in blocks of about this size.
constexpr size_t kFlushBytes = 1 << 16;

}  // namespace

bool OplTraceWriter::Open(const std::string& path, std::string* error) {
  if (!file_.Open(path, error)) return false;
  constexpr std::string_view kTitle = "# OPL2 register writes of a Veltrix run\n";
  file_.Write(kTitle.data(), kTitle.size());
  return true;
}

void OplTraceWriter::Flush() {
  const std::string text = log_.TakeText();
  file_.Write(text.data(), text.size());
}

void OplTraceWriter::OnOplWrite(const OplWrite& write) {
  // Without an open file the write is dropped, so the log doesn't grow.
  if (!file_.IsOpen()) return;
  log_.Write(write.time_ns, write.reg, write.value);
  if (log_.PendingBytes() >= kFlushBytes) Flush();
}

bool OplTraceWriter::Finish(int64_t time_ns, std::string* error) {
  if (!file_.IsOpen()) return true;
  // Ends the log before the last Flush, so that its closing text is in the file when it is
  // committed.
  log_.Finish(time_ns);
  Flush();
  return file_.Commit(error);
}

}  // namespace machine
