// The off-screen text page that everything is drawn into, with its cursor, its current
// attribute and the screen position it is presented at.
//
// Cell (x, y) is the two bytes at Page[2 * (y * Columns + x)]: character, then attribute
// (bits 0-3 foreground, 4-7 background), the layout of colour text video memory, so an
// 80-column page row is one 160-byte screen row. The page never scrolls: glyphs that
// would land outside it are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pstring.h"

struct ScreenBuffer {
  uint8_t* Page = nullptr;  // Columns * Rows * 2 bytes, from platform::GetMem
  int32_t ScreenTop = 0;    // page row y is shown on screen row y + ScreenTop
  int32_t ScreenLeft = 0;   // page column x is shown on screen column x + ScreenLeft
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t MaxRow = 0;  // highest cursor row reached; the browser's scroll limit
  // The lowest row a glyph was stored in since the picture's loader set it to -1: a last
  // line without a line end is drawn in row MaxRow, which the scroll limit must show too.
  int32_t LastGlyphRow = -1;
  int32_t CursorX = 0;  // 0..Columns; Columns means "past the last column"
  int32_t CursorY = 0;  // line feeds may carry it to Rows and beyond
  uint8_t Attribute = 0x07;

  // Allocates a page of `columns` x (`lines` + 50) cells and clears it; MaxRow := 0.
  void Init(int32_t columns, int32_t lines);
  // Replaces the page by a cleared one of columns x rows cells.
  void AllocatePage(int32_t columns, int32_t rows);
  // Frees the page.
  void Done();
  // Zeroes the page; attribute 0x07, cursor (0, 0), ScreenTop = ScreenLeft = 0.
  // MaxRow keeps its value.
  void Clear() { ClearRows(Rows); }
  // Clear for a page whose rows from `rows` on are known to be zero already: only the
  // rows above are zeroed.
  void ClearRows(int32_t rows);

  void SetForeground(uint8_t colour) {
    Attribute = static_cast<uint8_t>((Attribute & 0xF0) | (colour & 0x0F));
  }
  void SetBackground(uint8_t colour) {
    Attribute = static_cast<uint8_t>(((colour & 0x0F) << 4) | (Attribute & 0x0F));
  }
  // Moves the cursor when (x, y) is a cell of the page; otherwise does nothing.
  void GotoXY(int32_t x, int32_t y) {
    if (x >= 0 && x < Columns && y >= 0 && y < Rows) {
      CursorX = x;
      CursorY = y;
    }
  }
  int32_t GetX() const { return CursorX; }
  int32_t GetY() const { return CursorY; }

  // One byte at the cursor: CR returns to column 0, LF goes one row down, bytes 0x20-0xFF
  // are glyphs stored with Attribute, every other control byte is ignored.
  void PutChar(uint8_t ch) {
    if (ch >= 0x20) {
      if (CursorY < 0 || CursorY >= Rows) return;
      if (CursorX >= Columns) {
        // CursorX never exceeds Columns, so this is column 0 of the next row.
        const int32_t row = CursorY + CursorX / Columns;
        if (row >= Rows) return;
        CursorX %= Columns;
        CursorY = row;
      }
      uint8_t* cell = Page + 2 * (ptrdiff_t{CursorY} * Columns + CursorX);
      cell[0] = ch;
      cell[1] = Attribute;
      ++CursorX;
      if (LastGlyphRow < CursorY) LastGlyphRow = CursorY;
    } else if (ch == 0x0D) {
      CursorX = 0;
    } else if (ch == 0x0A) {
      // No upper bound in practice; saturating keeps an absurd run of line feeds defined.
      if (CursorY < INT32_MAX) ++CursorY;
    }
    if (MaxRow < CursorY) MaxRow = CursorY;
  }

  // The row below the picture: MaxRow, or the row below a last line that has no line end.
  int32_t EndRow() const { return MaxRow > LastGlyphRow ? MaxRow : LastGlyphRow + 1; }

  // PutChar for each of `count` bytes, in order; the same result, faster for long runs.
  void PutChars(const uint8_t* data, size_t count);

  template <std::size_t kCapacity>
  void WriteString(const BasicPString<kCapacity>& text) {
    for (uint8_t i = 0; i < text.Length; ++i) PutChar(text[i]);
  }
  template <std::size_t kCapacity>
  void WriteLine(const BasicPString<kCapacity>& text) {
    WriteString(text);
    PutChar(0x0D);
    PutChar(0x0A);
  }
  void WriteString(const char* text) { WriteString(PString(text)); }
  void WriteLine(const char* text) { WriteLine(PString(text)); }

  // Sets the attribute from the two colours (it stays set) and writes blanks over the
  // rectangle (x1, y1)-(x2, y2), row by row from GotoXY(x1, row); not clipped beyond what
  // GotoXY and PutChar do.
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t foreground,
                uint8_t background);

  // Moves the page rows from `from_row` down up by `rows` (0 < rows <= Rows - from_row):
  // the first `rows` of them are lost, the rows freed at the bottom are blanks in black on
  // black (as a picture's area is blanked before it is drawn), and the cursor, MaxRow,
  // LastGlyphRow and ScreenTop move with the rows, so that the screen shows the same.
  void MoveRowsUp(int32_t from_row, int32_t rows);

  // Copies the page cells of the rectangle (corners in either order) that are inside the
  // page and land on the 80 x 25 screen into text video memory.
  void Present(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  // Fills the whole screen with page rows 0-24 (as 160-byte rows) magnified by `factor`
  // about their centre. Factors below 1.0 (and NaN) are taken as 1.0 and factors above
  // 256.0 as 256.0, so every read stays inside those rows.
  void ZoomPresent(float factor) const;
};

// The heap forms the program uses: a new object with Init, and Done with release of the
// object.
ScreenBuffer* NewScreenBuffer(int32_t columns, int32_t lines);
void DisposeScreenBuffer(ScreenBuffer* screen);
