// PSF console fonts.
//
// PSF1: 36 04, mode, height; 256 glyphs (512 when mode bit 0 is set) of `height` bytes.
//   Mode bit 1 or 2: a Unicode table follows, per glyph little-endian 16-bit code points
//   ending in FFFF, FFFE starting sequences (combinations that this font draws as one).
// PSF2: 72 B5 4A 86, then little-endian 32-bit version (0), header size, flags (bit 0:
//   Unicode table), glyph count, bytes per glyph, height, width; glyphs at the header size,
//   rows of (width + 7) / 8 bytes. Table: per glyph UTF-8 code points ending in FF, FE
//   starting sequences.
// Sequences are skipped: a cell shows one character.
#ifndef VELTRIX_NO_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "formats/console_font/console_font.h"
#include "formats/cp437/cp437.h"

namespace console_font {
namespace {

// Console fonts are a few kilobytes; anything that inflates beyond this is not one.
constexpr size_t kMaxFontBytes = 1 << 20;

using CodePoints = std::vector<std::vector<char32_t>>;  // per glyph

bool Fail(std::string_view name, const std::string& what, std::string* error) {
  *error = std::string(name) + ": " + what;
  return false;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Gunzip(std::span<const uint8_t> data, std::string_view name, std::vector<uint8_t>* out,
            std::string* error) {
#ifdef VELTRIX_NO_ZLIB
  (void)data;
  (void)out;
  return Fail(name, "a gzip-compressed font is not read here: unpack it first", error);
#else
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Fail(name, "cannot start zlib", error);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  // Grown as needed up to one byte past the limit: a few kilobytes for a real font, rather
  // than a megabyte to clear and fault in.
  int rc = Z_OK;
  size_t produced = 0;
  while (true) {
    out->resize(std::min(kMaxFontBytes + 1, std::max<size_t>(16384, 2 * produced)));
    zs.next_out = out->data() + produced;
    zs.avail_out = static_cast<uInt>(out->size() - produced);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced = out->size() - zs.avail_out;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;                // the end, or bad data
    if (zs.avail_out != 0 || produced > kMaxFontBytes) break;  // the input is used up, or too much
  }
  std::string zmsg = zs.msg != nullptr ? zs.msg : "";
  inflateEnd(&zs);
  if (rc == Z_STREAM_END) {
    out->resize(produced);
    return true;
  }
  if (produced > kMaxFontBytes) {
    return Fail(name,
                "more than " + std::to_string(kMaxFontBytes) +
                    " bytes uncompressed, too large for a console font",
                error);
  }
  if (rc == Z_DATA_ERROR) return Fail(name, "bad gzip data (" + zmsg + ")", error);
  return Fail(name, "gzip data ends early", error);
#endif
}

bool CheckHeight(uint32_t height, std::string_view name, std::string* error) {
  if (height < 1 || height > kMaxGlyphHeight) {
    return Fail(name,
                "glyph height " + std::to_string(height) + " is not in 1.." +
                    std::to_string(kMaxGlyphHeight),
                error);
  }
  return true;
}

bool CheckGlyphData(uint64_t glyphs, uint64_t glyph_bytes, uint64_t offset, size_t size,
                    std::string_view name, std::string* error) {
  if (glyphs < kFontGlyphs) {
    return Fail(name, std::to_string(glyphs) + " glyphs; 256 are needed", error);
  }
  const uint64_t need = offset + glyphs * glyph_bytes;
  if (need > size) {
    return Fail(name,
                "truncated: " + std::to_string(glyphs) + " glyphs of " +
                    std::to_string(glyph_bytes) + " bytes need " + std::to_string(need) +
                    " bytes, the file has " + std::to_string(size),
                error);
  }
  return true;
}

// What the next bytes of a Unicode table hold.
enum class Entry { kCodePoint, kSequence, kGlyphEnd, kEndsEarly, kBadUtf8 };

// PSF1: little-endian 16-bit code points.
Entry NextPsf1Entry(std::span<const uint8_t> table, size_t* pos, char32_t* out) {
  if (*pos + 2 > table.size()) return Entry::kEndsEarly;
  const char32_t v = table[*pos] | (table[*pos + 1] << 8);
  *pos += 2;
  if (v == 0xFFFF) return Entry::kGlyphEnd;
  if (v == 0xFFFE) return Entry::kSequence;
  *out = v;
  return Entry::kCodePoint;
}

// PSF2: UTF-8 code points, FF and FE as single bytes.
Entry NextPsf2Entry(std::span<const uint8_t> table, size_t* pos, char32_t* out) {
  if (*pos >= table.size()) return Entry::kEndsEarly;
  if (table[*pos] == 0xFF) {
    ++*pos;
    return Entry::kGlyphEnd;
  }
  if (table[*pos] == 0xFE) {
    ++*pos;
    return Entry::kSequence;
  }
  size_t length = 0;
  const std::string_view bytes(reinterpret_cast<const char*>(table.data()), table.size());
  if (!textmode::DecodeUtf8(bytes, *pos, out, &length)) return Entry::kBadUtf8;
  *pos += length;
  return Entry::kCodePoint;
}

using NextEntry = Entry (*)(std::span<const uint8_t> table, size_t* pos, char32_t* out);

// The code points of each glyph, read entry by entry with `next`; sequences are skipped.
bool ParseTable(std::span<const uint8_t> table, size_t glyphs, NextEntry next,
                std::string_view name, CodePoints* points, std::string* error) {
  points->assign(glyphs, {});
  size_t pos = 0;
  for (size_t g = 0; g < glyphs; ++g) {
    bool in_sequence = false;
    for (;;) {
      char32_t v = 0;
      const Entry entry = next(table, &pos, &v);
      if (entry == Entry::kGlyphEnd) break;
      if (entry == Entry::kEndsEarly) {
        return Fail(name, "Unicode table ends early, at glyph " + std::to_string(g), error);
      }
      if (entry == Entry::kBadUtf8) {
        return Fail(name, "bad UTF-8 in the Unicode table, at glyph " + std::to_string(g), error);
      }
      if (entry == Entry::kSequence) {
        in_sequence = true;
      } else if (!in_sequence) {
        (*points)[g].push_back(v);
      }
    }
  }
  return true;
}

// Glyph index for each character of the code page.
std::array<size_t, kFontGlyphs> CodePageOrder(const CodePoints& points, const CodePage& page) {
  std::array<size_t, kFontGlyphs> order{};
  for (size_t c = 0; c < kFontGlyphs; ++c) order[c] = c;
  if (points.empty()) return order;
  std::unordered_map<char32_t, size_t> glyph_of;
  for (size_t g = 0; g < points.size(); ++g) {
    for (char32_t v : points[g]) glyph_of.emplace(v, g);  // the first glyph wins
  }
  for (size_t c = 0; c < kFontGlyphs; ++c) {
    const char32_t want = page[c];
    const auto& own = points[c];
    if (std::find(own.begin(), own.end(), want) != own.end()) continue;
    if (auto it = glyph_of.find(want); it != glyph_of.end()) order[c] = it->second;
  }
  return order;
}

}  // namespace

bool ParsePsfFont(std::span<const uint8_t> data, std::string_view name, Font* font,
                  std::string* error, const CodePage* code_page) {
  std::vector<uint8_t> inflated;
  if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
    if (!Gunzip(data, name, &inflated, error)) return false;
    data = inflated;
  }

