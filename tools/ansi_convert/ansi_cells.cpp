// The cursor, erasing and colour rules are those of the converter in ansi_convert.cpp, on
// a canvas of the picture's own width and any height, without the viewer's limits: every
// glyph stays (control bytes too, which the cells draw as their symbols) and backgrounds
// may be bright.
#include "ansi_convert/ansi_cells.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>

#include "sauce/sauce.h"

namespace ansi_convert {
namespace {

constexpr int kMaxRow = 65534;  // XBin heights are 16-bit: at most 65535 rows
// Cells the canvas holds at most (256 MiB); rows beyond are cut with a warning.
constexpr size_t kMaxCells = size_t{128} * 1024 * 1024;
// Parameters are held to this after each digit, so the next step is at most 65535 * 10 + 9 and
// can't overflow 32 bits.
constexpr uint32_t kMaxParam = 65535;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBlank = 0x20;
// Background 0 and foreground 7, the same byte Attribute() gives for a fresh Rendition.
constexpr uint8_t kEmptyAttribute = 0x07;
constexpr size_t kMaxNamedSequences = 8;

struct Rgb {
  int r, g, b;
};

// The 16 colours in ANSI order.
// NOLINTNEXTLINE(readability-identifier-naming): constant tables are named by what they map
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
// ANSI colour number to PC text colour (red and blue exchanged).
// NOLINTNEXTLINE(readability-identifier-naming): as above
constexpr uint8_t PcColour[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Least squared distance over the 16 colours. An exact match returns itself, and the strict
// comparison gives a tie to the lower number.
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

// Maps a 256-colour number to one of the 16 ANSI colours: 0 to 15 stand for themselves, 16 to 231
// are a 6x6x6 cube, 232 to 255 a grey ramp. Larger numbers count as 255.
int Colour256(uint32_t n) {
  if (n < 16) return static_cast<int>(n);
  n = std::min<uint32_t>(n, 255);
  if (n < 232) {
    constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    // For 208, i is 192, giving levels 5, 2 and 0, or {255, 135, 0}. Colours 3 and 9 are equally
    // far from that, at 9725, and the lower one, 3, wins.
    const uint32_t i = n - 16;
    return NearestColour({kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]});
  }
  // The ramp runs from 8 to 238 in steps of 10. Number 244 is grey 128, closer to 170 than to 85,
  // so it becomes colour 7.
  const int grey = 8 + 10 * static_cast<int>(n - 232);
  return NearestColour({grey, grey, grey});
}

// The defaults are the state after a reset. fg and fg_exact are kept apart because bold brightens
// fg alone; while fg_exact is set it takes precedence and bold has no effect on the colour.
struct Rendition {
  int fg = 7;         // 0-7, brightened by bold
  int fg_exact = -1;  // 0-15 from an extended colour; -1: none
  int bg = 0;         // 0-15
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool conceal = false;
};

struct Cell {
  int x, y;
};

// Run interprets the text and draws through Put, which adds rows as they are needed; Finish then
// moves the cells out, so it must be the last call. Between steps x_ lies in 0 to width_ and y_ in
// 0 to kMaxRow. x_ == width_ means that the last column was just filled and the wrap is still
// pending.
class Canvas {
 public:
  Canvas(int width, bool ice) : width_(width), ice_(ice) {}

  void Run(std::string_view text);
  void NoteTrailingBytes() { trailing_ = true; }
  AnsiCells Finish();

 private:
  // Where the next glyph would go, without moving the cursor: at width 80, x_ = 80 and y_ = 3 give
  // column 0 of row 4.
  Cell Position() const { return x_ == width_ ? Cell{0, std::min(y_ + 1, kMaxRow)} : Cell{x_, y_}; }
  // Carries out a pending wrap. Steps that start from the current column call it first, since x_
  // == width_ is not a cell of this row.
  void RealizeWrap() {
    if (x_ != width_) return;
    x_ = 0;
    y_ = std::min(y_ + 1, kMaxRow);
  }
  void Put(int x, int y, uint8_t ch, uint8_t attr);
  void PutGlyph(uint8_t ch);
  void Blank(int x1, int x2, int y);
  uint8_t Attribute();

