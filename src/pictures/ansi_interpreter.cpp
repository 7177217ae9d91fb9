#include "pictures/ansi_interpreter.h"

#include <array>

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr int16_t kMaxParams = 32;
constexpr int16_t kMaxSaved = 32;
constexpr uint8_t kMaxDigits = 7;
constexpr int32_t kLastColumn = 79;  // "K" blanks through here, whatever the page width

// What a byte does inside a sequence.
enum ByteClass : uint8_t { kIgnored, kDigit, kSeparator, kLetter };

// Bytes not assigned here stay kIgnored, because that is the enum's zero value; it has to remain
// the first enumerator.
constexpr auto kByteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (int ch = '0'; ch <= '9'; ++ch) classes[ch] = kDigit;
  classes[';'] = kSeparator;
  for (int ch = 'A'; ch <= 'Z'; ++ch) classes[ch] = kLetter;
  for (int ch = 'a'; ch <= 'z'; ++ch) classes[ch] = kLetter;
  return classes;
}();

}  // namespace

void AnsiInterpreter::RenderAnsi(const uint8_t* data, int32_t size, ScreenBuffer& screen, int16_t x,
                                 int16_t y) {
  Begin(screen, x, y);
  Feed(data, size);
  End();
}

void AnsiInterpreter::Begin(ScreenBuffer& screen, int16_t x, int16_t y) {
  target_ = &screen;
  origin_x_ = x;
  origin_y_ = y;
  top_row_ = 0;
  EndSequence();
  SaveCount = 0;
  Bright = 0;
  screen.MaxRow = y;
  screen.LastGlyphRow = -1;
  screen.GotoXY(x, y);
  SetAnsiForeground(37);
  SetAnsiBackground(40);
}

void AnsiInterpreter::Feed(const uint8_t* data, int32_t size) {
  ScreenBuffer& screen = *target_;
  const uint8_t* const end = data + (size > 0 ? size : 0);
  const uint8_t* p = data;
  clean_from_ = -1;
  if (InEscape) p = ReadSequence(p, end);
  while (p < end) {
    // Text up to the next escape. In colourful art the runs are a few bytes long, too
    // short for a library search to pay.
    const uint8_t* escape = p;
    while (escape < end && *escape != kEscape) ++escape;
    if (escape != p) {
      screen.PutChars(p, static_cast<size_t>(escape - p));
      NoteStores();
    }
    if (escape == end) break;
    InEscape = true;
    p = ReadSequence(escape + 1, end);
  }
}

void AnsiInterpreter::End() {
  // Data that ends inside a sequence drops it.
  EndSequence();
  target_ = nullptr;
}

void AnsiInterpreter::MoveRowsUp(int32_t from_row, int32_t rows) {
  origin_y_ -= rows;
  top_row_ = from_row;
  for (int16_t i = 0; i < SaveCount; ++i) {
    uint8_t& row = SavedCursor[i].Row;
    if (row < from_row) continue;
    // Rows moved out of the page are gone: a row beyond the last one is never restored.
    row = row - from_row >= rows ? static_cast<uint8_t>(row - rows) : uint8_t{0xFF};
  }
}

const uint8_t* AnsiInterpreter::ReadSequence(const uint8_t* p, const uint8_t* end) {
  // The parameter being read lives in locals while the part lasts: its digits (at most
  // kMaxDigits kept) and their value.
  uint8_t digits = ParamDigits;
  uint32_t value = ParamValue;
  int16_t count = ParamCount;
  auto store_param = [&] {
    // An empty parameter does not count; the 33rd and later are dropped.
    if (digits != 0 && count < kMaxParams) Params[count++] = static_cast<uint16_t>(value);
    digits = 0;
    value = 0;
  };
  while (p < end) {
    const uint8_t ch = *p++;
    switch (kByteClasses[ch]) {
      case kDigit:
        if (digits < kMaxDigits) {
          value = value * 10 + static_cast<uint32_t>(ch - '0');
          ++digits;
        }
        break;
      case kSeparator:
        store_param();
        break;
      case kLetter:
        store_param();
        ParamCount = count;
        ExecuteCommand(ch);
        EndSequence();
        return p;
      case kIgnored:  // "[", ESC, control bytes, "?", space, ...
        break;
    }
  }
  ParamDigits = digits;
  ParamValue = value;
  ParamCount = count;
  return end;
}

void AnsiInterpreter::EndSequence() {
  InEscape = false;
  ParamCount = 0;
  ParamDigits = 0;
  ParamValue = 0;
}

