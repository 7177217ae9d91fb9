// PNG output through libpng, written beside the target and renamed into place.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/frontends/textmode/textmode.h"

namespace textmode {
namespace {

struct PngError {
  std::string message;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  static_cast<PngError*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, file) != length) {
    png_error(png, std::strerror(errno));
  }
}

void FlushData(png_structp) {}

// Opens a new file next to path that no one else uses.
int CreateTemporary(const std::string& path, std::string* temp_path) {
  static std::atomic<unsigned> counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp_path = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// libpng's part, kept apart from C++ objects with destructors because of its longjmp.
bool Encode(std::FILE* file, const Image& image, PngError* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error->message = "cannot start libpng";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error->message = "cannot start libpng";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) png_write_row(png, image.Pixel(0, y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Image& image, std::string* err) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    *err = path + ": cannot write an empty or inconsistent image";
    return false;
  }
  std::string temp_path;
  const int fd = CreateTemporary(path, &temp_path);
  if (fd < 0) {
    *err = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    *err = path + ": cannot create: " + std::strerror(errno);
    close(fd);
    unlink(temp_path.c_str());
    return false;
  }
  PngError error;
  bool ok = Encode(file, image, &error);
  if (!ok) error.message = "cannot write: " + error.message;
  if (ok && (std::fflush(file) != 0 || std::ferror(file) != 0)) {
    error.message = std::string("cannot write: ") + std::strerror(errno);
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    error.message = std::string("cannot write: ") + std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(temp_path.c_str(), path.c_str()) != 0) {
    error.message = std::string("cannot replace: ") + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp_path.c_str());
    *err = path + ": " + error.message;
  }
  return ok;
}

}  // namespace textmode