  void ControlSequence(std::string_view params, std::string_view intermediates, char letter);
  void SelectGraphicRendition(const std::vector<std::optional<uint32_t>>& params);
  void SetColourByLevels(bool foreground, uint32_t r, uint32_t g, uint32_t b);
  void Unsupported(std::string_view params, std::string_view intermediates, char letter);

  int width_;
  // Starts from the caller's value and can change in mid-text. Attributes are computed as cells
  // are drawn, so a switch leaves earlier cells alone.
  bool ice_;
  int x_ = 0;
  int y_ = 0;
  int rows_ = 0;  // rows drawn: the lowest written, plus one
  // One past the rightmost column written, with erased blanks counting as written.
  int furthest_ = 0;
  // Set once a cell is written with a bright background, and it stays set even if that cell is
  // later overwritten.
  bool bright_ = false;
  // Row by row, two bytes a cell, character then attribute: 2 * width_ * rows_ bytes in all.
  std::vector<uint8_t> cells_;
  std::optional<Cell> saved_;
  Rendition rendition_;
  bool blink_lost_ = false, approximate_ = false, malformed_ = false, trailing_ = false,
       cut_ = false;
  // A set, so the warning lists each number once and in ascending order, however often it occurs.
  std::set<uint32_t> dropped_renditions_;
  std::vector<std::string> dropped_sequences_;
};

// The one place where cells are written singly and rows are added. Rows skipped by cursor moves
// are filled with blanks in the default attribute, not the current one.
void Canvas::Put(int x, int y, uint8_t ch, uint8_t attr) {
  if (y >= rows_) {
    // Widened before multiplying so that the product can't overflow int. With at most 65535 rows,
    // the limit matters only for widths above 2048. A write past it is dropped, but later writes
    // to rows already held still land.
    if (static_cast<size_t>(y + 1) * static_cast<size_t>(width_) > kMaxCells) {
      cut_ = true;
      return;
    }
    for (int row = rows_; row <= y; ++row) {
      for (int i = 0; i < width_; ++i) {
        cells_.push_back(kBlank);
        cells_.push_back(kEmptyAttribute);
      }
    }
    rows_ = y + 1;
  }
  // Taken after the growth above, because push_back may move the storage. At width 80, column 5 of
  // row 2 is at byte 2 * (2 * 80 + 5) = 330.
  uint8_t* cell = cells_.data() + 2 * (static_cast<size_t>(y) * width_ + x);
  cell[0] = ch;
  cell[1] = attr;
  furthest_ = std::max(furthest_, x + 1);
  if ((attr & 0x80) != 0) bright_ = true;
}

// Wraps before drawing, not after, so a glyph in the last column leaves x_ at width_ and the row
// below is entered when something needs it.
void Canvas::PutGlyph(uint8_t ch) {
  if (x_ == width_) {
    x_ = 0;
    y_ = std::min(y_ + 1, kMaxRow);
  }
  Put(x_, y_, ch, Attribute());
  ++x_;
}

// Both ends are included. Blanks take the current attribute, so erasing paints the current
// background, and since it goes through Put, erasing below the drawn rows makes the picture
// taller.
void Canvas::Blank(int x1, int x2, int y) {
  const uint8_t attr = Attribute();
  for (int x = x1; x <= x2; ++x) Put(x, y, kBlank, attr);
}

void Canvas::Run(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t ch = byte(i);
    // An ESC without a '[' after it, or at the very end of the text, falls through and is drawn as
    // a glyph.
    if (ch == kEscape && i + 1 < text.size() && byte(i + 1) == '[') {
      size_t j = i + 2;
      const size_t params_start = j;
      while (j < text.size() && byte(j) >= 0x30 && byte(j) <= 0x3F) ++j;
      const size_t intermediates_start = j;
      while (j < text.size() && byte(j) >= 0x20 && byte(j) <= 0x2F) ++j;
      // A sequence is parameter bytes, then intermediate bytes, then one final byte: ESC[1;33m
      // splits into "1;33", nothing and 'm'.
      if (j < text.size() && byte(j) >= 0x40 && byte(j) <= 0x7E) {
        ControlSequence(text.substr(params_start, intermediates_start - params_start),
                        text.substr(intermediates_start, j - intermediates_start),
                        static_cast<char>(text[j]));
        i = j + 1;
      } else {
        malformed_ = true;
        // The byte that broke the sequence isn't consumed, so a line end or a new ESC there still
        // takes effect. j is at least i + 2, so the loop moves on.
        i = j;
      }
      continue;
    }
    ++i;
    switch (ch) {
      case 0x0D:
        RealizeWrap();
        x_ = 0;
        break;
      case 0x0A:
        // A line feed also returns to column 0. After a full row 0, the CR of a CR LF pair carries
        // out the wrap to row 1 and the LF moves on to row 2, leaving row 1 empty.
        RealizeWrap();
        x_ = 0;
        y_ = std::min(y_ + 1, kMaxRow);
        break;
      case 0x09:
        RealizeWrap();
        // Moves to the next multiple of 8 without drawing: column 5 goes to 8, 8 goes to 16. At
        // width 80, column 78 stops at 79.
        x_ = std::min((x_ / 8 + 1) * 8, width_ - 1);
        break;
      default:
        PutGlyph(ch);
    }
  }
}

void Canvas::ControlSequence(std::string_view params, std::string_view intermediates, char letter) {
  // Must come before the test for private markers below, which would report this sequence as
  // unsupported because of its '?'.
  if (intermediates.empty() && (params == "?33" || params == "?33;") &&
      (letter == 'h' || letter == 'l')) {
    ice_ = letter == 'h';  // bright backgrounds instead of blinking, from here on
    return;
  }
  if (!intermediates.empty() ||
      (!params.empty() && params.front() >= 0x3C && params.front() <= 0x3F)) {
    Unsupported(params, intermediates, letter);
    return;
  }
  // An omitted parameter is kept as an empty optional, apart from a written 0: ";5" gives {none,
  // 5}. No parameter text at all gives an empty list, thanks to the flag any.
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
  // Omitted and 0 both move by one. The upper limit keeps the sums with x_ and y_ below well
  // inside int.
  const int count = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(param(0), 1), kMaxRow));

  switch (letter) {
    case 'A':
      RealizeWrap();
      y_ -= std::min(count, y_);
      break;
    case 'B':
      RealizeWrap();
      y_ = std::min(y_ + count, kMaxRow);
      break;
    case 'C':
      RealizeWrap();
      x_ = std::min(x_ + count, width_ - 1);
      break;
    case 'D':
      RealizeWrap();
      // With a wrap pending, the cursor has already gone to column 0 of the next row, so moving
      // left from there does nothing.
      x_ -= std::min(count, x_);
      break;
    case 'H':
    case 'f': {
      // Positions count from 1, and omitted or 0 means 1. At width 80, ESC[5;200H gives y_ = 4 and
      // x_ = 79. Both coordinates are replaced, so a pending wrap simply lapses.
      const uint32_t row = std::max<uint32_t>(param(0), 1);
      const uint32_t column =
          std::min<uint32_t>(std::max<uint32_t>(param(1), 1), static_cast<uint32_t>(width_));
      x_ = static_cast<int>(column) - 1;
      y_ = static_cast<int>(std::min<uint32_t>(row - 1, kMaxRow));
      break;
    }
    case 'J': {
      const uint32_t mode = param(0);
      // Unlike the other erasures, this one uses the default attribute, not the current one. The
      // rows stay, so the picture's height doesn't shrink.
      if (mode == 2) {
        // Back to the empty canvas, the cursor home.
        std::fill(cells_.begin(), cells_.end(), kBlank);
        // The fill above put 0x20 into the attribute bytes as well; this sets every second byte
        // back to the attribute.
        for (size_t k = 1; k < cells_.size(); k += 2) cells_[k] = kEmptyAttribute;
        x_ = y_ = 0;
      } else if (mode <= 1) {
        RealizeWrap();
        const Cell at = Position();
        // Mode 0 erases from the cursor to the end of the drawn rows, mode 1 from the top through
        // the cursor's own cell. The cursor stays where it is.
        if (mode == 0) {
          Blank(at.x, width_ - 1, at.y);
          for (int row = at.y + 1; row < rows_; ++row) Blank(0, width_ - 1, row);
        } else {
          for (int row = 0; row < at.y; ++row) Blank(0, width_ - 1, row);
          Blank(0, at.x, at.y);
        }
      } else {
        Unsupported(std::to_string(mode), "", 'J');
      }
      break;
    }
    case 'K': {
      RealizeWrap();
      const uint32_t mode = param(0);
      if (mode == 0) {
        Blank(x_, width_ - 1, y_);
      } else if (mode == 1) {
        Blank(0, x_, y_);
      } else if (mode == 2) {
        Blank(0, width_ - 1, y_);
      } else {
        Unsupported(std::to_string(mode), "", 'K');
      }
      break;
    }
    case 's':
      // Saves the cell after a pending wrap without carrying the wrap out, so restoring it gives a
      // real column.
      saved_ = Position();
      break;
    case 'u':
      // Ignored until a position has been saved. The saved position is kept, so it can be restored
      // repeatedly.
      if (saved_) {
        x_ = saved_->x;
        y_ = saved_->y;
      }
      break;
    case 'm':
      SelectGraphicRendition(numbers);
      break;
    case 't':
      // Exactly four numbers: 0 for background or 1 for foreground, then red, green and blue.
      if (numbers.size() == 4 && param(0) <= 1) {
        SetColourByLevels(param(0) == 1, param(1), param(2), param(3));
      } else {
        Unsupported(params, intermediates, letter);
      }
      break;
    default:
      Unsupported(params, intermediates, letter);
  }
}

