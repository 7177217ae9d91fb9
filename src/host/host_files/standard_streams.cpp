/*
 * Keeps a program's standard streams usable and its messages printable: closed descriptors 0 to 2
 * are opened on /dev/null, outside text is escaped and cut, and a final flush reports write
 * errors. Warn goes through Say, and ShownWord through Printable. OpenStandardStreams has to run
 * before other files are opened, or one of them could take descriptor 0, 1 or 2.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "host/host_files/host_files.h"

namespace host_files {

void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself: the ones below it are open by now.
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

void Say(std::string_view who, std::string_view what) {
  std::string line;
  line.reserve(who.size() + what.size() + 3);
  line.append(who).append(": ").append(what).append("\n");
  std::cerr << line;
}

void Warn(std::string_view who, std::string_view what) {
  Say(who, std::string("warning: ").append(what));
}

std::string Printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    // Without the cast a char from 0x80 up could be negative and index outside kHex.
    const auto byte = static_cast<uint8_t>(ch);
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

std::string ShownWord(std::string_view word) {
  if (word.size() <= kMaxShownWordBytes) return Printable(word);
  // Cut before escaping, so the limit counts bytes of the word and no \xNN is split.
  return Printable(word.substr(0, kMaxShownWordBytes)) + "...";
}

bool FlushStandardOutput(std::string* error) {
  // stdio first: std::cout writes through stdout, and flushing it would take the error
  // number with it.
  if (std::fflush(stdout) != 0) {
    *error = std::string("standard output: ") + std::strerror(errno);
    return false;
  }
  std::cout.flush();
  if (std::ferror(stdout) || !std::cout) {
    *error = "standard output: a write failed";
    return false;
  }
  return true;
}

}  // namespace host_files
