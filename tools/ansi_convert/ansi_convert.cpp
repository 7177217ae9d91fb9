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
#include "ansi_convert/ansi_convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "sauce/sauce.h"

namespace ansi_convert {
namespace {

constexpr int kColumns = 80;
// Picture rows the viewer's page holds below the 25 rows of the menu screen.
constexpr int kViewerPictureRows = 200;
// Rows are tracked up to here; anything lower is far outside the viewer's page, and the
// interpreter reads positions as 16-bit values.
constexpr int kMaxRow = 65535;
constexpr uint32_t kMaxParam = 65535;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kEscape = 0x1B;
// Distinct unsupported sequences named in their warning; more are summed up by "...".
constexpr size_t kMaxNamedSequences = 8;

// Common viewers draw the control bytes as the symbols of the PC character set, the
// viewer ignores them. Each is replaced by the printable character (0x20-0xFF) whose VGA
// glyph differs from the symbol in the fewest pixels (lowest code on a tie). CR, LF, tab,
// 0x1A and ESC never reach this table as glyphs, except a lone ESC.
// NOLINTNEXTLINE(readability-identifier-naming): constant tables are named by what they map
constexpr uint8_t ControlGlyphSubstitutes[32] = {
    0x20, 0x5A, 0x30, 0xFE, 0x2B, 0xE8, 0x34, 0x2B, 0xDB, 0x7F, 0xDB, 0x64, 0x3F, 0x5B, 0x52, 0xAF,
    0xA9, 0xAA, 0x21, 0x52, 0x54, 0x87, 0x61, 0x31, 0x21, 0xAD, 0x2B, 0x2D, 0xA9, 0x2A, 0xFE, 0xFE};

struct Rgb {
  int r, g, b;
};

// The 16 colours in ANSI order, as common viewers and the viewer's palette show them.
// NOLINTNEXTLINE(readability-identifier-naming): as above
constexpr std::array<Rgb, 16> AnsiColourRgb = {{{0, 0, 0},
                                                {170, 0, 0},
                                                {0, 170, 0},
                                                {170, 85, 0},
                                                {0, 0, 170},
                                                {170, 0, 170},
                                                {0, 170, 170},
                                                {170, 170, 170},
                                                {85, 85, 85},
                                                {255, 85, 85},
                                                {85, 255, 85},
                                                {255, 255, 85},
                                                {85, 85, 255},
                                                {255, 85, 255},
                                                {85, 255, 255},
                                                {255, 255, 255}}};

int NearestColour(Rgb c) {
  int best = 0;
  int best_distance = INT32_MAX;
  for (int i = 0; i < 16; ++i) {
    const Rgb& p = AnsiColourRgb[i];
    const int distance =
        (c.r - p.r) * (c.r - p.r) + (c.g - p.g) * (c.g - p.g) + (c.b - p.b) * (c.b - p.b);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// A colour of the 256-colour palette: the 16 colours, a 6 x 6 x 6 cube, 24 greys (and
// white for numbers past the palette).
int Colour256(uint32_t n) {
  if (n < 16) return static_cast<int>(n);
  n = std::min<uint32_t>(n, 255);
  if (n < 232) {
    constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    const uint32_t i = n - 16;
    return NearestColour({kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]});
  }
  const int grey = 8 + 10 * static_cast<int>(n - 232);
  return NearestColour({grey, grey, grey});
}

int ClampLevel(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, 255)); }

// What the SAUCE record says that matters here.
struct Sauce {
  bool ice_colours = false;  // blink selects bright backgrounds
  int width = 0;             // columns, 0 when not given
};

enum Loss : size_t {
  kBlink,
  kBrightBackground,
  kApproximateColour,
  kControlGlyph,
  kMalformed,
  kTrailing,
  kLossCount
};

// The colours the viewer's interpreter has selected: its Bright flag and ANSI numbers.
struct ViewerColours {
  bool bright = false;
  int fg = 7;
  int bg = 0;
  bool operator==(const ViewerColours&) const = default;
};

// Graphic rendition as common viewers keep it.
struct Rendition {
  int fg = 7;         // 0-7, brightened by bold
  int fg_exact = -1;  // 0-15 from an extended colour, which bold leaves alone; -1: none
  int bg = 0;         // 0-15
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool conceal = false;
};

struct Cell {
  int x, y;
  bool operator==(const Cell&) const = default;
};

class Converter {
 public:
  explicit Converter(Sauce sauce) : sauce_(sauce) {}

  void Run(std::string_view text);
  void NoteTrailingBytes() { lost_[kTrailing] = true; }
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

  // ---- Sequences ----
  void ControlSequence(std::string_view params, std::string_view intermediates, char letter);
  void CursorMove(char letter, uint32_t n);
  void EraseLine(uint32_t mode);
  void EraseDisplay(uint32_t mode);
  void SelectGraphicRendition(const std::vector<std::optional<uint32_t>>& params);
  void SetColourByLevels(bool foreground, uint32_t r, uint32_t g, uint32_t b);
  void SyncColours();
  ViewerColours WantedColours();
  void Unsupported(std::string_view params, std::string_view intermediates, char letter);

