// PNG output: libpng encodes into memory, and host_files writes the file.
#include <png.h>

#include <csetjmp>
#include <new>
#include <vector>

#include "platform/frontends/textmode/textmode.h"
#include "platform/host_files/host_files.h"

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
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    bytes->insert(bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    stored = false;  // no exception may cross libpng's C frames
  }
  if (!stored) png_error(png, "out of memory");
}

void FlushData(png_structp) {}

// libpng's part, kept apart from C++ objects with destructors because of its longjmp.
bool Encode(std::vector<uint8_t>* bytes, const Image& image, PngError* error) {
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
  png_set_write_fn(png, bytes, WriteData, FlushData);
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
  std::vector<uint8_t> bytes;
  PngError error;
  if (!Encode(&bytes, image, &error)) {
    *err = path + ": cannot encode: " + error.message;
    return false;
  }
  return host_files::WriteFile(path, bytes, err);
}

}  // namespace textmode
