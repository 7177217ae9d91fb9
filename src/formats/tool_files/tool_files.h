// Host files for the subcommands: whole-file reads with clear messages, and writes that
// never leave a half-written file behind.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/archive_writer/archive_writer.h"
#include "host/host_files/host_files.h"

namespace tool {

// Opens the regular file at `path` for reading, without waiting on a FIFO or a device
// (both are refused). Returns the descriptor, with the file's size in *size, or -1 with
// "PATH: what is wrong" in *error.
int OpenHostFile(const std::string& path, uint64_t* size, std::string* error);

// The most bytes an entry of an archive holds: the most a whole-file read takes unless
// told otherwise.
inline constexpr uint64_t kMaxEntryBytes = INT32_MAX;

// Reads the regular file at `path` whole, as long as it was when it was opened: what a
// writer adds while it is read is not followed. A file larger than `max_bytes` is refused
// by its size before anything is read ("PATH: too large: N bytes, more than M"). On failure
// returns false and sets *error to "PATH: what is wrong" ("PATH: out of memory" too).
bool ReadHostFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                  uint64_t max_bytes = kMaxEntryBytes);
// The same into a string, which an archive's entry can take without a copy.
bool ReadHostFile(const std::string& path, std::string* bytes, std::string* error,
                  uint64_t max_bytes = kMaxEntryBytes);

// Runs `work`, which allocates for the file or entry `where`; running out of memory in it
// is false with *error "WHERE: out of memory" instead of an exception. Otherwise returns what
// `work` returns.
bool NamingOutOfMemory(const std::string& where, std::string* error,
                       const std::function<bool()>& work);

// Writes `bytes` to `path` as host_files::WriteFile does: a regular file through a
// temporary file renamed over it (old content or all of the new), a device or FIFO in
// place. On failure *error is "PATH: what is wrong".
bool WriteHostFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error);

// Whether `output` names a file that one of `inputs` names too (the same device and inode,
// whatever links lead to it), so that writing it would replace an input. True with
// "OUTPUT: the output is the input INPUT; nothing written" in *error.
bool OutputIsAnInput(const std::string& output, const std::vector<std::string>& inputs,
                     std::string* error);

// WriteHostFile of the archive of `entries` (archive_writer::BuildArchive's bytes), written
// as it is made rather than made in memory first; its size in *size.
bool WriteArchiveFile(const std::string& path,
                      const std::vector<archive_writer::SourceEntry>& entries, uint64_t* size,
                      std::string* error);

// Runs `command` and returns its exit code. Running out of memory in it (std::bad_alloc, or
// std::length_error: a size beyond what a container can hold) is instead "veltrix-tool: out
// of memory" on standard error and exit code 1.
int RunReportingOutOfMemory(const std::function<int()>& command);

// A line on standard error that tells a person how far a long job has come: written only
// where standard error is a terminal, first once the job has taken about a second, then at
// most five times a second, and erased when the job is done.
class ProgressLine {
 public:
  using Clock = std::function<int64_t()>;  // now, in nanoseconds
  // `prefix` starts the line ("veltrix: opening X"); the others are for tests.
  explicit ProgressLine(std::string prefix);
  ProgressLine(std::string prefix, std::ostream& out, bool terminal, Clock clock);
  ~ProgressLine() { Done(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `state` gives what follows the prefix; it is called only when the line is written.
  void Tell(const std::function<std::string()>& state);
  // Erases the line, when it was written.
  void Done();

 private:
  std::string prefix_;
  std::ostream& out_;
  bool terminal_;
  Clock clock_;
  int64_t start_ns_;
  int64_t next_ns_;  // the earliest time of the next line
  bool shown_ = false;
};

// Names in messages and listings are escaped the one way every program prints them.
using host_files::Printable;

// Letters a-z as A-Z, the archive's lookup rule.
std::string FoldName(std::string_view name);

}  // namespace tool
