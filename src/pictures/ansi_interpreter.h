// Renders ANSI picture data into a ScreenBuffer in one pass, or fed a part at a time as
// the bytes arrive (a sequence may be cut anywhere between two parts).
//
// The dialect the stored pictures are drawn in:
//   ESC [ params letter   the "[" is optional and may repeat; a sequence ends only at a
//                         letter; any other byte inside it (ESC, controls, "?", space) is
//                         ignored. Parameters are up to 7 digits (more are dropped), at most
//                         32 of them, empty ones do not count.
//   H, f   col;row        cursor position, column first, both from 0 at the origin
//   A B C D  n            cursor up, down, forward, back (exactly one parameter)
//   J      2              clear the whole page, cursor to the origin
//   K                     blanks from the cursor through column 79
//   s, u                  save and restore the cursor (a stack of 32)
//   m      0 1 30-37 40-47  reset, bold foreground, colours; others ignored
// Moves that would leave the page do not move the cursor. Text bytes go through PutChar,
// so CR and LF act and every other control byte (0x1A included) is ignored.
#pragma once

#include <cstdint>

#include "screen/screen_buffer.h"

// ANSI colour number (0-7 normal, 8-15 bright, in ANSI order) to PC text colour.
// NOLINTNEXTLINE(readability-identifier-naming): constant tables are named by what they map
inline constexpr uint8_t AnsiColorMap[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

struct AnsiInterpreter {
  struct CursorPosition {
    uint8_t Column;
    uint8_t Row;
  };

  // The state of one picture; RenderAnsi and Begin set all of it at its start.
  bool InEscape = false;
  int16_t ParamCount = 0;   // parameters stored for the current sequence
  uint8_t ParamDigits = 0;  // digits read of the parameter being read (at most 7 kept)
  uint32_t ParamValue = 0;  // and their value
  uint16_t Params[32] = {};
  int16_t SaveCount = 0;
  CursorPosition SavedCursor[32] = {};
  uint8_t Bright = 0;  // 0 or 8, added to the foreground colour number
  uint8_t FgIndex = 7;
  uint8_t BgIndex = 0;

  // Draws `size` bytes of `data` into `screen` with the picture's top-left at (x, y).
  void RenderAnsi(const uint8_t* data, int32_t size, ScreenBuffer& screen, int16_t x, int16_t y);

  // The same in parts: Begin, then Feed with the bytes in order, then End. Feeding the
  // parts of a picture draws exactly what RenderAnsi draws with all of them.
  void Begin(ScreenBuffer& screen, int16_t x, int16_t y);
  void Feed(const uint8_t* data, int32_t size);
  void End();
  // The page's rows below `from_row` have been moved up by `rows`: the origin and the
  // saved positions move with them (a saved row that no longer exists stays out of the
  // page, so restoring it does nothing), and the cursor is never again placed above
  // `from_row`.
  void MoveRowsUp(int32_t from_row, int32_t rows);

 private:
  // Reads a sequence from behind its escape (or where the last part left it) through its
  // letter and executes it; returns the position after the letter (end when the data ends
  // first, the sequence then carried on by the next part).
  const uint8_t* ReadSequence(const uint8_t* p, const uint8_t* end);
  void ExecuteCommand(uint8_t letter);
  void EndSequence();
  void SelectGraphicRendition();
  void SetAnsiForeground(uint16_t n);
  void SetAnsiBackground(uint16_t n);
  void SetBold(bool on);
  void SaveCursor();
  void RestoreCursor();
  // GotoXY, but never above top_row_.
  void MoveTo(int32_t x, int32_t y);
  // After text or blanks were stored: the rows they reach are no longer known zero.
  void NoteStores() {
    if (clean_from_ >= 0 && clean_from_ <= target_->CursorY) clean_from_ = target_->CursorY + 1;
  }

  // An animation clears the page frame after frame: once a part has cleared it, the rows
  // from clean_from_ on are zero until text reaches them (the cursor only moves down while
  // it stores, so the rows stored in end at the cursor), and the next clear zeroes the
  // rows above alone. -1 while this part has not cleared the page: what others did to it
  // between parts is not known.
  int32_t clean_from_ = -1;

  ScreenBuffer* target_ = nullptr;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
  int32_t top_row_ = 0;  // rows above it moved out of the page (or hold the menu page)
};

// One call with fresh state.
void RenderAnsi(const uint8_t* data, int32_t size, ScreenBuffer& screen, int16_t x, int16_t y);
