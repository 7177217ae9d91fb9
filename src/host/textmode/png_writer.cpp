// PNG output into a host_files::OutputFile. Indexed colour when the image has at most 256
// colours (as every text-mode picture has), RGB otherwise. An indexed image whose rows fit in
// kWholeRows is held packed and deflated whole by libdeflate at WholeLevel; a larger one, and
// every RGB one, libpng encodes as its rows come, so that memory stays bounded whatever the
// image's size.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/host_files/host_files.h"
#include "host/textmode/textmode.h"

namespace textmode {
namespace {

// The packed rows (a filter byte each) an image may have for libdeflate to take it whole.
constexpr size_t kWholeRows = size_t{16} << 20;
// libdeflate's level for them. The time a picture takes is mostly fixed costs while it is small
// and mostly deflate's once it is large: up to kSmallRows of rows (an 80-column picture of 68
// lines at 9-pixel cells), level 9 (lazy matching, a deeper search: 5-20% smaller than level 7
// for about twice its instructions), beyond it level 7, whose smaller files are still worth
// their instructions and time (the README's speed section). From level 10 (the near-optimal
// parser) the long runs of one colour make it far slower.
constexpr size_t kSmallRows = size_t{384} << 10;

int WholeLevel(size_t rows) { return rows <= kSmallRows ? 9 : 7; }

struct PngError {
  std::string message;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  static_cast<PngError*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

struct PngFile::State {
  host_files::OutputFile file;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngError error;
  int width = 0;
  int rows_left = 0;
  bool failed = false;  // libpng stopped: error.message says why, or the file did
  bool indexed = false;
  bool whole = false;         // the rows are gathered in `rows`, libpng unused
  std::vector<uint8_t> rows;  // with whole: the rows as written, each after its filter byte
  int height = 0;
  int bits = 8;                // a pixel, as written
  size_t row_bytes = 0;        // a row, as written
  bool nibbles = false;        // every used index is below 16: rows go two indices a byte
  bool remap = false;          // with nibbles: whether the palette as written differs
  uint8_t to_index[256] = {};  // an index as given -> the palette entry as written
  uint8_t pair_to[256] = {};   // two nibbles -> their entries at `bits` a pixel
  std::vector<png_color> palette;
  std::unique_ptr<uint8_t[]> row;  // a row being packed (and its nibbles)

