// A picture page in extended memory, for the pictures of cells (.XB, .BIN) that the
// 80 x 225 ScreenBuffer cannot hold: any width, as many rows as extended memory takes.
// It stands below the ScreenBuffer's menu rows: picture row r is page row `kTop` + r, so
// the browser's ScreenTop scrolls it as it scrolls the ScreenBuffer; `Left` is the page
// column shown on screen column 0.
//
// Cell (x, y) is the two bytes at offset 2 * (y * Columns + x) of the extended memory
// block, character then attribute; rows are copied onto the screen from there.
#pragma once

#include <cstdint>

#include "pc/platform.h"

struct ExtendedPage {
  static constexpr int32_t kTop = 25;  // page row of the picture's first row

  platform::XmsHandle Handle = 0;  // 0: no block (a picture without cells)
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t Left = 0;
  // What the picture brings beside its cells, in force while it is shown.
  bool HasPalette = false;
  uint8_t Palette[48] = {};   // red, green, blue of text colours 0-15, levels 0-63
  bool HasFont = false;       // its glyphs are loaded into the VGA
  uint8_t* Glyphs = nullptr;  // with HasFont: the glyphs as loaded, 16 lines each (heap block)
  uint16_t GlyphCount = 0;    // 256 or 512
  bool EightDots = false;     // its SAUCE record asks for 8-dot letters
  bool FiftyRows = false;     // its SAUCE record names the VGA's 8-line font: 50 rows a screen

  // Takes a block for columns x rows cells, all empty; false when extended memory cannot
  // hold it.
  bool Allocate(int32_t columns, int32_t rows);
  // Gives the block back.
  void Free();
  // Copies Columns cells (2 * Columns bytes) into picture row `row`.
  void StoreRow(int32_t row, const uint8_t* cells);
  // Copies picture row `row` (2 * Columns bytes) into `cells`.
  void LoadRow(int32_t row, uint8_t* cells) const;
  // The screen rows that show picture rows with ScreenTop = `screen_top` (page row y on
  // screen row y + screen_top), from Left, 80 columns; cells beyond the picture's width
  // or height are empty. Screen rows that show the menu rows above it are left alone.
  // `screen_rows` 26 also fills the row after the screen's (see platform::kVideoBytes).
  void Present(int32_t screen_top, int32_t screen_rows = platform::kTextRows) const;
  // The largest Left: the picture's last column on screen column 79 (0 when it fits).
  int32_t LastLeft() const {
    return Columns > platform::kTextColumns ? Columns - platform::kTextColumns : 0;
  }
};
