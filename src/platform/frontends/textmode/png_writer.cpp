// PNG output: libpng encodes into memory, and host_files writes the file. Indexed colour
// when the image has at most 256 colours (as every text-mode picture has), RGB otherwise.
#include <png.h>

#include <algorithm>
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
// fewest bits a pixel that hold its indices: all of them in `rows`, or, from a `source`
// whose indices are all below 16, one at a time as they are written (see PackedRow).
struct PackedImage {
  std::vector<png_color> palette;
  int bits = 8;
  size_t row_bytes = 0;
  std::unique_ptr<uint8_t[]> rows;  // with a source: room for a nibble row and a packed one
  const IndexedImage* source = nullptr;
  bool remap = false;    // whether the source's indices differ from the palette's
  uint8_t pair_to[256];  // what each byte of two source nibbles becomes, at `bits` a pixel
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
// high bits: one lookup a pixel, for palettes beyond 16 entries.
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

// Row y of packed->source at packed->bits a pixel: its indices two a byte as they are,
// then, where the palette differs, mapped a byte (two pixels) at a time through pair_to and
// joined into fewer bytes below 4 bits. Padding bits are zero.
template <int kBits>
const uint8_t* PackRow(PackedImage* packed, size_t y) {
  const IndexedImage& image = *packed->source;
  const auto width = static_cast<size_t>(image.width);
  const uint8_t* from = image.pixels.data() + width * y;
  uint8_t* nibbles = packed->rows.get();
  const size_t pairs = width / 2;
  const size_t nibble_bytes = (width + 1) / 2;
  for (size_t i = 0; i < pairs; ++i) {
    nibbles[i] = static_cast<uint8_t>(from[2 * i] << 4 | from[2 * i + 1]);
  }
  if (width % 2 != 0) nibbles[pairs] = static_cast<uint8_t>(from[width - 1] << 4);
  if (!packed->remap) return nibbles;
  constexpr size_t kPairsPerByte = 4 / kBits;
  uint8_t* to = kBits == 4 ? nibbles : nibbles + nibble_bytes;
  for (size_t i = 0; i < packed->row_bytes; ++i) {
    unsigned byte = 0;
    for (size_t k = 0; k < kPairsPerByte; ++k) {
      const size_t at = kPairsPerByte * i + k;  // past the row: zero bits
      byte = byte << (2 * kBits) | (at < nibble_bytes ? packed->pair_to[nibbles[at]] : 0);
    }
    to[i] = static_cast<uint8_t>(byte);
  }
  if (width % 2 != 0) {  // the padding nibble went through pair_to as index 0
    const size_t used_bits = width * kBits % 8;
    to[packed->row_bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (used_bits == 0 ? 8 : used_bits));
  }
  return to;
}

const uint8_t* PackedRow(PackedImage* packed, size_t y) {
  if (packed->source == nullptr) return packed->rows.get() + packed->row_bytes * y;
  switch (packed->bits) {
    case 1:
      return PackRow<1>(packed, y);
    case 2:
      return PackRow<2>(packed, y);
    default:
      return PackRow<4>(packed, y);
  }
}

// The palette as written: each used colour once, in the order of the indices; `to_index`
// maps an index to its entry. False when a used index is beyond the image's palette.
bool MapPalette(const IndexedImage& image, const bool (&used)[256], uint8_t (&to_index)[256],
                PackedImage* packed) {
  for (size_t i = 0; i < 256; ++i) {
    to_index[i] = 0;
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
  return true;
}

// False when a pixel's index is beyond the palette.
bool Pack(const IndexedImage& image, PackedImage* packed) {
  bool used[256] = {};
  const uint8_t* pixels = image.pixels.data();
  const size_t count = image.pixels.size();
  size_t i = 0;
  uint64_t last = 0;  // the eight pixels marked last: runs of them are common
  bool have_last = false;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, pixels + i, 8);
    if (word == last && have_last) continue;
    last = word;
    have_last = true;
    for (int k = 0; k < 8; ++k) used[(word >> (8 * k)) & 0xFF] = true;
  }
  for (; i < count; ++i) used[pixels[i]] = true;
  uint8_t to_index[256];
  if (!MapPalette(image, used, to_index, packed)) return false;
  if (std::find(used + 16, used + 256, true) == used + 256) {
    // Text-mode pictures: packed row by row as they are written.
    const auto width = static_cast<size_t>(image.width);
    packed->source = &image;
    packed->row_bytes = (width * static_cast<size_t>(packed->bits) + 7) / 8;
    packed->rows.reset(new uint8_t[(width + 1) / 2 + packed->row_bytes]);
    packed->remap = packed->bits != 4;
    for (int k = 0; k < 16; ++k) packed->remap |= used[k] && to_index[k] != k;
    for (unsigned b = 0; b < 256; ++b) {
      packed->pair_to[b] =
          static_cast<uint8_t>(to_index[b >> 4] << packed->bits | to_index[b & 15]);
    }
    return true;
  }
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
bool Encode(std::vector<uint8_t>* bytes, int width, int height, PackedImage* packed,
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
    // one colour and repeated glyphs are what deflate finds. Level 3, the last of the
    // greedy matcher, takes half the time of level 7 (the lazy one's) for files a third
    // larger, which are still well under half the size of 24-bit RGB rows.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, PackedRow(packed, static_cast<size_t>(y)));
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

bool EncodeAndWrite(const std::string& path, int width, int height, PackedImage* packed,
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
