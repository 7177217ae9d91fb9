/*
 * Tells whether a descriptor leads to the same file as standard error, and loads the machine's
 * 8-line ROM font.
 */
#include "host/run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "formats/sauce/sauce_fonts.h"

namespace run {

bool StandardErrorIsFile(int fd) {
  struct stat file {
  }, standard_error{};
  // Device and inode are compared together, as inode numbers repeat between devices.
  return ::fstat(fd, &file) == 0 && ::fstat(STDERR_FILENO, &standard_error) == 0 &&
         file.st_dev == standard_error.st_dev && file.st_ino == standard_error.st_ino;
}

std::shared_ptr<const std::vector<uint8_t>> LoadRomFont8(const std::string& folder) {
  std::string error;
  std::vector<uint8_t> glyphs = sauce::LoadPcGlyphs8(&error, folder);
  if (glyphs.size() != machine::kRomFont8Bytes) return nullptr;
  return std::make_shared<const std::vector<uint8_t>>(std::move(glyphs));
}

}  // namespace run
