// A picture of the scene's other kinds (pictures/scene_pictures.h) drawn into cells for the
// companion tool: its exact colours for `render`, and the XBin entry `--convert` makes of
// it, with the 16 colours that serve a picture of 24-bit colours best as its palette.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/xbin_writer/xbin_writer.h"
#include "pictures/scene_pictures.h"

namespace picture_convert {

// The viewer's 16 text colours, 6-bit levels (shell/palette.h has the same).
extern const std::array<uint8_t, 48> kStandardPalette;

struct SceneCells {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> characters;       // width * height
  std::vector<CellColour> fg, bg;        // width * height, as the picture gives them
  std::array<uint8_t, 48> palette = {};  // the text colours: the picture's or the standard
  bool own_palette = false;
  int font_height = 0;        // 0: no font of its own
  std::vector<uint8_t> font;  // 256 glyphs of font_height lines
  bool true_colours = false;  // a cell has a 24-bit colour
  bool cut = false;           // cells below kSceneMaxRows rows were dropped

  // Colour 0xRRGGBB of a cell side.
  uint32_t Rgb(CellColour colour) const;
};

// Cells a picture may be drawn into (each held as 9 bytes: 288 MiB at most): twice what the
// viewer's extended memory holds. A few bytes of runs reach 65,536 x 10,000 cells.
inline constexpr size_t kMaxSceneCells = size_t{32} * 1024 * 1024;

// A picture's size in cells and the height of its own glyphs (0: none), found by drawing
// it without keeping a cell; nothing with *problem saying why it cannot be read.
struct SceneSize {
  int width = 0;
  int height = 0;
  int font_height = 0;
  bool cut = false;  // cells below kSceneMaxRows rows were dropped
};
std::optional<SceneSize> MeasureSceneCells(SceneKind kind, std::span<const uint8_t> bytes,
                                           std::string* problem);

// The cells, or nothing with *problem saying why: a picture that cannot be read, or one of
// more than `max_cells` cells (refused before a cell is kept; *too_large is set then).
std::optional<SceneCells> DrawSceneCells(SceneKind kind, std::span<const uint8_t> bytes,
                                         std::string* problem, size_t max_cells = kMaxSceneCells,
                                         bool* too_large = nullptr);

// What is said of a picture whose cells went below kSceneMaxRows rows (`cut`).
std::string RowsDropped();

// The cells as an XBin source: attributes as they stand (bright backgrounds), the
// picture's palette or the one chosen for its 24-bit colours, its font.
xbin_writer::XBinSource SceneXBin(const SceneCells& cells);

}  // namespace picture_convert