void Canvas::SelectGraphicRendition(const std::vector<std::optional<uint32_t>>& params) {
  Rendition& r = rendition_;
  const std::vector<std::optional<uint32_t>> reset = {0u};
  // ESC[m has no parameters and means a reset, the same as ESC[0m.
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
    } else if (v == 25) {
      r.blink = false;
    } else if (v == 7 || v == 27) {
      r.reverse = v == 7;
    } else if (v == 8 || v == 28) {
      r.conceal = v == 8;
    } else if ((v >= 30 && v <= 37) || v == 39) {
      r.fg = v == 39 ? 7 : static_cast<int>(v - 30);
      // Clearing the exact colour lets the plain one show again, and bold brighten it.
      r.fg_exact = -1;
    } else if ((v >= 40 && v <= 47) || v == 49) {
      r.bg = v == 49 ? 0 : static_cast<int>(v - 40);
    } else if (v >= 90 && v <= 97) {
      r.fg_exact = static_cast<int>(v - 90 + 8);
    } else if (v >= 100 && v <= 107) {
      r.bg = static_cast<int>(v - 100 + 8);
    } else if ((v == 38 || v == 48) && k + 2 < list.size() && list[k + 1] == 5u) {
      const int colour = Colour256(list[k + 2].value_or(0));
      // Numbers from 16 up raise the warning even where the cube happens to hit one of the 16
      // colours exactly, such as 16 itself, which is black.
      if (list[k + 2].value_or(0) >= 16) approximate_ = true;
      (v == 38 ? r.fg_exact : r.bg) = colour;
      k += 2;
    } else if ((v == 38 || v == 48) && k + 4 < list.size() && list[k + 1] == 2u) {
      SetColourByLevels(v == 38, list[k + 2].value_or(0), list[k + 3].value_or(0),
                        list[k + 4].value_or(0));
      k += 4;
    } else if (v == 38 || v == 48) {
      dropped_renditions_.insert(v);
      // With an incomplete or unknown colour form it isn't clear how many of the following numbers
      // belong to it, so the rest of the sequence is ignored rather than read as renditions.
      break;
    } else {
      dropped_renditions_.insert(v);
    }
  }
}

