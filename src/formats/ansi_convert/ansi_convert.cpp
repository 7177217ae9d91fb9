// Standard ANSI pictures into the viewer's dialect.
//
// The converter reads the picture the way common viewers draw it onto an 80-column canvas
// and keeps that viewer's cursor and colours. It writes the same picture for the viewer's
// interpreter, whose differences it has to make up for:
//   - cursor position is column first and from 0 (ESC[col;rowH), with both parameters;
//   - A B C D need their one parameter and refuse a move that leaves the page instead of
//     stopping at the edge; a move up may go above the picture;
//   - a glyph written into column 80 leaves its cursor past the last column until the
//     next glyph wraps it, where common viewers are already on the next row: a line end
//     or a move that follows would act one row too high;
//   - a lone LF keeps the column; control bytes other than CR and LF are ignored, not
//     drawn; 0x1A is not the end of the text;
//   - ESC[m and empty parameters count for nothing; only 0, 1, 30-37 and 40-47 exist,
//     backgrounds are never bright;
//   - K blanks in the current attribute like common viewers but leaves the cursor past the
//     last column; J knows only 2, which clears the whole page, rows above the picture too;
//   - s and u are a stack of byte positions, common viewers keep one slot.
// Every sequence written is ESC [ digits ; digits letter, which the interpreter reads as
// it stands.
#include "formats/ansi_convert/ansi_convert.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "formats/ansi_convert/ansi_reader.h"

namespace ansi_convert {
namespace {

constexpr int kColumns = 80;
// Picture rows the viewer's page holds below the 25 rows of the menu screen.
constexpr int kViewerPictureRows = 200;
// Rows are tracked up to here; anything lower is far outside the viewer's page, and the
// interpreter reads positions as 16-bit values.
constexpr int kMaxRow = 65535;
using ansi_reader::kEscape;
using ansi_reader::Param;

// Common viewers draw the control bytes as the symbols of the PC character set, the
// viewer ignores them. Each is replaced by the printable character (0x20-0xFF) whose VGA
// glyph differs from the symbol in the fewest pixels (lowest code on a tie). CR, LF, tab,
// 0x1A and ESC never reach this table as glyphs, except a lone ESC.
// NOLINTNEXTLINE(readability-identifier-naming): constant tables are named by what they map
constexpr uint8_t ControlGlyphSubstitutes[32] = {
    0x20, 0x5A, 0x30, 0xFE, 0x2B, 0xE8, 0x34, 0x2B, 0xDB, 0x7F, 0xDB, 0x64, 0x3F, 0x5B, 0x52, 0xAF,
    0xA9, 0xAA, 0x21, 0x52, 0x54, 0x87, 0x61, 0x31, 0x21, 0xAD, 0x2B, 0x2D, 0xA9, 0x2A, 0xFE, 0xFE};

// The colours the viewer's interpreter has selected: its Bright flag and ANSI numbers.
struct ViewerColours {
  bool bright = false;
  int fg = 7;
  int bg = 0;
  bool operator==(const ViewerColours&) const = default;
};

struct Cell {
  int x, y;
  bool operator==(const Cell&) const = default;
};

class Converter {
 public:
  explicit Converter(const ansi_reader::Source& source)
      : width_(source.width), ice_colours_(source.ice_colours) {
    losses_.trailing = source.trailing_bytes;
  }

  void Run(std::string_view text);
  ConvertResult Finish();

 private:
  // ---- Output ----
  void Emit(std::string_view s) { out_ += s; }
  void EmitSequence(std::string_view params, char letter) {
    out_ += static_cast<char>(kEscape);
    out_ += '[';
    out_ += params;
    out_ += letter;
  }
  void EmitMove(char letter, int n) {
    if (n > 0) EmitSequence(std::to_string(n), letter);
  }

  // ---- The cursor ----
  // x_ == kColumns: a glyph went into the last column; common viewers are at the start
  // of the next row, the viewer's cursor stands past the last column.
  Cell Position() const { return x_ == kColumns ? Cell{0, y_ + 1} : Cell{x_, y_}; }
  // Brings the viewer's cursor to the row common viewers have wrapped to.
  void RealizeWrap();
  void GotoCell(Cell c);
  void PutGlyph(uint8_t ch);
  void MarkDrawn(int row) { max_drawn_row_ = std::max(max_drawn_row_, row); }
  // Blanks in the current colours from the cursor to the end of its row (the viewer's K),
  // leaving the viewer's cursor past the last column.
  void EraseToEndOfRow();
  void BlankRows(int first, int last);

  // ---- Text and sequences ----
  void Byte(uint8_t ch);
  void ControlSequence(std::string_view params, std::string_view intermediates, char letter);
  void CursorMove(char letter, uint32_t n);
  void EraseLine(uint32_t mode);
  void EraseDisplay(uint32_t mode);
  void SyncColours();
  ViewerColours WantedColours();

