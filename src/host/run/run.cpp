#include "host/run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "formats/sauce/sauce_fonts.h"

namespace run {

bool StandardErrorIsFile(int fd) {
  struct stat file {
  }, standard_error{};
  return ::fstat(fd, &file) == 0 && ::fstat(STDERR_FILENO, &standard_error) == 0 &&
         file.st_dev == standard_error.st_dev && file.st_ino == standard_error.st_ino;
}

std::shared_ptr<const std::vector<uint8_t>> LoadRomFont8() {
  console_font::Font font;
  sauce::FontChoice choice;
  std::string error;
  if (!sauce::LoadFontForName("IBM VGA50", &font, &choice, &error) || font.height != 8 ||
      font.glyphs.size() < machine::kRomFont8Bytes) {
    return nullptr;
  }
  font.glyphs.resize(machine::kRomFont8Bytes);
  return std::make_shared<const std::vector<uint8_t>>(std::move(font.glyphs));
}

}  // namespace run