  Sauce sauce_;
  std::string out_;
  int x_ = 0;
  int y_ = 0;
  int max_drawn_row_ = -1;
  std::optional<Cell> saved_;
  Rendition rendition_;
  ViewerColours shown_;
  std::array<bool, kLossCount> lost_ = {};
  std::set<uint32_t> dropped_renditions_;
  std::vector<std::string> dropped_sequences_;
};

void Converter::Run(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t ch = byte(i);
    if (ch == kEscape && i + 1 < text.size() && byte(i + 1) == '[') {
      // ESC [ parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F), final byte.
      size_t j = i + 2;
      const size_t params_start = j;
      while (j < text.size() && byte(j) >= 0x30 && byte(j) <= 0x3F) ++j;
      const size_t intermediates_start = j;
      while (j < text.size() && byte(j) >= 0x20 && byte(j) <= 0x2F) ++j;
      if (j < text.size() && byte(j) >= 0x40 && byte(j) <= 0x7E) {
        ControlSequence(text.substr(params_start, intermediates_start - params_start),
                        text.substr(intermediates_start, j - intermediates_start),
                        static_cast<char>(text[j]));
        i = j + 1;
      } else {
        // Broken off by a byte that cannot be part of it, or by the end: dropped, and
        // the byte that broke it is read as text.
        lost_[kMalformed] = true;
        i = j;
      }
      continue;
    }
    ++i;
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
          if (ch != 0x00) lost_[kControlGlyph] = true;  // glyph 0 is blank, like a space
          PutGlyph(ControlGlyphSubstitutes[ch]);
        } else {
          PutGlyph(ch);
        }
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
  // Private forms (ESC[?7h, ESC[=1h) and intermediates mean nothing here.
  if (!intermediates.empty() ||
      (!params.empty() && params.front() >= 0x3C && params.front() <= 0x3F)) {
    Unsupported(params, intermediates, letter);
    return;
  }
  // Numbers separated by ";" (":" too, as some writers separate colour parts); an empty
  // one is missing.
  std::vector<std::optional<uint32_t>> numbers;
  std::optional<uint32_t> current;
  bool any = false;
  for (const char c : params) {
    if (c >= '0' && c <= '9') {
      current =
          std::min<uint32_t>(current.value_or(0) * 10 + static_cast<uint32_t>(c - '0'), kMaxParam);
    } else if (c == ';' || c == ':') {
      numbers.push_back(current);
      current.reset();
    } else {
      Unsupported(params, intermediates, letter);
      return;
    }
    any = true;
  }
  if (any) numbers.push_back(current);
  const auto param = [&](size_t k) -> uint32_t {
    return k < numbers.size() ? numbers[k].value_or(0) : 0;
  };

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
      SelectGraphicRendition(numbers);
      break;
    case 't':
      // ESC[0;r;g;bt background, ESC[1;r;g;bt foreground: the 24-bit form some art
      // editors write.
      if (numbers.size() == 4 && param(0) <= 1) {
        SetColourByLevels(param(0) == 1, param(1), param(2), param(3));
        SyncColours();
      } else {
        Unsupported(params, intermediates, letter);
      }
      break;
    default:
      Unsupported(params, intermediates, letter);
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
      Unsupported(std::to_string(mode), "", 'K');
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
    Unsupported(std::to_string(mode), "", 'J');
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

void Converter::SelectGraphicRendition(const std::vector<std::optional<uint32_t>>& params) {
  Rendition& r = rendition_;
  // ESC[m is ESC[0m.
  const std::vector<std::optional<uint32_t>> reset = {0u};
  const auto& list = params.empty() ? reset : params;
  for (size_t k = 0; k < list.size(); ++k) {
    const uint32_t v = list[k].value_or(0);
    if (v == 0) {
      r = Rendition{};
    } else if (v == 1) {
      r.bold = true;
    } else if (v == 22) {
      r.bold = false;
    } else if (v == 5 || v == 6) {
      r.blink = true;
      if (!sauce_.ice_colours) lost_[kBlink] = true;
    } else if (v == 25) {
      r.blink = false;
    } else if (v == 7 || v == 27) {
      r.reverse = v == 7;
    } else if (v == 8 || v == 28) {
      r.conceal = v == 8;
    } else if ((v >= 30 && v <= 37) || v == 39) {
      r.fg = v == 39 ? 7 : static_cast<int>(v - 30);
      r.fg_exact = -1;
    } else if ((v >= 40 && v <= 47) || v == 49) {
      r.bg = v == 49 ? 0 : static_cast<int>(v - 40);
    } else if (v >= 90 && v <= 97) {
      r.fg_exact = static_cast<int>(v - 90 + 8);
    } else if (v >= 100 && v <= 107) {
      r.bg = static_cast<int>(v - 100 + 8);
    } else if ((v == 38 || v == 48) && k + 2 < list.size() && list[k + 1] == 5u) {
      const int colour = Colour256(list[k + 2].value_or(0));
      if (list[k + 2].value_or(0) >= 16) lost_[kApproximateColour] = true;
      if (v == 38) {
        r.fg_exact = colour;
      } else {
        r.bg = colour;
      }
      k += 2;
    } else if ((v == 38 || v == 48) && k + 4 < list.size() && list[k + 1] == 2u) {
      SetColourByLevels(v == 38, list[k + 2].value_or(0), list[k + 3].value_or(0),
                        list[k + 4].value_or(0));
      k += 4;
    } else if (v == 38 || v == 48) {
      // An extended colour without its parts: the rest of the list cannot be read.
      dropped_renditions_.insert(v);
      break;
    } else {
      dropped_renditions_.insert(v);
    }
  }
  SyncColours();
}

void Converter::SetColourByLevels(bool foreground, uint32_t r, uint32_t g, uint32_t b) {
  const Rgb rgb = {ClampLevel(r), ClampLevel(g), ClampLevel(b)};
  const int colour = NearestColour(rgb);
  const Rgb& exact = AnsiColourRgb[colour];
  if (exact.r != rgb.r || exact.g != rgb.g || exact.b != rgb.b) lost_[kApproximateColour] = true;
  if (foreground) {
    rendition_.fg_exact = colour;
  } else {
    rendition_.bg = colour;
  }
}

ViewerColours Converter::WantedColours() {
  const Rendition& r = rendition_;
  int fg = r.fg_exact >= 0 ? r.fg_exact : r.fg + (r.bold ? 8 : 0);
  int bg = r.bg;
  if (sauce_.ice_colours && r.blink && bg < 8) bg += 8;
  if (r.reverse) std::swap(fg, bg);
  if (bg >= 8) {
    lost_[kBrightBackground] = true;
    bg -= 8;
  }
  if (r.conceal) fg = bg;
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

void Converter::Unsupported(std::string_view params, std::string_view intermediates, char letter) {
  std::string text = "ESC[";
  text += params;
  text += intermediates;
  text += letter;
  if (std::find(dropped_sequences_.begin(), dropped_sequences_.end(), text) ==
      dropped_sequences_.end()) {
    dropped_sequences_.push_back(text);
  }
}

ConvertResult Converter::Finish() {
  ConvertResult result;
  result.output = std::move(out_);
  auto& w = result.warnings;
  if (sauce_.width != 0 && sauce_.width != kColumns) {
    w.push_back("picture drawn " + std::to_string(sauce_.width) +
                " columns wide: lines wrap at 80");
  }
  if (lost_[kBlink]) w.push_back("blinking dropped: the text stays steady");
  if (lost_[kBrightBackground])
    w.push_back("bright backgrounds dropped: shown in their dark colours");
  if (lost_[kApproximateColour]) {
    w.push_back("24-bit and 256-colour colours shown as the nearest of the 16 colours");
  }
  if (lost_[kControlGlyph]) {
    w.push_back("control characters drawn as symbols replaced by the nearest printable characters");
  }
  if (!dropped_renditions_.empty()) {
    std::string list;
    for (const uint32_t v : dropped_renditions_) {
      if (!list.empty()) list += ", ";
      list += std::to_string(v);
    }
    w.push_back("graphic renditions dropped: " + list);
  }
  if (!dropped_sequences_.empty()) {
    std::string list;
    for (size_t k = 0; k < dropped_sequences_.size() && k < kMaxNamedSequences; ++k) {
      if (k > 0) list += ", ";
      list += dropped_sequences_[k];
    }
    if (dropped_sequences_.size() > kMaxNamedSequences) list += ", ...";
    w.push_back("unsupported sequences dropped: " + list);
  }
  if (lost_[kMalformed]) w.push_back("malformed escape sequences dropped");
  if (lost_[kTrailing]) w.push_back("bytes after the end-of-file mark (0x1A) dropped");
  if (max_drawn_row_ >= kViewerPictureRows) {
    w.push_back("picture of " + std::to_string(max_drawn_row_ + 1) +
                " rows: the viewer shows the first " + std::to_string(kViewerPictureRows));
  }
  return result;
}

// The picture without its SAUCE metadata, and what the record says that matters here: for a
// character picture (data type 1), its width (TInfo1) and iCE colours (flag bit 0).
std::string_view StripSauce(std::string_view input, Sauce* sauce) {
  const auto found =
      sauce::ReadSauce(std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
  if (!found) return input;
  if (found->record.data_type == 1) {
    sauce->width = found->record.tinfo[0];
    sauce->ice_colours = (found->record.flags & 1) != 0;
  }
  return input.substr(0, found->content_size);
}

}  // namespace

ConvertResult ConvertAnsi(std::string_view input) {
  Sauce sauce;
  std::string_view body = StripSauce(input, &sauce);
  Converter converter(sauce);
  // Common viewers end the text at the first 0x1A.
  const size_t end = body.find(static_cast<char>(kEndOfFile));
  if (end != std::string_view::npos) {
    const std::string_view tail = body.substr(end);
    if (tail.find_first_not_of(std::string_view("\x1A\0", 2)) != std::string_view::npos) {
      converter.NoteTrailingBytes();
    }
    body = body.substr(0, end);
  }
  converter.Run(body);
  return converter.Finish();
}

}  // namespace ansi_convert