void Canvas::SetColourByLevels(bool foreground, uint32_t r, uint32_t g, uint32_t b) {
  const Rgb rgb = {static_cast<int>(std::min<uint32_t>(r, 255)),
                   static_cast<int>(std::min<uint32_t>(g, 255)),
                   static_cast<int>(std::min<uint32_t>(b, 255))};
  const int colour = NearestColour(rgb);
  const Rgb& exact = AnsiColourRgb[colour];
  // Warns only when the colour really changes: 170, 85, 0 is colour 3 exactly and stays silent.
  if (exact.r != rgb.r || exact.g != rgb.g || exact.b != rgb.b) approximate_ = true;
  (foreground ? rendition_.fg_exact : rendition_.bg) = colour;
}

// Builds the PC attribute byte, background in the high four bits. Bold with red text on blue is fg
// 1 + 8 = 9 and bg 4, which PcColour turns into 12 and 1: 0x1C.
uint8_t Canvas::Attribute() {
  const Rendition& r = rendition_;
  int fg = r.fg_exact >= 0 ? r.fg_exact : r.fg + (r.bold ? 8 : 0);
  int bg = r.bg;
  if (r.blink) {
    if (ice_) {
      bg |= 8;
    } else {
      blink_lost_ = true;
    }
  }
  // The order matters: brightening comes first so that it travels with its colour through the
  // swap, and concealing comes last so that the text takes the background really shown.
  if (r.reverse) std::swap(fg, bg);
  if (r.conceal) fg = bg;
  return static_cast<uint8_t>(PcColour[bg] << 4 | PcColour[fg]);
}

