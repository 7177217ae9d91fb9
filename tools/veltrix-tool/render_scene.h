// render for the scene's other kinds (.ADF .IDF .PCB .TND .AVT): the cells in their exact
// colours, 24-bit ones included, in the picture's own glyphs where it has them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/picture_convert/scene_cells.h"
#include "formats/sauce/sauce_fonts.h"
#include "host/textmode/textmode.h"

namespace tool {

// The largest PNG render writes: as many pixels a side as PNG readers commonly take, and a
// bound on the pixels in all, for the time and the file.
inline constexpr int64_t kMaxSidePixels = 1000000;
inline constexpr int64_t kMaxPixels = 1000000000;

// Empty, or why a picture of columns x rows cells is too large to draw (`stretched`: with
// its rows drawn as the 4:3 screen draws them).
inline std::string TooLarge(int64_t columns, int64_t rows, const textmode::Font& font,
                            int cell_width, bool stretched) {
  const int64_t width = columns * cell_width;
  const int64_t lines = rows * font.height;
  const int64_t height = stretched ? sauce::StretchedHeight(lines) : lines;
  if (width <= kMaxSidePixels && height <= kMaxSidePixels && width * height <= kMaxPixels) {
    return "";
  }
  return std::to_string(columns) + " x " + std::to_string(rows) + " cells make " +
         std::to_string(width) + " x " + std::to_string(height) + " pixels; render draws at most " +
         std::to_string(kMaxSidePixels) + " a side and " + std::to_string(kMaxPixels) + " in all";
}

// A band of `count` pixel lines of `line_bytes` each, lines `first` on of an image of
// `lines`, into a PNG of `out_lines` (lines, or sauce::StretchedHeight of them): output line
// j shows line j * lines / out_lines, so each line is written as often as that gives it.
inline bool WriteBand(textmode::PngFile& png, const uint8_t* band, size_t line_bytes, int64_t first,
                      int count, int64_t lines, int64_t out_lines) {
  if (out_lines == lines) return png.WriteRows(band, count);
  const auto first_out = [&](int64_t k) { return (k * out_lines + lines - 1) / lines; };
  for (int line = 0; line < count; ++line) {
    const int64_t k = first + line;
    for (int64_t j = first_out(k); j < first_out(k + 1); ++j) {
      if (!png.WriteRows(band + static_cast<size_t>(line) * line_bytes, 1)) return false;
    }
  }
  return true;
}

// The cells as a PNG written a band of rows at a time, so that the image is never held
// whole: cell_width 8 or 9 (the ninth column repeats the eighth for 0xC0-0xDF),
// font.height lines a cell, `stretched` with the rows as the 4:3 screen of a 400-line mode
// shows them (sauce::StretchedHeight). With at most 256 colours the PNG has a palette of
// them in the order the pixels first show them, else it is RGB: the file textmode::WritePng
// writes for the whole image. False with "PATH: what is wrong".
bool WriteScenePng(const picture_convert::SceneCells& cells, const textmode::Font& font,
                   int cell_width, bool stretched, const std::string& out_path, std::string* error);

int RenderScenePicture(const std::vector<uint8_t>& bytes, SceneKind kind, const std::string& path,
                       const textmode::Font& console_font, int cell_width, bool stretched,
                       const std::string& out_path);

}  // namespace tool