  ~State() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
};

namespace {

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<host_files::OutputFile*>(png_get_io_ptr(png));
  if (!file->Write(data, length)) png_error(png, "");  // the file has the failure
}

void FlushData(png_structp) {}

// Row `from` of indices as written: two a byte as they are, then, where the palette
// differs, mapped a byte (two pixels) at a time through pair_to and joined into fewer bytes
// below 4 bits. Padding bits are zero.
template <int kBits>
const uint8_t* PackNibbleRow(PngFile::State* s, const uint8_t* from) {
  const auto width = static_cast<size_t>(s->width);
  uint8_t* nibbles = s->row.get();
  const size_t pairs = width / 2;
  const size_t nibble_bytes = (width + 1) / 2;
  for (size_t i = 0; i < pairs; ++i) {
    nibbles[i] = static_cast<uint8_t>(from[2 * i] << 4 | from[2 * i + 1]);
  }
  if (width % 2 != 0) nibbles[pairs] = static_cast<uint8_t>(from[width - 1] << 4);
  if (!s->remap) return nibbles;
  constexpr size_t kPairsPerByte = 4 / kBits;
  uint8_t* to = kBits == 4 ? nibbles : nibbles + nibble_bytes;
  for (size_t i = 0; i < s->row_bytes; ++i) {
    unsigned byte = 0;
    for (size_t k = 0; k < kPairsPerByte; ++k) {
      const size_t at = kPairsPerByte * i + k;  // past the row: zero bits
      byte = byte << (2 * kBits) | (at < nibble_bytes ? s->pair_to[nibbles[at]] : 0);
    }
    to[i] = static_cast<uint8_t>(byte);
  }
  if (width % 2 != 0) {  // the padding nibble went through pair_to as index 0
    const size_t used_bits = width * kBits % 8;
    to[s->row_bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (used_bits == 0 ? 8 : used_bits));
  }
  return to;
}

// Row `from` through to_index, kBits an index, the first pixel in the high bits: one
// lookup a pixel, for palettes beyond 16 entries.
template <int kBits>
const uint8_t* PackIndexRow(PngFile::State* s, const uint8_t* from) {
  constexpr size_t kPerByte = 8 / kBits;
  const auto width = static_cast<size_t>(s->width);
  uint8_t* to = s->row.get();
  size_t x = 0;
  for (; x + kPerByte <= width; x += kPerByte) {
    unsigned byte = 0;
    for (size_t k = 0; k < kPerByte; ++k) byte = (byte << kBits) | s->to_index[from[x + k]];
    *to++ = static_cast<uint8_t>(byte);
  }
  if (x < width) {  // the row's last byte, padded with zero bits
    unsigned byte = 0;
    for (size_t k = 0; k < kPerByte; ++k)
      byte = (byte << kBits) | (x + k < width ? s->to_index[from[x + k]] : 0);
    *to = static_cast<uint8_t>(byte);
  }
  return s->row.get();
}

const uint8_t* PackedRow(PngFile::State* s, const uint8_t* from) {
  if (!s->indexed) return from;
  switch (s->bits) {
    case 1:
      return s->nibbles ? PackNibbleRow<1>(s, from) : PackIndexRow<1>(s, from);
    case 2:
      return s->nibbles ? PackNibbleRow<2>(s, from) : PackIndexRow<2>(s, from);
    case 4:
      return s->nibbles ? PackNibbleRow<4>(s, from) : PackIndexRow<4>(s, from);
    default:
      return PackIndexRow<8>(s, from);
  }
}

// libpng's part, kept apart from C++ objects with destructors because of its longjmp.
bool StartPng(PngFile::State* s, int height) {
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s->error, OnPngError, OnPngWarning);
  if (s->png == nullptr || (s->info = png_create_info_struct(s->png)) == nullptr) {
    s->error.message = "cannot start libpng";
    return false;
  }
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_write_fn(s->png, &s->file, WriteData, FlushData);
  const auto w = static_cast<png_uint_32>(s->width), h = static_cast<png_uint_32>(height);
  if (s->indexed) {
    png_set_IHDR(s->png, s->info, w, h, s->bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(s->png, s->info, s->palette.data(), static_cast<int>(s->palette.size()));
    // Palette indices are no numbers a filter could predict: rows go unfiltered. Runs of
    // one colour and repeated glyphs are what deflate finds. Level 3, the last of the
    // greedy matcher, is faster than the lazy one's levels for larger files (the README's
    // speed section): for images too large to hold (the others go to libdeflate whole).
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(s->png, 3);
  } else {
    png_set_IHDR(s->png, s->info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  }
  png_write_info(s->png, s->info);
  return true;
}

// A PNG chunk of `type` and `data` written to `file`; false when the file failed.
bool WriteChunk(host_files::OutputFile* file, const char (&type)[5], const uint8_t* data,
                size_t size) {
  const auto length = static_cast<uint32_t>(size);
  const uint8_t head[8] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                           static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length),
                           static_cast<uint8_t>(type[0]),      static_cast<uint8_t>(type[1]),
                           static_cast<uint8_t>(type[2]),      static_cast<uint8_t>(type[3])};
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0) crc = crc32_z(crc, data, size);
  const uint8_t tail[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                           static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  return file->Write(head, sizeof head) && (size == 0 || file->Write(data, size)) &&
         file->Write(tail, sizeof tail);
}

// The gathered rows as a whole PNG file: signature, header, palette, one IDAT, end.
bool WriteWholePng(PngFile::State* s) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(WholeLevel(s->rows.size()));
  if (compressor == nullptr) {
    s->error.message = "cannot start libdeflate";
    return false;
  }
  std::vector<uint8_t> deflated(libdeflate_zlib_compress_bound(compressor, s->rows.size()));
  const size_t size = libdeflate_zlib_compress(compressor, s->rows.data(), s->rows.size(),
                                               deflated.data(), deflated.size());
  libdeflate_free_compressor(compressor);
  std::vector<uint8_t>().swap(s->rows);
  if (size == 0) {
    s->error.message = "cannot deflate the rows";
    return false;
  }
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto w = static_cast<uint32_t>(s->width), h = static_cast<uint32_t>(s->height);
  const uint8_t header[13] = {static_cast<uint8_t>(w >> 24),
                              static_cast<uint8_t>(w >> 16),
                              static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(w),
                              static_cast<uint8_t>(h >> 24),
                              static_cast<uint8_t>(h >> 16),
                              static_cast<uint8_t>(h >> 8),
                              static_cast<uint8_t>(h),
                              static_cast<uint8_t>(s->bits),
                              3,
                              0,
                              0,
                              0};  // indexed colour
  std::vector<uint8_t> palette;
  for (const png_color& c : s->palette) palette.insert(palette.end(), {c.red, c.green, c.blue});
  // A failure is the file's, which Commit reports.
  return s->file.Write(kSignature, sizeof kSignature) &&
         WriteChunk(&s->file, "IHDR", header, sizeof header) &&
         WriteChunk(&s->file, "PLTE", palette.data(), palette.size()) &&
         WriteChunk(&s->file, "IDAT", deflated.data(), size) &&
         WriteChunk(&s->file, "IEND", nullptr, 0);
}

// Row y of `rows` as written. Text-mode pictures repeat rows (blank ones above all): a row
// equal to the one before it is packed once; `packed` holds the last row's packing.
const uint8_t* PackedRowOf(PngFile::State* s, const uint8_t* rows, size_t stride, int y,
                           const uint8_t* packed) {
  const uint8_t* row = rows + stride * static_cast<size_t>(y);
  if (s->indexed && y > 0 && std::memcmp(row, row - stride, stride) == 0) return packed;
  return PackedRow(s, row);
}

// Hands the rows to libpng, which longjmps out on a failure: the caller sets the jump.
void StreamPngRows(PngFile::State* s, const uint8_t* rows, size_t stride, int count) {
  const uint8_t* packed = nullptr;
  for (int y = 0; y < count; ++y) {
    packed = PackedRowOf(s, rows, stride, y, packed);
    png_write_row(s->png, packed);
  }
}

bool WritePngRows(PngFile::State* s, const uint8_t* rows, int count) {
  const size_t stride = static_cast<size_t>(s->width) * (s->indexed ? 1 : 3);
  if (s->whole) {
    const uint8_t* packed = nullptr;
    for (int y = 0; y < count; ++y) {
      s->rows.push_back(0);  // filter: none
      packed = PackedRowOf(s, rows, stride, y, packed);
      s->rows.insert(s->rows.end(), packed, packed + s->row_bytes);
    }
    return true;
  }
  if (setjmp(png_jmpbuf(s->png))) return false;
  StreamPngRows(s, rows, stride, count);
  return true;
}

bool EndPng(PngFile::State* s) {
  if (s->whole) return WriteWholePng(s);
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_end(s->png, nullptr);
  return true;
}

bool Inconsistent(const std::string& path, std::string* error) {
  *error = path + ": cannot write an empty or inconsistent image";
  return false;
}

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

}  // namespace

