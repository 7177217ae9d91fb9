/*
 * Moves whole files between disk and memory for the tool's commands, and makes names fit for
 * display or comparison. Reading and writing report failure by returning false with a "PATH:
 * reason" message. A write goes to a temporary file beside the target and is renamed over it only
 * after every byte is written and the descriptor closed.
 */
#include "tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "archive/data_archive.h"
#include "safe_names/safe_names.h"

namespace tool {
namespace {

std::string Failure(const std::string& path, const char* what) { return path + ": " + what; }

// The folder part of `path` with its trailing slash ("" for the current folder).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "out/a.amd" gives "out/", and "a.amd" gives "", so a file name can be appended directly in
  // both cases.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool ReadHostFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* err) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = Failure(path, std::strerror(errno));
    return false;
  }
  struct stat info {};
  // The check uses the open descriptor, so it describes the very file that will be read. If fstat
  // fails, the zeroed info is not a folder and the second message is used.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    *err = Failure(path, folder ? "is a folder, not a file" : "is not a regular file");
    return false;
  }
  // The size only saves reallocations; the loop reads until end of file, whatever the length turns
  // out to be.
  bytes->reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *err = Failure(path, std::strerror(errno));
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  ::close(fd);
  return true;
}

bool WriteHostFile(const std::string& path, std::span<const uint8_t> bytes, std::string* err) {
  // Shared by all calls and atomic, so concurrent writes in one process get different temporary
  // names.
  static std::atomic<unsigned> counter = 0;
  const std::string folder = FolderOf(path);
  std::string temp_path;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    temp_path = folder + ".veltrix-tool-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter++) + ".tmp";
    // O_EXCL refuses a name that already exists, so another file is never overwritten; only that
    // clash leads to a new attempt.
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *err = Failure(path, std::strerror(errno));
    return false;
  }
  const uint8_t* next = bytes.data();
  size_t left = bytes.size();
  int error = 0;
  while (left > 0) {
    const ssize_t put = ::write(fd, next, left);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      error = errno;
      break;
    }
    // write may accept fewer bytes than asked, so the loop continues from where it stopped.
    next += put;
    left -= static_cast<size_t>(put);
  }
  // close can report a late write error, so it is checked before the rename; an earlier error is
  // kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp_path.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp_path.c_str());
    *err = Failure(path, std::strerror(error));
    return false;
  }
  return true;
}

std::string Printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    const auto byte = static_cast<uint8_t>(ch);
    // Doubling the backslash keeps escapes unambiguous: byte 0x0A becomes \x0A, while a literal
    // backslash followed by x0A becomes \\x0A.
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string FoldName(std::string_view name) { return safe_names::FoldName(name); }

}  // namespace tool