  uint32_t height = 0;
  size_t glyphs = 0, glyph_bytes = 0, offset = 0;
  bool has_table = false;
  bool psf2 = false;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    const uint8_t mode = data[2];
    height = data[3];
    if (!CheckHeight(height, name, error)) return false;
    glyphs = (mode & 0x01) ? 512 : 256;
    glyph_bytes = height;
    offset = 4;
    has_table = (mode & 0x06) != 0;
  } else if (data.size() >= 32 && Le32(data.data()) == 0x864AB572) {
    psf2 = true;
    const uint32_t version = Le32(&data[4]);
    const uint32_t header_size = Le32(&data[8]);
    const uint32_t flags = Le32(&data[12]);
    const uint32_t count = Le32(&data[16]);
    const uint32_t char_size = Le32(&data[20]);
    height = Le32(&data[24]);
    const uint32_t width = Le32(&data[28]);
    if (version != 0)
      return Fail(name, "unsupported PSF2 version " + std::to_string(version), error);
    if (header_size < 32) {
      return Fail(name, "PSF2 header size " + std::to_string(header_size) + " is below 32", error);
    }
    if (width != 8) {
      return Fail(name, "glyphs are " + std::to_string(width) + " pixels wide; only 8 is supported",
                  error);
    }
    if (!CheckHeight(height, name, error)) return false;
    if (char_size != height) {
      return Fail(name,
                  "glyphs of " + std::to_string(char_size) + " bytes do not match 8 x " +
                      std::to_string(height) + " pixels",
                  error);
    }
    glyphs = count;
    glyph_bytes = char_size;
    offset = header_size;
    has_table = (flags & 1) != 0;
  } else {
    return Fail(name, "not a PSF font", error);
  }
  if (!CheckGlyphData(glyphs, glyph_bytes, offset, data.size(), name, error)) return false;

  CodePoints points;
  if (has_table) {
    const auto table = data.subspan(offset + glyphs * glyph_bytes);
    if (!ParseTable(table, glyphs, psf2 ? NextPsf2Entry : NextPsf1Entry, name, &points, error))
      return false;
  }
  const auto order =
      CodePageOrder(points, code_page != nullptr ? *code_page : textmode::Cp437ToUnicode);
  font->height = static_cast<int>(height);
  font->glyphs.resize(size_t{kFontGlyphs} * height);
  for (size_t c = 0; c < kFontGlyphs; ++c) {
    std::memcpy(&font->glyphs[c * height], &data[offset + order[c] * glyph_bytes], height);
  }
  return true;
}

bool LoadPsfFont(const std::string& path, Font* font, std::string* error,
                 const CodePage* code_page) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return Fail(path, std::string("cannot open: ") + std::strerror(errno), error);
  std::vector<uint8_t> data;
  uint8_t chunk[8192];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    data.insert(data.end(), chunk, chunk + got);
    if (data.size() > kMaxFontBytes) {
      std::fclose(file);
      return Fail(
          path,
          "more than " + std::to_string(kMaxFontBytes) + " bytes, too large for a console font",
          error);
    }
  }
  const bool read_error = std::ferror(file) != 0;
  const int saved_errno = errno;
  std::fclose(file);
  if (read_error)
    return Fail(path, std::string("cannot read: ") + std::strerror(saved_errno), error);
  return ParsePsfFont(data, path, font, error, code_page);
}

bool LoadDefaultFont(Font* font, std::string* error) {
  const std::string path(kDefaultFontPath);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) {
    return Fail(path, "not found (the console-data package installs it)", error);
  }
  return LoadPsfFont(path, font, error);
}

}  // namespace console_font
