// The converter's cursor, erasing and colour rules (ansi_convert.cpp), read the same way
// (ansi_reader.h), on a canvas of the picture's own width and any height, without the
// viewer's limits: every glyph stays (control bytes too, which the cells draw as their
// symbols) and backgrounds may be bright.
#include "formats/ansi_convert/ansi_cells.h"

#include <algorithm>
#include <optional>

#include "formats/ansi_convert/ansi_reader.h"

namespace ansi_convert {
namespace {

constexpr int kMaxRow = 65534;  // XBin heights are 16-bit: at most 65535 rows
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kEmptyAttribute = 0x07;

// ANSI colour number to PC text colour (red and blue exchanged).
// NOLINTNEXTLINE(readability-identifier-naming): as above
constexpr uint8_t PcColour[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

struct Cell {
  int x, y;
};

// Stores the pair (a, b) over the `count` elements (an even number) from `at`: the first
// pair, then copies of what is stored, doubling, so that a long span takes a few copies.
template <typename T>
void FillPairs(T* at, size_t count, T a, T b) {
  if (count == 0) return;
  at[0] = a;
  at[1] = b;
  for (size_t done = 2; done < count; done *= 2) {
    std::copy_n(at, std::min(done, count - done), at + done);
  }
}

class Canvas {
 public:
  Canvas(int width, bool ice, bool trailing_bytes, size_t max_cells)
      : width_(width), ice_(ice), max_cells_(max_cells) {
    losses_.trailing = trailing_bytes;
  }

  void Run(std::string_view text);
  AnsiCells Finish();

 private:
  Cell Position() const { return x_ == width_ ? Cell{0, std::min(y_ + 1, kMaxRow)} : Cell{x_, y_}; }
  void RealizeWrap() {
    if (x_ != width_) return;
    x_ = 0;
    y_ = std::min(y_ + 1, kMaxRow);
  }
  void Put(int x, int y, uint8_t ch, uint8_t attr, std::pair<int32_t, int32_t> rgb);
  void PutGlyph(uint8_t ch);
  void Blank(int x1, int x2, int y);
  uint8_t Attribute();
  std::pair<int32_t, int32_t> TrueColours() const;

  void Byte(uint8_t ch);
  void ControlSequence(std::string_view params, std::string_view intermediates, char letter);

  int width_;
  bool ice_;
  size_t max_cells_;
  int x_ = 0;
  int y_ = 0;
  int rows_ = 0;  // rows drawn: the lowest written, plus one
  int furthest_ = 0;
  bool bright_ = false;
  std::vector<uint8_t> cells_;
  std::vector<int32_t> rgb_;  // as AnsiCells::true_colours, made at the first 24-bit colour
  std::optional<Cell> saved_;
  ansi_reader::Rendition rendition_;
  ansi_reader::Losses losses_;
  ansi_reader::Numbers numbers_;  // the sequence being acted on; its storage kept
  bool cut_ = false;
};

void Canvas::Put(int x, int y, uint8_t ch, uint8_t attr, std::pair<int32_t, int32_t> rgb) {
  if (y >= rows_) {
    if (static_cast<size_t>(y + 1) * static_cast<size_t>(width_) > max_cells_) {
      cut_ = true;
      return;
    }
    const size_t drawn = cells_.size();
    cells_.resize(2 * static_cast<size_t>(y + 1) * width_);
    FillPairs(cells_.data() + drawn, cells_.size() - drawn, kBlank, kEmptyAttribute);
    rows_ = y + 1;
    if (!rgb_.empty()) rgb_.resize(cells_.size(), -1);
  }
  const size_t at = 2 * (static_cast<size_t>(y) * width_ + x);
  uint8_t* cell = cells_.data() + at;
  cell[0] = ch;
  cell[1] = attr;
  if (rgb_.empty() && (rgb.first >= 0 || rgb.second >= 0)) rgb_.assign(cells_.size(), -1);
  if (!rgb_.empty()) {
    rgb_[at] = rgb.first;
    rgb_[at + 1] = rgb.second;
  }
  furthest_ = std::max(furthest_, x + 1);
  if ((attr & 0x80) != 0) bright_ = true;
}

void Canvas::PutGlyph(uint8_t ch) {
  if (x_ == width_) {
    x_ = 0;
    y_ = std::min(y_ + 1, kMaxRow);
  }
  Put(x_, y_, ch, Attribute(), TrueColours());
  ++x_;
}

void Canvas::Blank(int x1, int x2, int y) {
  if (x1 > x2) return;
  const uint8_t attr = Attribute();
  const std::pair<int32_t, int32_t> rgb = TrueColours();
  // The first blank makes the row (or finds it cut); the span is stored as Put would.
  Put(x1, y, kBlank, attr, rgb);
  if (y >= rows_) return;
  const size_t at = 2 * (static_cast<size_t>(y) * width_ + x1);
  const size_t count = 2 * static_cast<size_t>(x2 - x1 + 1);
  FillPairs(cells_.data() + at, count, kBlank, attr);
  if (!rgb_.empty()) FillPairs(rgb_.data() + at, count, rgb.first, rgb.second);
  furthest_ = std::max(furthest_, x2 + 1);
}

void Canvas::Run(std::string_view text) {
  ansi_reader::Scan(
      text, &losses_,
      [this](std::string_view params, std::string_view intermediates, char letter) {
        ControlSequence(params, intermediates, letter);
      },
      [this](uint8_t ch) { Byte(ch); });
}

void Canvas::Byte(uint8_t ch) {
  switch (ch) {
    case 0x0D:
      RealizeWrap();
      x_ = 0;
      break;
    case 0x0A:
      RealizeWrap();
      x_ = 0;
      y_ = std::min(y_ + 1, kMaxRow);
      break;
    case 0x09:
      RealizeWrap();
      x_ = std::min((x_ / 8 + 1) * 8, width_ - 1);
      break;
    default:
      PutGlyph(ch);
  }
}

void Canvas::ControlSequence(std::string_view params, std::string_view intermediates, char letter) {
  if (intermediates.empty() && (params == "?33" || params == "?33;") &&
      (letter == 'h' || letter == 'l')) {
    ice_ = letter == 'h';  // bright backgrounds instead of blinking, from here on
    return;
  }
  if (!ansi_reader::SequenceNumbers(params, intermediates, letter, &losses_, &numbers_)) return;
  const ansi_reader::Numbers& numbers = numbers_;
  const auto param = [&](size_t k) { return ansi_reader::Param(numbers, k); };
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
      x_ -= std::min(count, x_);
      break;
    case 'H':
    case 'f': {
      const uint32_t row = std::max<uint32_t>(param(0), 1);
      const uint32_t column =
          std::min<uint32_t>(std::max<uint32_t>(param(1), 1), static_cast<uint32_t>(width_));
      x_ = static_cast<int>(column) - 1;
      y_ = static_cast<int>(std::min<uint32_t>(row - 1, kMaxRow));
      break;
    }
    case 'J': {
      const uint32_t mode = param(0);
      if (mode == 2) {
        // Back to the empty canvas, the cursor home.
        std::fill(cells_.begin(), cells_.end(), kBlank);
        for (size_t k = 1; k < cells_.size(); k += 2) cells_[k] = kEmptyAttribute;
        std::fill(rgb_.begin(), rgb_.end(), -1);
        x_ = y_ = 0;
      } else if (mode <= 1) {
        RealizeWrap();
        const Cell at = Position();
        if (mode == 0) {
          Blank(at.x, width_ - 1, at.y);
          for (int row = at.y + 1; row < rows_; ++row) Blank(0, width_ - 1, row);
        } else {
          for (int row = 0; row < at.y; ++row) Blank(0, width_ - 1, row);
          Blank(0, at.x, at.y);
        }
      } else {
        losses_.Unsupported(std::to_string(mode), "", 'J');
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
        losses_.Unsupported(std::to_string(mode), "", 'K');
      }
      break;
    }
    case 's':
      saved_ = Position();
      break;
    case 'u':
      if (saved_) {
        x_ = saved_->x;
        y_ = saved_->y;
      }
      break;
    case 'm':
      // Blinking is found lost where it is drawn: ESC[?33h may still turn it into bright
      // backgrounds.
      ansi_reader::SelectGraphicRendition(numbers, false, &rendition_, &losses_);
      break;
    case 't':
      if (numbers.size() == 4 && param(0) <= 1) {
        ansi_reader::SetColourByLevels(param(0) == 1, param(1), param(2), param(3), &rendition_,
                                       &losses_);
      } else {
        losses_.Unsupported(params, intermediates, letter);
      }
      break;
    default:
      losses_.Unsupported(params, intermediates, letter);
  }
}

uint8_t Canvas::Attribute() {
  auto [fg, bg] = ansi_reader::DrawnColours(rendition_, ice_);
  if (rendition_.blink && !ice_) losses_.blink = true;
  if (rendition_.conceal) fg = bg;
  return static_cast<uint8_t>(PcColour[bg] << 4 | PcColour[fg]);
}

std::pair<int32_t, int32_t> Canvas::TrueColours() const {
  auto [fg, bg] = ansi_reader::DrawnTrueColours(rendition_);
  if (rendition_.conceal) fg = bg;
  return {fg, bg};
}

AnsiCells Canvas::Finish() {
  AnsiCells result;
  result.width = width_;
  result.height = rows_;
  result.cells = std::move(cells_);
  result.furthest_column = furthest_;
  result.bright_backgrounds = bright_;
  result.true_colours = std::move(rgb_);
  result.cut = cut_;
  auto& w = result.warnings;
  // The XBin entry of a picture with 24-bit colours gets a palette chosen for them.
  if (!result.true_colours.empty()) losses_.approximate_colour = false;
  losses_.AppendWarnings(&w);
  if (!result.true_colours.empty()) {
    w.push_back("24-bit colours shown with the 16 colours that serve the picture best");
  }
  if (cut_) w.push_back("picture cut at " + std::to_string(rows_) + " rows");
  return result;
}

}  // namespace

AnsiCells DrawAnsiCells(std::string_view input, size_t max_cells) {
  const ansi_reader::Source source = ansi_reader::ReadSource(input);
  Canvas canvas(source.width > 0 ? source.width : kViewerColumns, source.ice_colours,
                source.trailing_bytes, std::min(max_cells, kMaxCells));
  canvas.Run(source.text);
  return canvas.Finish();
}

}  // namespace ansi_convert
