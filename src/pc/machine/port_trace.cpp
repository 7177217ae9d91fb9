/*
 * Formats each access into a pending string that goes to the file in blocks, with Finish writing
 * the rest.
 */
#include "pc/machine/port_trace.h"

#include <cstdio>

namespace machine {
namespace {

// Writes reach the file in blocks of about this size.
constexpr size_t kFlushBytes = 1 << 16;

}  // namespace

bool PortTraceWriter::Open(const std::string& path, std::string* error) {
  if (!file_.Open(path, error)) return false;
  pending_ = "# Port accesses of a Veltrix run: time_ns in|out port value\n";
  return true;
}

void PortTraceWriter::Flush() {
  file_.Write(pending_.data(), pending_.size());
  pending_.clear();
}

void PortTraceWriter::OnPortAccess(const PortAccess& access) {
  if (!file_.IsOpen()) return;
  // The longest line is 33 characters plus the terminator: 20 for the time, 3 for the direction, 6
  // hex digits, three spaces and the newline.
  char line[48];
  const int length = std::snprintf(line, sizeof line, "%lld %s %04X %02X\n",
                                   static_cast<long long>(access.time_ns),
                                   access.is_write ? "out" : "in", access.port, access.value);
  pending_.append(line, static_cast<size_t>(length));
  if (pending_.size() >= kFlushBytes) Flush();
}

bool PortTraceWriter::Finish(std::string* error) {
  if (!file_.IsOpen()) return true;
  // Must precede Commit, or the last lines, still below kFlushBytes, would be missing.
  Flush();
  return file_.Commit(error);
}

}  // namespace machine
