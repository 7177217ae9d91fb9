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

// What goes into the file: the palette, each colour used once, and the rows packed at the
// fewest bits a pixel that hold its indices.
struct PackedImage {
  std::vector<png_color> palette;
  int bits = 8;
  size_t row_bytes = 0;
  std::unique_ptr<uint8_t[]> rows;
};

// The image's colours in the order they first appear and one index a pixel; false after
// the 257th colour.
bool MapColours(const Image& image, IndexedImage* indexed) {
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
      if (indexed->palette.size() == 256) return false;
      keys[slot] = key;
      values[slot] = static_cast<uint8_t>(indexed->palette.size());
      indexed->palette.push_back({p[0], p[1], p[2]});
    }
    last_key = key;
    last_index = values[slot];
    return true;
  };
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  indexed->width = image.width;
  indexed->height = image.height;
  indexed->pixels.resize(pixels);
  uint8_t* indices = indexed->pixels.data();
  const uint8_t* p = image.rgb.data();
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

// Indices, through `to_index`, kBits each into rows of whole bytes, the first pixel in the
// high bits.
template <int kBits>
void PackRows(const IndexedImage& image, const uint8_t (&to_index)[256], PackedImage* packed) {
  constexpr size_t kPerByte = 8 / kBits;
  const auto width = static_cast<size_t>(image.width);
  const auto height = static_cast<size_t>(image.height);
  packed->row_bytes = (width + kPerByte - 1) / kPerByte;
  packed->rows.reset(new uint8_t[packed->row_bytes * height]);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* from = image.pixels.data() + width * y;
    uint8_t* to = packed->rows.get() + packed->row_bytes * y;
    size_t x = 0;
    for (; x + kPerByte <= width; x += kPerByte) {
      unsigned byte = 0;
      for (size_t k = 0; k < kPerByte; ++k) byte = (byte << kBits) | to_index[from[x + k]];
      *to++ = static_cast<uint8_t>(byte);
    }
    if (x < width) {  // the row's last byte, padded with zero bits
      unsigned byte = 0;
      for (size_t k = 0; k < kPerByte; ++k)
        byte = (byte << kBits) | (x + k < width ? to_index[from[x + k]] : 0);
      *to = static_cast<uint8_t>(byte);
    }
  }
}

// False when a pixel's index is beyond the palette.
bool Pack(const IndexedImage& image, PackedImage* packed) {
  bool used[256] = {};
  for (const uint8_t index : image.pixels) used[index] = true;
  uint8_t to_index[256] = {};
  for (size_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    if (i >= image.palette.size()) return false;
    const Rgb8 c = image.palette[i];
    size_t k = 0;  // an equal colour already in, else a new entry
    while (k < packed->palette.size() &&
           (packed->palette[k].red != c.r || packed->palette[k].green != c.g ||
            packed->palette[k].blue != c.b)) {
      ++k;
    }
    if (k == packed->palette.size()) packed->palette.push_back({c.r, c.g, c.b});
    to_index[i] = static_cast<uint8_t>(k);
  }
  const size_t colours = packed->palette.size();
  packed->bits = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
  switch (packed->bits) {
    case 1:
      PackRows<1>(image, to_index, packed);
      break;
    case 2:
      PackRows<2>(image, to_index, packed);
      break;
    case 4:
      PackRows<4>(image, to_index, packed);
      break;
    default:
      PackRows<8>(image, to_index, packed);
      break;
  }
  return true;
}

// libpng's part, kept apart from C++ objects with destructors because of its longjmp.
// An RGB image unless `packed`.
bool Encode(std::vector<uint8_t>* bytes, int width, int height, const PackedImage* packed,
            const Image* rgb, PngError* error) {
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
  if (packed != nullptr) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 packed->bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, packed->palette.data(), static_cast<int>(packed->palette.size()));
    // Palette indices are no numbers a filter could predict: rows go unfiltered. Runs of
    // one colour and repeated glyphs are what deflate finds; level 7 finds nearly all the
    // level 9 does at a third of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 7);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, packed->rows.get() + packed->row_bytes * static_cast<size_t>(y));
    }
  } else {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb->Pixel(0, y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool EncodeAndWrite(const std::string& path, int width, int height, const PackedImage* packed,
                    const Image* rgb, std::string* err) {
  std::vector<uint8_t> bytes;
  PngError error;
  if (!Encode(&bytes, width, height, packed, rgb, &error)) {
    *err = path + ": cannot encode: " + error.message;
    return false;
  }
  return host_files::WriteFile(path, bytes, err);
}

}  // namespace

bool WritePng(const std::string& path, const Image& image, std::string* err) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    *err = path + ": cannot write an empty or inconsistent image";
    return false;
  }
  IndexedImage indexed;
  PackedImage packed;
  const bool is_indexed = MapColours(image, &indexed) && Pack(indexed, &packed);
  return EncodeAndWrite(path, image.width, image.height, is_indexed ? &packed : nullptr, &image,
                        err);
}

bool WritePng(const std::string& path, const IndexedImage& image, std::string* err) {
  PackedImage packed;
  if (image.width <= 0 || image.height <= 0 || image.palette.size() > 256 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height ||
      !Pack(image, &packed)) {
    *err = path + ": cannot write an empty or inconsistent image";
    return false;
  }
  return EncodeAndWrite(path, image.width, image.height, &packed, nullptr, err);
}

}  // namespace textmode
