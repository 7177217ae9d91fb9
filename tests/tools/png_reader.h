// Reads a PNG (any colour type) as 8-bit RGB, for comparing rendered pictures.
#pragma once

#include <png.h>

#include <string>

#include "host/textmode/textmode.h"

namespace test_png {

// From a file, or from the bytes of one.
inline bool ReadPng(const std::string& path, textmode::Image* image, const std::string* bytes) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  const bool begun = bytes != nullptr
                         ? png_image_begin_read_from_memory(&png, bytes->data(), bytes->size())
                         : png_image_begin_read_from_file(&png, path.c_str());
  if (!begun) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  const bool ok = png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

inline bool ReadPng(const std::string& path, textmode::Image* image) {
  return ReadPng(path, image, nullptr);
}

inline bool DecodePng(const std::string& bytes, textmode::Image* image) {
  return ReadPng("", image, &bytes);
}

}  // namespace test_png
