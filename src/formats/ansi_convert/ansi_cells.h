// Draws a picture made for standard ANSI viewers into text-mode cells the way those
// viewers draw it: as wide as its SAUCE record says (else 80 columns), as tall as it
// draws, with bright backgrounds where its SAUCE iCE flag or ESC[?33h asks for them. The
// cells go into an XBin entry when the viewer's own dialect cannot show the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ansi_convert {

struct AnsiCells {
  int width = 80;
  int height = 0;                   // the rows down to the lowest one drawn
  std::vector<uint8_t> cells;       // width * height pairs of character and attribute
  int furthest_column = 0;          // columns drawn: the furthest column written, plus one
  bool bright_backgrounds = false;  // a cell was drawn with attribute bit 7
  bool cut = false;                 // rows beyond the cells allowed were left out
  // Empty, or two per cell (foreground, background): the 24-bit colour 0xRRGGBB a side was
  // given (the attribute holds the nearest of the 16), -1 where it is one of the 16.
  std::vector<int32_t> true_colours;
  std::vector<std::string> warnings;  // one line per kind of loss; no file name
};

// Rows the viewer's page gives a picture below the menu screen.
inline constexpr int kViewerPictureRows = 200;
inline constexpr int kViewerColumns = 80;

// Cells a canvas holds at most (256 MiB); rows beyond are cut with a warning.
inline constexpr size_t kMaxCells = size_t{128} * 1024 * 1024;

// `max_cells` (at most kMaxCells) bounds the canvas, for a budget of what converting draws.
AnsiCells DrawAnsiCells(std::string_view input, size_t max_cells = kMaxCells);

// Whether the viewer's dialect shows the picture as drawn: no bright backgrounds, no 24-bit
// colours, at most 200 rows, and lines that wrap where the dialect's do (at 80 columns):
// the picture is 80 columns wide, or no line reaches its last column.
inline bool FitsTheDialect(const AnsiCells& picture) {
  const bool wraps_alike =
      picture.width == kViewerColumns ||
      picture.furthest_column < (picture.width < kViewerColumns ? picture.width : kViewerColumns);
  return !picture.bright_backgrounds && picture.height <= kViewerPictureRows && wraps_alike &&
         picture.true_colours.empty();
}

}  // namespace ansi_convert
