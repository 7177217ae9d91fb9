// The picture of VGA text mode on a host: console fonts, the frame as RGB pixels, PNG
// files, and the text dump of a frame. Shared by the window and headless front-ends and
// by the companion tool.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/console_font/console_font.h"
#include "pc/machine/frame.h"
#include "pc/platform.h"

namespace textmode {

// ---- Fonts ------------------------------------------------------------------------------
// (formats/console_font: the PSF reader the tool's converters share.)

using console_font::CodePage;
using console_font::Font;
using console_font::kDefaultFontPath;
using console_font::kFontGlyphs;
using console_font::kMaxGlyphHeight;
using console_font::LoadDefaultFont;
using console_font::LoadPsfFont;
using console_font::ParsePsfFont;

// ---- Rendering ----------------------------------------------------------------------------

// RGB pixels, 3 bytes each, rows from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* Pixel(int x, int y) const { return rgb.data() + 3 * (y * width + x); }
};

struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};

// Pixels as indices into a palette of at most 256 colours, one byte each, rows from the
// top. Entries may repeat or go unused.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb8> palette;
  std::vector<uint8_t> pixels;
};

// A colour of 6-bit DAC levels as the screen shows it (platform::DacLevelTo8Bits).
constexpr Rgb8 ScaleColour(machine::Rgb6 c) {
  return {platform::DacLevelTo8Bits(c.r), platform::DacLevelTo8Bits(c.g),
          platform::DacLevelTo8Bits(c.b)};
}

using TextPalette = std::array<machine::Rgb6, 16>;

inline constexpr int kVgaCellWidth = 9;

struct RenderOptions {
  // 9: the VGA's cells, whose ninth column repeats the eighth for characters 0xC0-0xDF
  // (the line-drawing range) and is background otherwise. 8: the glyphs alone.
  int cell_width = kVgaCellWidth;
};

// The frame as the monitor shows it: 80 x frame.rows cells of cell_width x CellHeight
// pixels (720 x 400 with the 8 x 16 font, in 25 rows of 16-line cells or 50 of 8), in the
// glyphs the program loaded where it did. With blink
// enabled attribute bit 7 blinks (the background takes bits 4-6) and blinking characters show only
// their background while blink_visible is off; otherwise bit 7 brightens the background. A blanked
// frame is all black. The cursor covers scan lines cursor_start..cursor_end of its cell, clipped to
// the cell, in the cell's foreground colour. image is resized as needed.
void RenderFrame(const machine::Frame& frame, const Font& font, Image& image,
                 const RenderOptions& options = {});
// A frame's cells in pixel rows: the font's height in the VGA's 16-line cells (a host font
// of another height draws them at its own), else the CRT controller's cell lines, of which
// the font fills as many as it has.
inline int CellHeight(const machine::Frame& frame, const Font& font) {
  return frame.cell_lines == 16 ? font.height : frame.cell_lines;
}
// The frame's height in pixels.
inline int FrameHeight(const machine::Frame& frame, const Font& font) {
  return frame.rows * CellHeight(frame, font);
}

// Any number of rows of `columns` cells (character and attribute bytes, as in text video
// memory) in the given colours, attribute bit 7 brightening the background; no cursor.
// cells.size() must be a multiple of 2 * columns.
void RenderCells(std::span<const uint8_t> cells, int columns, const TextPalette& palette,
                 const Font& font, Image& image, const RenderOptions& options = {});
// The same as indices of the 16 colours (the palette: the colours, scaled), a quarter of
// the memory, straight to WritePng.
void RenderCells(std::span<const uint8_t> cells, int columns, const TextPalette& palette,
                 const Font& font, IndexedImage& image, const RenderOptions& options = {});

// Rows of cells as the RenderCells above draws them, a band at a time: into `pixels`, rows *
// font.height rows of columns * cell_width indices of the 16 colours.
void DrawCellIndices(std::span<const uint8_t> cells, int columns, const Font& font,
                     const RenderOptions& options, uint8_t* pixels);
// Which colours (0-15) DrawCellIndices draws for cells: a cell's foreground where a line of
// its glyph sets a pixel, its background where one leaves a pixel clear. Found from the
// cells and the glyphs, without drawing.
class CellColours {
 public:
  CellColours(const Font& font, const RenderOptions& options);
  // Marks in `used` the colours that `cells` show.
  void Mark(std::span<const uint8_t> cells, bool (&used)[256]) const;

 private:
  const Font& font_;
  std::vector<uint8_t> shows_;  // a glyph: bit 0 when it sets a pixel, bit 1 when it leaves one
};

// ---- Files --------------------------------------------------------------------------------

// Writes image as a PNG, with a palette when it has at most 256 colours (1, 2, 4 or 8 bits
// a pixel, the fewest that hold them), else 8-bit RGB, through host_files::WriteFile (a regular
// file replaced whole, a device or FIFO written in place). On failure returns false and sets *error
// to "FILE: what is wrong".
bool WritePng(const std::string& path, const Image& image, std::string* error);
// The same for an indexed image: the palette as written holds the colours used, each once.
bool WritePng(const std::string& path, const IndexedImage& image, std::string* error);

// A PNG written to a file as its rows come, so that no image need be held whole: its size
// and its colours are given first. The file is written as host_files::OutputFile writes it
// (a regular file replaced whole once committed, a device or FIFO in place); a PngFile
// dropped before Commit leaves the target as it was.
class PngFile {
 public:
  PngFile();
  ~PngFile();
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  // Pixels that are indices into `palette`, using only those marked in `used`: written with
  // a palette of the used colours, each once, at the fewest bits a pixel that hold them.
  // False with "PATH: what is wrong".
  bool OpenIndexed(const std::string& path, int width, int height, std::span<const Rgb8> palette,
                   const bool (&used)[256], std::string* error);
  // Pixels that are RGB triples.
  bool OpenRgb(const std::string& path, int width, int height, std::string* error);
  // The next `count` rows, one after the other: width indices or RGB triples each. After a
  // failure nothing more is written and Commit says what it was.
  bool WriteRows(const uint8_t* rows, int count);
  // Once every row is written: completes the file. False with "PATH: what is wrong".
  bool Commit(std::string* error);

  struct State;  // the encoder's, in png_writer.cpp

 private:
  State* state_;
};

// ---- Dump ---------------------------------------------------------------------------------

// The frame as the headless `dump` text, in this order, each line ending in '\n':
//   text      then a line of 80 characters a row (25, or 50 in 8-line cells), CP437 as
//             UTF-8 (character 0 as a space)
//   attr      then a line of 160 upper-case hex digits a row, the attribute bytes
//   palette   then 16 lines "I R G B": text colour I as displayed, decimal levels 0-63
//   blink on|off             whether attribute bit 7 blinks (the mode, not the phase)
//   cursor X Y|cursor hidden column and row from 0
//   time MS                  machine time of the frame in whole milliseconds
// Only what a user could see: a blanked frame has an all-zero palette. The cursor is shown
// whenever it is enabled and on the screen, whatever its blink phase, so that two dumps of
// an unchanged screen are identical.
std::string FormatDump(const machine::Frame& frame);

}  // namespace textmode