void AnsiInterpreter::ExecuteCommand(uint8_t letter) {
  ScreenBuffer& screen = *target_;
  const int16_t n = ParamCount;
  const int32_t p0 = Params[0];
  const int32_t p1 = Params[1];
  switch (letter) {
    case 'H':
    case 'f':
      // Column first, then row, both counted from 0 at the origin.
      if (n == 2) MoveTo(origin_x_ + p0, origin_y_ + p1);
      break;
    case 'A':
      if (n == 1) MoveTo(screen.GetX(), screen.GetY() - p0);
      break;
    case 'B':
      if (n == 1) screen.GotoXY(screen.GetX(), screen.GetY() + p0);
      break;
    case 'C':
      if (n == 1) screen.GotoXY(screen.GetX() + p0, screen.GetY());
      break;
    case 'D':
      if (n == 1) screen.GotoXY(screen.GetX() - p0, screen.GetY());
      break;
    case 'J':
      if (n == 1 && p0 == 2) {
        if (clean_from_ >= 0) {
          screen.ClearRows(clean_from_);
        } else {
          screen.Clear();
        }
        clean_from_ = 0;
        MoveTo(origin_x_, origin_y_);
      }
      break;
    case 'K': {
      // Blanks through the last column as PutChar would store them one by one; on a row
      // off the page they store nothing. A picture converted for the viewer blanks every
      // row it clears with one, tall pictures far below the page too.
      static constexpr auto kBlanks = [] {
        std::array<uint8_t, kLastColumn + 1> blanks{};
        blanks.fill(0x20);
        return blanks;
      }();
      const int32_t count = kLastColumn + 1 - screen.GetX();
      if (count > 0 && screen.GetY() >= 0 && screen.GetY() < screen.Rows) {
        screen.PutChars(kBlanks.data(), static_cast<size_t>(count));
      }
      NoteStores();
      break;
    }
    case 's':
      SaveCursor();
      break;
    case 'u':
      RestoreCursor();
      break;
    case 'm':
      SelectGraphicRendition();
      break;
    default:
      break;
  }
}

// Parameters act from left to right: 0;1;33 ends with bright colour 11, which maps to PC colour
// 14, while 1;33;0 ends with the defaults. Without parameters the colours stay as they are.
void AnsiInterpreter::SelectGraphicRendition() {
  for (int16_t i = 0; i < ParamCount; ++i) {
    const uint16_t value = Params[i];
    if (value == 0) {
      SetBold(false);
      SetAnsiForeground(37);
      SetAnsiBackground(40);
    } else if (value == 1) {
      SetBold(true);
    } else if (value >= 30 && value <= 37) {
      SetAnsiForeground(value);
    } else if (value >= 40 && value <= 47) {
      SetAnsiBackground(value);
    }
  }
}

// Needs n in 30..37, which the callers ensure; other values would index outside the colour table.
void AnsiInterpreter::SetAnsiForeground(uint16_t n) {
  FgIndex = static_cast<uint8_t>(n - 30);
  target_->SetForeground(AnsiColorMap[Bright + FgIndex]);
}

// Needs n in 40..47. Bright is left out, so backgrounds come only from the first eight table
// entries.
void AnsiInterpreter::SetAnsiBackground(uint16_t n) {
  BgIndex = static_cast<uint8_t>(n - 40);
  target_->SetBackground(AnsiColorMap[BgIndex]);
}

// Sets the foreground again so that bold takes effect without a new colour code: with FgIndex 1,
// PC colour 4 becomes 12.
void AnsiInterpreter::SetBold(bool on) {
  Bright = on ? 8 : 0;
  target_->SetForeground(AnsiColorMap[Bright + FgIndex]);
  target_->SetBackground(AnsiColorMap[BgIndex]);
}

void AnsiInterpreter::MoveTo(int32_t x, int32_t y) {
  if (y >= top_row_) target_->GotoXY(x, y);
}

// When the stack is full the new position is dropped and the 32 older ones are kept. Positions are
// page coordinates, so RestoreCursor adds no origin.
void AnsiInterpreter::SaveCursor() {
  if (SaveCount == kMaxSaved) return;
  SavedCursor[SaveCount++] = {static_cast<uint8_t>(target_->GetX()),
                              static_cast<uint8_t>(target_->GetY())};
}

void AnsiInterpreter::RestoreCursor() {
  if (SaveCount == 0) return;
  const CursorPosition saved = SavedCursor[--SaveCount];
  MoveTo(saved.Column, saved.Row);
}

void RenderAnsi(const uint8_t* data, int32_t size, ScreenBuffer& screen, int16_t x, int16_t y) {
  AnsiInterpreter interpreter;
  interpreter.RenderAnsi(data, size, screen, x, y);
}