PngFile::PngFile() : state_(new State) {}
PngFile::~PngFile() { delete state_; }

bool PngFile::OpenIndexed(const std::string& path, int width, int height,
                          std::span<const Rgb8> palette, const bool (&used)[256],
                          std::string* error) {
  State& s = *state_;
  if (width <= 0 || height <= 0 || palette.size() > 256) return Inconsistent(path, error);
  // The palette as written: each used colour once, in the order of the indices.
  for (size_t i = 0; i < 256; ++i) {
    s.to_index[i] = 0;
    if (!used[i]) continue;
    if (i >= palette.size()) return Inconsistent(path, error);
    const Rgb8 c = palette[i];
    size_t k = 0;  // an equal colour already in, else a new entry
    while (k < s.palette.size() &&
           (s.palette[k].red != c.r || s.palette[k].green != c.g || s.palette[k].blue != c.b)) {
      ++k;
    }
    if (k == s.palette.size()) s.palette.push_back({c.r, c.g, c.b});
    s.to_index[i] = static_cast<uint8_t>(k);
  }
  if (s.palette.empty()) return Inconsistent(path, error);
  const size_t colours = s.palette.size();
  s.indexed = true;
  s.bits = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
  s.width = width;
  s.rows_left = height;
  const auto w = static_cast<size_t>(width);
  s.row_bytes = (w * static_cast<size_t>(s.bits) + 7) / 8;
  s.nibbles = std::find(used + 16, used + 256, true) == used + 256;
  if (s.nibbles) {
    s.remap = s.bits != 4;
    for (int k = 0; k < 16; ++k) s.remap |= used[k] && s.to_index[k] != k;
    for (unsigned b = 0; b < 256; ++b) {
      s.pair_to[b] = static_cast<uint8_t>(s.to_index[b >> 4] << s.bits | s.to_index[b & 15]);
    }
    s.row.reset(new uint8_t[(w + 1) / 2 + s.row_bytes]);
  } else {
    s.row.reset(new uint8_t[s.row_bytes]);
  }
  if (!s.file.Open(path, error)) return false;
  s.height = height;
  s.whole = (s.row_bytes + 1) * static_cast<size_t>(height) <= kWholeRows;
  if (s.whole) {
    s.rows.reserve((s.row_bytes + 1) * static_cast<size_t>(height));
    return true;
  }
  s.failed = !StartPng(&s, height);
  return true;
}