  int width_;  // from the SAUCE record, 0 when not given
  bool ice_colours_;
  std::string out_;
  int x_ = 0;
  int y_ = 0;
  int max_drawn_row_ = -1;
  std::optional<Cell> saved_;
  ansi_reader::Rendition rendition_;
  ViewerColours shown_;
  ansi_reader::Losses losses_;
  ansi_reader::Numbers numbers_;  // the sequence being acted on; its storage kept
};

void Converter::Run(std::string_view text) {
  ansi_reader::Scan(
      text, &losses_,
      [this](std::string_view params, std::string_view intermediates, char letter) {
        ControlSequence(params, intermediates, letter);
      },
      [this](uint8_t ch) { Byte(ch); });
}

void Converter::Byte(uint8_t ch) {
  switch (ch) {
    case 0x0D:
      RealizeWrap();
      Emit("\r");
      x_ = 0;
      break;
    case 0x0A:
      RealizeWrap();
      // Common viewers start the next row at its first column.
      if (out_.empty() || out_.back() != '\r') Emit("\r");
      Emit("\n");
      x_ = 0;
      y_ = std::min(y_ + 1, kMaxRow);
      break;
    case 0x09: {
      RealizeWrap();
      // Tab stops every 8 columns; the last column stops it.
      const int stop = std::min((x_ / 8 + 1) * 8, kColumns - 1);
      EmitMove('C', stop - x_);
      x_ = stop;
      break;
    }
    default:
      if (ch < 0x20) {
        if (ch != 0x00) losses_.control_glyph = true;  // glyph 0 is blank, like a space
        PutGlyph(ControlGlyphSubstitutes[ch]);
      } else {
        PutGlyph(ch);
      }
  }
}

// The blank row a full line gets: after a glyph in column 80 common viewers stand at the
// start of the next row, so a line end there makes an empty row, and so does any move
// that follows. The viewer wraps only on the next glyph, so before anything else that
// depends on the cursor the converter writes the wrap as CR LF.
void Converter::RealizeWrap() {
  if (x_ != kColumns) return;
  Emit("\r\n");
  x_ = 0;
  y_ = std::min(y_ + 1, kMaxRow);
}

void Converter::GotoCell(Cell c) {
  EmitSequence(std::to_string(c.x) + ";" + std::to_string(c.y), 'H');
  x_ = c.x;
  y_ = c.y;
}

void Converter::PutGlyph(uint8_t ch) {
  if (x_ == kColumns) {
    x_ = 0;
    y_ = std::min(y_ + 1, kMaxRow);
  }
  out_ += static_cast<char>(ch);
  MarkDrawn(y_);
  ++x_;
}

void Converter::EraseToEndOfRow() {
  EmitSequence("", 'K');
  MarkDrawn(y_);
}

void Converter::BlankRows(int first, int last) {
  if (first > last) return;
  GotoCell({0, first});
  for (int row = first; row <= last; ++row) {
    if (row > first) Emit("\r\n");
    y_ = row;
    EraseToEndOfRow();
  }
}

void Converter::ControlSequence(std::string_view params, std::string_view intermediates,
                                char letter) {
  if (!ansi_reader::SequenceNumbers(params, intermediates, letter, &losses_, &numbers_)) return;
  const ansi_reader::Numbers& numbers = numbers_;
  const auto param = [&](size_t k) { return Param(numbers, k); };

  switch (letter) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      CursorMove(letter, std::max<uint32_t>(param(0), 1));
      break;
    case 'H':
    case 'f': {
      // Row and column from 1; a missing or 0 parameter is 1. Columns stop at the last.
      const uint32_t row = std::max<uint32_t>(param(0), 1);
      const uint32_t column = std::min<uint32_t>(std::max<uint32_t>(param(1), 1), kColumns);
      GotoCell(
          {static_cast<int>(column) - 1, static_cast<int>(std::min<uint32_t>(row - 1, kMaxRow))});
      break;
    }
    case 'J':
      EraseDisplay(param(0));
      break;
    case 'K':
      EraseLine(param(0));
      break;
    case 's':
      saved_ = Position();
      break;
    case 'u':
      if (saved_) GotoCell(*saved_);
      break;
    case 'm':
      ansi_reader::SelectGraphicRendition(numbers, !ice_colours_, &rendition_, &losses_);
      SyncColours();
      break;
    case 't':
      // ESC[0;r;g;bt background, ESC[1;r;g;bt foreground: the 24-bit form some art
      // editors write.
      if (numbers.size() == 4 && param(0) <= 1) {
        ansi_reader::SetColourByLevels(param(0) == 1, param(1), param(2), param(3), &rendition_,
                                       &losses_);
        SyncColours();
      } else {
        losses_.Unsupported(params, intermediates, letter);
      }
      break;
    default:
      losses_.Unsupported(params, intermediates, letter);
  }
}

void Converter::CursorMove(char letter, uint32_t n) {
  RealizeWrap();
  const int count = static_cast<int>(std::min<uint32_t>(n, kMaxRow));
  int moved = 0;
  switch (letter) {
    case 'A':  // stops at the picture's top row
      moved = std::min(count, y_);
      y_ -= moved;
      break;
    case 'B':
      moved = std::min(count, kMaxRow - y_);
      y_ += moved;
      break;
    case 'C':  // stops at the last column
      moved = std::min(count, kColumns - 1 - x_);
      x_ += moved;
      break;
    default:  // 'D', stops at the first column
      moved = std::min(count, x_);
      x_ -= moved;
  }
  EmitMove(letter, moved);
}

void Converter::EraseLine(uint32_t mode) {
  RealizeWrap();
  const int x = x_;
  switch (mode) {
    case 0:  // cursor to end of row
      EraseToEndOfRow();
      EmitMove('D', kColumns - x);
      break;
    case 1:  // start of row through the cursor
      Emit("\r");
      Emit(std::string(static_cast<size_t>(x) + 1, ' '));
      EmitMove('D', 1);
      MarkDrawn(y_);
      break;
    case 2:  // the whole row
      Emit("\r");
      EraseToEndOfRow();
      EmitMove('D', kColumns - x);
      break;
    default:
      losses_.Unsupported(std::to_string(mode), "", 'K');
  }
}

void Converter::EraseDisplay(uint32_t mode) {
  if (mode == 2) {
    // Clears the picture and homes the cursor. Only the rows drawn so far are blanked,
    // back to the empty picture's black: the viewer's own clear would wipe the whole
    // page, and at the start of a picture there is nothing to clear.
    if (max_drawn_row_ >= 0) {
      if (shown_ != ViewerColours{}) {
        EmitSequence("0", 'm');
        shown_ = {};
      }
      BlankRows(0, max_drawn_row_);
      GotoCell({0, 0});
      SyncColours();  // back to the colours selected before
    } else if (Position() != Cell{0, 0}) {
      GotoCell({0, 0});
    }
    return;
  }
  if (mode > 1) {
    losses_.Unsupported(std::to_string(mode), "", 'J');
    return;
  }
  RealizeWrap();
  const Cell at = Position();
  if (mode == 0) {  // cursor to the end of the picture drawn so far
    EraseToEndOfRow();
    BlankRows(at.y + 1, max_drawn_row_);
  } else {  // start of the picture through the cursor
    BlankRows(0, at.y - 1);
    if (at.y > 0) Emit("\r\n");
    y_ = at.y;
    Emit("\r");
    Emit(std::string(static_cast<size_t>(at.x) + 1, ' '));
    MarkDrawn(at.y);
  }
  GotoCell(at);
}

ViewerColours Converter::WantedColours() {
  auto [fg, bg] = ansi_reader::DrawnColours(rendition_, ice_colours_);
  if (bg >= 8) {
    losses_.bright_background = true;
    bg -= 8;
  }
  if (rendition_.conceal) fg = bg;
  return {fg >= 8, fg & 7, bg};
}

void Converter::SyncColours() {
  const ViewerColours want = WantedColours();
  if (want == shown_) return;
  std::string codes;
  const auto add = [&](int code) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(code);
  };
  // Only a reset takes the viewer's bold back.
  if (shown_.bright && !want.bright) {
    add(0);
    shown_ = {};
  }
  if (want.bright && !shown_.bright) add(1);
  if (want.fg != shown_.fg) add(30 + want.fg);
  if (want.bg != shown_.bg) add(40 + want.bg);
  EmitSequence(codes, 'm');
  shown_ = want;
}

ConvertResult Converter::Finish() {
  ConvertResult result;
  result.output = std::move(out_);
  auto& w = result.warnings;
  if (width_ != 0 && width_ != kColumns) {
    w.push_back("picture drawn " + std::to_string(width_) + " columns wide: lines wrap at 80");
  }
  losses_.AppendWarnings(&w);
  if (max_drawn_row_ >= kViewerPictureRows) {
    w.push_back("picture of " + std::to_string(max_drawn_row_ + 1) +
                " rows: the viewer shows the first " + std::to_string(kViewerPictureRows));
  }
  return result;
}

}  // namespace

ConvertResult ConvertAnsi(std::string_view input) {
  const ansi_reader::Source source = ansi_reader::ReadSource(input);
  Converter converter(source);
  converter.Run(source.text);
  return converter.Finish();
}

}  // namespace ansi_convert
