/*
 * Moves whole files between disk and memory for a command-line tool, turning failures into
 * messages, and draws a progress line for long jobs. Both ReadHostFile overloads share one
 * template, which gets a descriptor and size from OpenHostFile, checks the size against the
 * caller's limit and then fills the buffer. Running out of memory is caught at two levels: around
 * the filling of a buffer, where the message can name the file, and around a whole command.
 */
#include "formats/tool_files/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <utility>

#include "archive/data_archive.h"
#include "formats/safe_names/safe_names.h"
#include "host/host_files/host_files.h"

namespace tool {
namespace {

std::string Failure(const std::string& path, const char* what) {
  return Printable(path) + ": " + what;
}

}  // namespace

// On success the caller owns the descriptor and must close it. *size is set only then, and is the
// size at the moment of opening.
int OpenHostFile(const std::string& path, uint64_t* size, std::string* error) {
  // O_NONBLOCK: opening a FIFO would wait for a writer, and a device could hang; neither
  // is read. A regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = Failure(path, std::strerror(errno));
    return -1;
  }
  // Zeroed so that, if fstat fails, the folder test below sees a mode of 0 and the message is "is
  // not a regular file".
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    *error = Failure(path, folder ? "is a folder, not a file" : "is not a regular file");
    return -1;
  }
  *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

// Both handlers are empty so that they fall through to one message and status 1; other exceptions
// pass on to the caller.
int RunReportingOutOfMemory(const std::function<int()>& command) {
  try {
    return command();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Written as it stands: no memory is needed for it.
  std::cerr << "veltrix-tool: out of memory\n";
  return 1;
}

bool NamingOutOfMemory(const std::string& where, std::string* error,
                       const std::function<bool()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  *error = where + ": out of memory";
  return false;
}

namespace {

template <typename Bytes>
bool ReadHostFileInto(const std::string& path, Bytes* bytes, std::string* error,
                      uint64_t max_bytes) {
  bytes->clear();
  uint64_t size = 0;
  const int fd = OpenHostFile(path, &size, error);
  if (fd < 0) return false;
  // Tested before the buffer is sized, so an oversized file costs no allocation. A file of exactly
  // max_bytes is accepted.
  if (size > max_bytes) {
    ::close(fd);
    *error = path + ": too large: " + std::to_string(size) + " bytes, more than " +
             std::to_string(max_bytes);
    return false;
  }
  // An allocation failure in here comes back as false instead of unwinding, so the close below is
  // still reached.
  const bool read = NamingOutOfMemory(path, error, [&] {
    bytes->resize(static_cast<size_t>(size));
    // One read may return less than was asked for. If 100 bytes were expected and the file is cut
    // to 60, done reaches 60, the next read gives 0, and the result is 60 bytes and success.
    for (size_t done = 0; done < bytes->size();) {
      const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *error = Failure(path, std::strerror(errno));
        return false;
      }
      if (got == 0) {  // cut while read: what was read is all there is
        bytes->resize(done);
        break;
      }
      done += static_cast<size_t>(got);
    }
    return true;
  });
  ::close(fd);
  if (!read) *bytes = {};
  return read;
}

}  // namespace

bool ReadHostFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                  uint64_t max_bytes) {
  return ReadHostFileInto(path, bytes, error, max_bytes);
}

bool ReadHostFile(const std::string& path, std::string* bytes, std::string* error,
                  uint64_t max_bytes) {
  return ReadHostFileInto(path, bytes, error, max_bytes);
}

bool WriteHostFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  return host_files::WriteFile(path, bytes, error);
}

// The directory goes first, then the data in the order of entries. A directory of 40 bytes with
// entries of 100 and 50 gives a *size of 190. Success is decided by Commit alone.
bool WriteArchiveFile(const std::string& path,
                      const std::vector<archive_writer::SourceEntry>& entries, uint64_t* size,
                      std::string* error) {
  host_files::OutputFile file;
  if (!file.Open(path, error)) return false;
  const std::vector<uint8_t> directory = archive_writer::BuildDirectory(entries);
  file.Write(directory);
  *size = directory.size();
  for (const archive_writer::SourceEntry& entry : entries) {
    file.Write(entry.data.data(), entry.data.size());
    *size += entry.data.size();
  }
  return file.Commit(error);
}

namespace {

constexpr int64_t kFirstProgressNs = 1000000000;  // a job shorter than this says nothing
constexpr int64_t kProgressEveryNs = 200000000;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ProgressLine::ProgressLine(std::string prefix)
    : ProgressLine(std::move(prefix), std::cerr, ::isatty(STDERR_FILENO) == 1, SteadyNs) {}

// Members are initialised in the order the class declares them, not that of this list: clock_ must
// be declared before start_ns_, and start_ns_ before next_ns_.
ProgressLine::ProgressLine(std::string prefix, std::ostream& out, bool terminal, Clock clock)
    : prefix_(std::move(prefix)),
      out_(out),
      terminal_(terminal),
      clock_(std::move(clock)),
      start_ns_(clock_()),
      next_ns_(start_ns_ + kFirstProgressNs) {}

// state is called only when a line is due, so callers may call this often. With a start at 0 s, a
// call at 1.05 s draws and the next can draw from 1.25 s.
void ProgressLine::Tell(const std::function<std::string()>& state) {
  if (!terminal_) return;
  const int64_t now_ns = clock_();
  if (now_ns < next_ns_) return;
  next_ns_ = now_ns + kProgressEveryNs;
  // The carriage return overwrites the previous line, and the closing escape sequence erases what
  // a longer one left behind.
  const std::string text = "\r" + prefix_ + ": " + state() + "\x1b[K";
  out_ << text << std::flush;
  shown_ = true;
}

void ProgressLine::Done() {
  if (!shown_) return;
  out_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

std::string FoldName(std::string_view name) { return safe_names::FoldName(name); }

// Compares device and inode rather than paths, so links and different spellings of one file match.
// An output that doesn't exist yet gives false.
bool OutputIsAnInput(const std::string& output, const std::vector<std::string>& inputs,
                     std::string* error) {
  // Only a regular file is replaced; a device or FIFO is written in place.
  struct stat target {};
  if (::stat(output.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  for (const std::string& input : inputs) {
    struct stat read {};
    if (::stat(input.c_str(), &read) == 0 && read.st_dev == target.st_dev &&
        read.st_ino == target.st_ino) {
      *error =
          Printable(output) + ": the output is the input " + Printable(input) + "; nothing written";
      return true;
    }
  }
  return false;
}

}  // namespace tool