bool PngFile::OpenRgb(const std::string& path, int width, int height, std::string* error) {
  State& s = *state_;
  if (width <= 0 || height <= 0) return Inconsistent(path, error);
  s.width = width;
  s.rows_left = height;
  if (!s.file.Open(path, error)) return false;
  s.failed = !StartPng(&s, height);
  return true;
}

bool PngFile::WriteRows(const uint8_t* rows, int count) {
  State& s = *state_;
  if (s.failed || !s.file.IsOpen()) return false;
  if (count > s.rows_left) {
    s.error.message = "more rows than the image has";
    s.failed = true;
    return false;
  }
  s.rows_left -= count;
  s.failed = !WritePngRows(&s, rows, count);
  return !s.failed;
}

bool PngFile::Commit(std::string* error) {
  State& s = *state_;
  if (!s.file.IsOpen()) {
    *error = s.file.Path() + ": not open";
    return false;
  }
  if (!s.failed && s.rows_left > 0) {
    s.error.message = "fewer rows than the image has";
    s.failed = true;
  }
  if (!s.failed) s.failed = !EndPng(&s);
  // A failure of the file's own is already the file's; libpng's is added to it.
  if (s.failed && !s.error.message.empty()) s.file.Fail("cannot encode: " + s.error.message);
  return s.file.Commit(error);
}

bool WritePng(const std::string& path, const IndexedImage& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0 || image.palette.size() > 256 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    return Inconsistent(path, error);
  }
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
  PngFile file;
  if (!file.OpenIndexed(path, image.width, image.height, image.palette, used, error)) return false;
  file.WriteRows(image.pixels.data(), image.height);
  return file.Commit(error);
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    return Inconsistent(path, error);
  }
  IndexedImage indexed;
  if (MapColours(image, &indexed)) return WritePng(path, indexed, error);
  PngFile file;
  if (!file.OpenRgb(path, image.width, image.height, error)) return false;
  file.WriteRows(image.rgb.data(), image.height);
  return file.Commit(error);
}

}  // namespace textmode