// Records a sequence once, in order of first appearance. The parser admits only bytes 0x20 to 0x7E
// here, so the text is printable in a warning.
void Canvas::Unsupported(std::string_view params, std::string_view intermediates, char letter) {
  std::string text = "ESC[";
  text += params;
  text += intermediates;
  text += letter;
  if (std::find(dropped_sequences_.begin(), dropped_sequences_.end(), text) ==
      dropped_sequences_.end()) {
    dropped_sequences_.push_back(text);
  }
}

AnsiCells Canvas::Finish() {
  AnsiCells result;
  result.width = width_;
  result.height = rows_;
  // Leaves the canvas without its cells. If nothing was drawn, the height is 0 and there are no
  // cells.
  result.cells = std::move(cells_);
  result.furthest_column = furthest_;
  result.bright_backgrounds = bright_;
  auto& w = result.warnings;
  if (blink_lost_) w.push_back("blinking dropped: the text stays steady");
  if (approximate_) {
    w.push_back("24-bit and 256-colour colours shown as the nearest of the 16 colours");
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
  if (malformed_) w.push_back("malformed escape sequences dropped");
  if (trailing_) w.push_back("bytes after the end-of-file mark (0x1A) dropped");
  if (cut_) w.push_back("picture cut at " + std::to_string(rows_) + " rows");
  return result;
}

}  // namespace

AnsiCells DrawAnsiCells(std::string_view input) {
  // A character picture's SAUCE record (data type 1) gives its width (TInfo1) and iCE
  // colours (flag bit 0).
  int width = kViewerColumns;
  bool ice = false;
  std::string_view body = input;
  if (const auto found = sauce::ReadSauce(
          std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()))) {
    // The fields are read for data type 1 alone, and a width of 0 keeps the default. The record
    // itself is cut off below for every data type, so it isn't drawn as text.
    if (found->record.data_type == 1) {
      if (found->record.tinfo[0] > 0) width = found->record.tinfo[0];
      ice = (found->record.flags & 1) != 0;
    }
    body = input.substr(0, found->content_size);
  }
  Canvas canvas(width, ice);
  const size_t end = body.find(static_cast<char>(kEndOfFile));
  if (end != std::string_view::npos) {
    const std::string_view tail = body.substr(end);
    // More end marks and zero bytes are taken as padding and raise no warning. The length 2 is
    // spelled out because the zero byte would otherwise end the string.
    if (tail.find_first_not_of(std::string_view("\x1A\0", 2)) != std::string_view::npos) {
      canvas.NoteTrailingBytes();
    }
    body = body.substr(0, end);
  }
  canvas.Run(body);
  return canvas.Finish();
}

}  // namespace ansi_convert
