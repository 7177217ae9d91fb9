/*
 * Turns a picture's cells, palette and font into one byte vector: a fixed header, then the
 * optional palette and font, then the cells. BuildXBin checks the sizes by assert and writes the
 * header; cells are either copied as they are or passed row by row to CompressRow, which appends
 * to the same vector. No state is kept between calls.
 */
#include "formats/xbin_writer/xbin_writer.h"

#include <algorithm>
#include <cassert>

namespace xbin_writer {
namespace {

// A run's count less one fills the low six bits of its first byte, the kind the top two, so 64 is
// the longest.
constexpr int kMaxRun = 64;

// Low byte first: 320 (0x0140) goes out as 0x40, 0x01. Bits above 16 are dropped, so callers keep
// to 0-0xFFFF.
void AppendWord(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Run kinds: 0 literal cells, 1 one character, 2 one attribute, 3 one cell repeated.
void CompressRow(const uint8_t* row, int width, std::vector<uint8_t>& out) {
  const auto ch = [&](int x) { return row[2 * x]; };
  const auto attr = [&](int x) { return row[2 * x + 1]; };
  // How many cells from x on share the character (or attribute, or both) with cell x.
  const auto repeat = [&](int x, bool chars, bool attrs) {
    int n = 1;
    while (x + n < width && n < kMaxRun && (!chars || ch(x + n) == ch(x)) &&
           (!attrs || attr(x + n) == attr(x))) {
      ++n;
    }
    return n;
  };
  int x = 0;
  while (x < width) {
    const int both = repeat(x, true, true);
    const int chars = repeat(x, true, false);
    const int attrs = repeat(x, false, true);
    // Two equal cells already pay: 3 bytes against 4 as literals.
    if (both >= 2) {
      out.push_back(static_cast<uint8_t>(0xC0 | (both - 1)));
      out.push_back(ch(x));
      out.push_back(attr(x));
      x += both;
    } else if (std::max(chars, attrs) >= 3) {
      // Cell x + 1 differs from x in character or attribute here, so one of the counts is 1 and
      // they never tie. A run of 3 takes 5 bytes against 6; one of 2 would save nothing.
      const bool by_char = chars >= attrs;
      const int n = by_char ? chars : attrs;
      out.push_back(static_cast<uint8_t>((by_char ? 0x40 : 0x80) | (n - 1)));
      out.push_back(by_char ? ch(x) : attr(x));
      for (int i = 0; i < n; ++i) out.push_back(by_char ? attr(x + i) : ch(x + i));
      x += n;
    } else {
      // Literal cells up to where a run would pay.
      int n = 1;
      // Starts at 1 because cell x has just failed these same tests; they must match the branches
      // above.
      while (x + n < width && n < kMaxRun && repeat(x + n, true, true) < 2 &&
             std::max(repeat(x + n, true, false), repeat(x + n, false, true)) < 3) {
        ++n;
      }
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), row + 2 * x, row + 2 * (x + n));
      x += n;
    }
  }
}

}  // namespace

std::vector<uint8_t> BuildXBin(const XBinSource& source) {
  assert(source.width >= 0 && source.width <= 0xFFFF && source.height >= 0 &&
         source.height <= 0xFFFF);
  assert(source.cells.size() == 2 * static_cast<size_t>(source.width) * source.height);
  assert(source.palette.empty() || source.palette.size() == 48);
  const size_t glyphs = source.font_height > 0 ? source.font.size() / source.font_height : 0;
  assert(source.font_height == 0 || glyphs == 256 || glyphs == 512);
  std::vector<uint8_t> out = {'X', 'B', 'I', 'N', 0x1A};
  AppendWord(out, source.width);
  AppendWord(out, source.height);
  out.push_back(static_cast<uint8_t>(source.font_height > 0 ? source.font_height : 16));
  uint8_t flags = 0;
  if (!source.palette.empty()) flags |= 0x01;
  if (source.font_height > 0) flags |= 0x02;
  if (source.compress) flags |= 0x04;
  if (source.non_blink) flags |= 0x08;
  // Only 512 glyphs set this bit; 256 is told by its absence.
  if (glyphs == 512) flags |= 0x10;
  out.push_back(flags);
  out.insert(out.end(), source.palette.begin(), source.palette.end());
  if (source.font_height > 0) out.insert(out.end(), source.font.begin(), source.font.end());
  if (!source.compress) {
    out.insert(out.end(), source.cells.begin(), source.cells.end());
    return out;
  }
  for (int y = 0; y < source.height; ++y) {
    // Widened before multiplying, since the offset can exceed an int.
    CompressRow(source.cells.data() + 2 * static_cast<size_t>(y) * source.width, source.width, out);
  }
  return out;
}

}  // namespace xbin_writer
