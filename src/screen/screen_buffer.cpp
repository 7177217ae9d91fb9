/*
 * Manages the page's memory and the bulk operations on it: clearing, writing runs of bytes,
 * filling rectangles and moving rows up. Page, Columns and Rows belong together, because the size
 * handed back to FreeMem is computed from the two counts. Writing advances the cursor and raises
 * MaxRow and LastGlyphRow, from which the end of the picture is found.
 */
#include "screen/screen_buffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "pc/platform.h"

namespace {

uint32_t PageBytes(int32_t columns, int32_t rows) {
  return static_cast<uint32_t>(columns) * static_cast<uint32_t>(rows) * 2u;
}

}  // namespace

void ScreenBuffer::Init(int32_t columns, int32_t lines) {
  // The old pointer is dropped, not freed, so Init is for an object that owns no page.
  Page = nullptr;
  MaxRow = 0;
  AllocatePage(columns, lines + 50);
}

void ScreenBuffer::AllocatePage(int32_t columns, int32_t rows) {
  // The page is one heap block; the program's 80 x 225 page takes 36,000 bytes.
  assert(columns > 0 && rows > 0);
  assert(static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) * 2u <= UINT32_MAX);
  if (Page != nullptr) {
    // Must run before Columns and Rows change, or the size would not be that of the old block.
    platform::FreeMem(Page, PageBytes(Columns, Rows));
    Page = nullptr;
  }
  Columns = columns;
  Rows = rows;
  Page = static_cast<uint8_t*>(platform::GetMem(PageBytes(Columns, Rows)));
  Clear();
}

void ScreenBuffer::Done() {
  if (Page != nullptr) {
    platform::FreeMem(Page, PageBytes(Columns, Rows));
    Page = nullptr;
  }
}

void ScreenBuffer::ClearRows(int32_t rows) {
  // A count outside the page is clamped: negative clears nothing, too large clears it all.
  if (Page != nullptr) std::memset(Page, 0, PageBytes(Columns, std::clamp(rows, 0, Rows)));
  SetForeground(7);
  SetBackground(0);
  GotoXY(0, 0);
  ScreenTop = 0;
  ScreenLeft = 0;
}

void ScreenBuffer::PutChars(const uint8_t* data, size_t count) {
  // PutChar's steps on local copies: stores into the page (bytes, which may alias
  // anything) would otherwise force the fields to be reloaded after every glyph.
  int32_t x = CursorX;
  int32_t y = CursorY;
  int32_t max_row = MaxRow;
  int32_t glyph_row = LastGlyphRow;
  const int32_t columns = Columns;
  const int32_t rows = Rows;
  const uint8_t attribute = Attribute;
  uint8_t* const page = Page;
  for (const uint8_t* const end = data + count; data != end; ++data) {
    const uint8_t ch = *data;
    if (ch >= 0x20) {
      // Skips the max_row update too, as PutChar's early return does.
      if (y < 0 || y >= rows) continue;
      // The wrap waits for the next glyph: 80 glyphs in row 3 leave x at 80, and CR LF then goes
      // to row 4 without an empty row between.
      if (x >= columns) {
        if (y + 1 >= rows) continue;
        x = 0;
        ++y;
      }
      uint8_t* cell = page + 2 * (ptrdiff_t{y} * columns + x);
      cell[0] = ch;
      cell[1] = attribute;
      ++x;
      if (glyph_row < y) glyph_row = y;
    } else if (ch == 0x0D) {
      x = 0;
    } else if (ch == 0x0A) {
      if (y < INT32_MAX) ++y;
    }
    if (max_row < y) max_row = y;
  }
  CursorX = x;
  CursorY = y;
  MaxRow = max_row;
  LastGlyphRow = glyph_row;
}

void ScreenBuffer::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t foreground,
                            uint8_t background) {
  SetForeground(foreground);
  SetBackground(background);
  // x1 > x2 gives no blanks: each row only moves the cursor.
  const int64_t blanks = static_cast<int64_t>(x2) - x1 + 1;
  for (int32_t row = y1; row <= y2; ++row) {
    // When (x1, row) is not a cell of the page the cursor stays put, and the blanks go on from
    // there.
    GotoXY(x1, row);
    // Blanks are glyphs to PutChar, so a fill also raises MaxRow and LastGlyphRow.
    for (int64_t i = 0; i < blanks; ++i) PutChar(0x20);
    if (row == INT32_MAX) break;  // the loop variable must not overflow
  }
}

void ScreenBuffer::MoveRowsUp(int32_t from_row, int32_t rows) {
  assert(from_row >= 0 && rows > 0 && rows <= Rows - from_row);
  const size_t row_bytes = static_cast<size_t>(Columns) * 2;
  uint8_t* const from = Page + from_row * row_bytes;
  // With 225 rows, from_row 25 and rows 50, the 150 rows 75-224 move to 25-174, and 175-224 are
  // blanked.
  const size_t kept_bytes = static_cast<size_t>(Rows - from_row - rows) * row_bytes;
  // The two ranges can overlap, which memcpy does not allow.
  std::memmove(from, from + rows * row_bytes, kept_bytes);
  uint8_t* const freed_end = from + kept_bytes + static_cast<size_t>(rows) * row_bytes;
  for (uint8_t* cell = from + kept_bytes; cell != freed_end; cell += 2) {
    cell[0] = 0x20;
    cell[1] = 0x00;
  }
  CursorY -= rows;
  MaxRow -= rows;
  // With from_row 25 and rows 50, a last glyph in row 100 moves to 50; one in row 60 was lost, so
  // the value stops at 24.
  if (LastGlyphRow >= from_row) LastGlyphRow = std::max(LastGlyphRow - rows, from_row - 1);
  // Row 75 at ScreenTop -60 was on screen row 15; as row 25 at -10 it still is.
  ScreenTop += rows;
}

ScreenBuffer* NewScreenBuffer(int32_t columns, int32_t lines) {
  void* memory = platform::GetMem(sizeof(ScreenBuffer));
  // GetMem gives raw memory, so the object is constructed in place to get its field defaults.
  auto* screen = new (memory) ScreenBuffer;
  screen->Init(columns, lines);
  return screen;
}

void DisposeScreenBuffer(ScreenBuffer* screen) {
  if (screen == nullptr) return;
  // The page goes first, while the object still holds its pointer and size.
  screen->Done();
  screen->~ScreenBuffer();
  platform::FreeMem(screen, sizeof(ScreenBuffer));
}
