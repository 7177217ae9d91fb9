// Small PSF fonts built in memory for the tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace textmode_test {

// Glyph g, scan line y of the test fonts: distinct for every glyph and line.
inline uint8_t TestRow(int g, int y) { return static_cast<uint8_t>(g * 7 + y * 13 + (g >> 8)); }

inline void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// PSF1 with `glyphs` (256 or 512) glyphs of TestRow; `table` is appended as is.
inline std::vector<uint8_t> MakePsf1(int height, int glyphs, uint8_t mode,
                                     const std::vector<uint8_t>& table = {}) {
  std::vector<uint8_t> out = {0x36, 0x04, mode, static_cast<uint8_t>(height)};
  for (int g = 0; g < glyphs; ++g) {
    for (int y = 0; y < height; ++y) out.push_back(TestRow(g, y));
  }
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

struct Psf2Header {
  uint32_t version = 0;
  uint32_t header_size = 32;
  uint32_t flags = 0;
  uint32_t glyphs = 256;
  uint32_t char_size = 16;
  uint32_t height = 16;
  uint32_t width = 8;
};

// PSF2 with header h, h.glyphs glyphs of TestRow (height rows each), then `table`.
inline std::vector<uint8_t> MakePsf2(const Psf2Header& h, const std::vector<uint8_t>& table = {}) {
  std::vector<uint8_t> out = {0x72, 0xB5, 0x4A, 0x86};
  for (uint32_t v : {h.version, h.header_size, h.flags, h.glyphs, h.char_size, h.height, h.width}) {
    PutLe32(&out, v);
  }
  out.resize(h.header_size > 32 ? h.header_size : 32, 0xEE);
  for (uint32_t g = 0; g < h.glyphs; ++g) {
    for (uint32_t y = 0; y < h.char_size; ++y)
      out.push_back(TestRow(static_cast<int>(g), static_cast<int>(y)));
  }
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

inline std::vector<uint8_t> Gzip(const std::vector<uint8_t>& data) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::vector<uint8_t> out(deflateBound(&zs, data.size()) + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace textmode_test
