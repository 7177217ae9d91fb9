// PNG output: libpng encodes into memory, and host_files writes the file. Indexed colour
// when the image has at most 256 colours (as every text-mode picture has), RGB otherwise.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <memory>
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

// The image as palette indices, when it has at most 256 colours: the palette in the order
// the colours first appear, and rows packed at the fewest bits a pixel that hold them.
struct IndexedImage {
  std::vector<png_color> palette;
  int bits = 8;
  size_t row_bytes = 0;
  std::unique_ptr<uint8_t[]> rows;
};

// One index a pixel; false after the 257th colour.
bool MapColours(const Image& image, std::vector<png_color>* palette, uint8_t* indices) {
  // Open addressing on the colour as (r, g, b, 1) in memory order, so that 0 marks a free
  // slot. Pictures come in runs of one colour: the last one is checked first.
  constexpr int kSlots = 1024;
  constexpr uint32_t kColour = std::endian::native == std::endian::little ? 0x00FFFFFF : 0xFFFFFF00;
  constexpr uint32_t kUsed = std::endian::native == std::endian::little ? 0x01000000 : 0x00000001;
  uint32_t keys[kSlots] = {};
  uint8_t values[kSlots];
  uint32_t last_key = 0;
  uint8_t last_index = 0;
  const auto index_of = [&](uint32_t key, const uint8_t* p) {
    if (key == last_key) return true;
    uint32_t slot = (key * 0x9E3779B1u) >> 22;
    while (keys[slot] != key && keys[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    if (keys[slot] == 0) {
      if (palette->size() == 256) return false;
      keys[slot] = key;
      values[slot] = static_cast<uint8_t>(palette->size());
      palette->push_back({p[0], p[1], p[2]});
    }
    last_key = key;
    last_index = values[slot];
    return true;
  };
  const uint8_t* p = image.rgb.data();
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  uint32_t key;
  for (size_t i = 0; i + 1 < pixels; ++i, p += 3) {
    std::memcpy(&key, p, 4);  // the next pixel's first byte is masked off
    if (!index_of((key & kColour) | kUsed, p)) return false;
    indices[i] = last_index;
  }
  const uint8_t last[4] = {p[0], p[1], p[2], 0};
  std::memcpy(&key, last, 4);
  if (!index_of(key | kUsed, p)) return false;
  indices[pixels - 1] = last_index;
  return true;
}

// Indices, kBits each, into rows of whole bytes, the first pixel in the high bits.
template <int kBits>
void PackRows(const uint8_t* indices, size_t width, size_t height, IndexedImage* indexed) {
  constexpr size_t kPerByte = 8 / kBits;
  indexed->row_bytes = (width + kPerByte - 1) / kPerByte;
  indexed->rows.reset(new uint8_t[indexed->row_bytes * height]);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* from = indices + width * y;
    uint8_t* to = indexed->rows.get() + indexed->row_bytes * y;
    size_t x = 0;
    for (; x + kPerByte <= width; x += kPerByte) {
      unsigned byte = 0;
      for (size_t k = 0; k < kPerByte; ++k) byte = (byte << kBits) | from[x + k];
      *to++ = static_cast<uint8_t>(byte);
    }
    if (x < width) {  // the row's last byte, padded with zero bits
      unsigned byte = 0;
      for (size_t k = 0; k < kPerByte; ++k)
        byte = (byte << kBits) | (x + k < width ? from[x + k] : 0);
      *to = static_cast<uint8_t>(byte);
    }
  }
}

bool ToIndexed(const Image& image, IndexedImage* indexed) {
  const auto width = static_cast<size_t>(image.width);
  const auto height = static_cast<size_t>(image.height);
  std::unique_ptr<uint8_t[]> indices(new uint8_t[width * height]);
  if (!MapColours(image, &indexed->palette, indices.get())) return false;
  const size_t colours = indexed->palette.size();
  indexed->bits = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
  if (indexed->bits == 8) {
    indexed->row_bytes = width;
    indexed->rows = std::move(indices);
    return true;
  }
  switch (indexed->bits) {
    case 1:
      PackRows<1>(indices.get(), width, height, indexed);
      break;
    case 2:
      PackRows<2>(indices.get(), width, height, indexed);
      break;
    default:
      PackRows<4>(indices.get(), width, height, indexed);
      break;
  }
  return true;
}

// libpng's part, kept apart from C++ objects with destructors because of its longjmp.
bool Encode(std::vector<uint8_t>* bytes, const Image& image, const IndexedImage* indexed,
            PngError* error) {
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
  if (indexed != nullptr) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), indexed->bits, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, indexed->palette.data(), static_cast<int>(indexed->palette.size()));
    // Palette indices are no numbers a filter could predict: rows go unfiltered. Runs of
    // one colour and repeated glyphs are what deflate finds; level 7 finds nearly all the
    // level 9 does at a third of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 7);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
      png_write_row(png, indexed->rows.get() + indexed->row_bytes * y);
    }
  } else {
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, image.Pixel(0, y));
  }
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
  IndexedImage indexed;
  const bool is_indexed = ToIndexed(image, &indexed);
  std::vector<uint8_t> bytes;
  PngError error;
  if (!Encode(&bytes, image, is_indexed ? &indexed : nullptr, &error)) {
    *err = path + ": cannot encode: " + error.message;
    return false;
  }
  return host_files::WriteFile(path, bytes, err);
}

}  // namespace textmode
