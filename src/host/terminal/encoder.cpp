// Frames to terminal bytes. A cell's look is its glyph with the colours that show in it,
// quantised to the terminal's depth; the encoder writes the cells whose look differs from
// the previous frame's, with the fewest cursor moves and colour changes it can see.
#include <algorithm>
#include <cstdint>

#include "formats/cp437/cp437.h"
#include "host/terminal/terminal.h"
#include "host/textmode/textmode.h"

namespace terminal {

namespace {

using machine::Frame;
using machine::kFrameColumns;
using machine::kMaxFrameRows;
using textmode::Rgb8;

// The 16 text colours of the VGA's default palette, as 8-bit RGB.
constexpr Rgb8 kVgaColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// VGA colour order (blue = 1, red = 4) to the ANSI order of SGR 30-37 (red = 1, blue = 4).
constexpr int kAnsiOfVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The levels of the 256-colour cube's six steps.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int DistanceSquared(Rgb8 a, int r, int g, int b) {
  return (a.r - r) * (a.r - r) + (a.g - g) * (a.g - g) + (a.b - b) * (a.b - b);
}

int NearestCubeStep(int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; }

// A colour as the terminal is told it: 0xRRGGBB, a 256-colour index or a VGA colour number.
uint32_t ColourCode(Rgb8 c, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::k24Bit:
      return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    case ColourDepth::k256: {
      const int r = NearestCubeStep(c.r), g = NearestCubeStep(c.g), b = NearestCubeStep(c.b);
      const int cube_distance = DistanceSquared(c, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
      const int average = (c.r + c.g + c.b) / 3;
      const int grey = average > 238 ? 23 : average < 8 ? 0 : (average - 3) / 10;
      const int grey_level = 8 + 10 * grey;
      if (DistanceSquared(c, grey_level, grey_level, grey_level) < cube_distance) {
        return static_cast<uint32_t>(232 + grey);
      }
      return static_cast<uint32_t>(16 + 36 * r + 6 * g + b);
    }
    case ColourDepth::k16: {
      uint32_t best = 0;
      int best_distance = INT32_MAX;
      for (uint32_t i = 0; i < 16; ++i) {
        const int d = DistanceSquared(c, kVgaColours[i].r, kVgaColours[i].g, kVgaColours[i].b);
        if (d < best_distance) best = i, best_distance = d;
      }
      return best;
    }
  }
  return 0;
}

constexpr bool IsBlankGlyph(uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; }
constexpr uint8_t kFullBlock = 0xDB;

// What a cell shows: its glyph and the colours that are visible in it (a blank shows no
// foreground, a full block no background: both are set equal so that they compare alike).
struct Look {
  uint8_t glyph;
  uint32_t fg;
  uint32_t bg;
  bool operator==(const Look&) const = default;
};

struct Looks {
  std::array<Look, kFrameColumns * kMaxFrameRows> cells;
};

void ComputeLooks(const Frame& frame, ColourDepth depth, Looks* looks) {
  std::array<uint32_t, 16> codes;
  for (int i = 0; i < 16; ++i) {
    codes[i] = ColourCode(frame.blanked ? Rgb8{} : textmode::ScaleColour(frame.colours[i]), depth);
  }
  if (frame.blanked) {
    looks->cells.fill(Look{0x20, codes[0], codes[0]});
    return;
  }
  const uint8_t background_mask = frame.blink_enabled ? 0x07 : 0x0F;
  for (int i = 0; i < kFrameColumns * frame.rows; ++i) {
    uint8_t ch = frame.cells[2 * i];
    const uint8_t attr = frame.cells[2 * i + 1];
    Look look{ch, codes[attr & 0x0F], codes[(attr >> 4) & background_mask]};
    if (frame.blink_enabled && (attr & 0x80) && !frame.blink_visible) look.glyph = ch = 0x20;
    if (IsBlankGlyph(ch)) look.fg = look.bg;
    if (ch == kFullBlock) look.bg = look.fg;
    looks->cells[i] = look;
  }
}

// The frame's rows the terminal shows.
int RowsDrawn(const Frame& frame, const EncodeOptions& options) {
  return std::min(frame.rows, options.rows);
}

bool CursorDrawn(const Frame& frame, const EncodeOptions& options) {
  return frame.CursorShown() && !frame.blanked && frame.cursor_y < RowsDrawn(frame, options);
}

// DECSCUSR: a steady block for a cursor that starts in the upper half of its cell's scan
// lines, else a steady underline.
int CursorStyle(const Frame& frame) { return frame.cursor_start < frame.cell_lines / 2 ? 2 : 4; }

class Output {
 public:
  explicit Output(ColourDepth depth) : depth_(depth) { bytes_.reserve(4096); }

  std::string Take() { return std::move(bytes_); }
  bool Empty() const { return bytes_.empty(); }
  void Raw(std::string_view text) { bytes_.append(text); }

  void Number(uint32_t value) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (n) bytes_.push_back(digits[--n]);
  }

  // Moves the terminal cursor to (column, row), terminal cells from 0.
  void MoveTo(int column, int row) {
    if (row == row_ && column == column_) return;
    if (row == row_ && column_ >= 0 && column > column_) {
      bytes_.append("\x1b[");
      if (column - column_ > 1) Number(static_cast<uint32_t>(column - column_));
      bytes_.push_back('C');
    } else {
      bytes_.append("\x1b[");
      Number(static_cast<uint32_t>(row + 1));
      bytes_.push_back(';');
      Number(static_cast<uint32_t>(column + 1));
      bytes_.push_back('H');
    }
    row_ = row;
    column_ = column;
  }

  // Writes one cell's look at the cursor, which moves one column right.
  void Cell(const Look& look, bool last_column) {
    const bool need_fg = !IsBlankGlyph(look.glyph) && look.fg != fg_;
    const bool need_bg = look.glyph != kFullBlock && look.bg != bg_;
    if (need_fg || need_bg) {
      bytes_.append("\x1b[");
      if (need_fg) Colour(look.fg, false);
      if (need_fg && need_bg) bytes_.push_back(';');
      if (need_bg) Colour(look.bg, true);
      bytes_.push_back('m');
      if (need_fg) fg_ = look.fg;
      if (need_bg) bg_ = look.bg;
    }
    bytes_.append(textmode::Cp437Utf8Table()[look.glyph]);
    // Without autowrap the cursor stays on a terminal's last column; past the frame's last
    // column it is not known whether that is where it stands.
    column_ = last_column ? -1 : column_ + 1;
  }

  void ForgetPosition() { row_ = column_ = -1; }

 private:
  static constexpr uint32_t kUnknown = UINT32_MAX;

  void Colour(uint32_t code, bool background) {
    switch (depth_) {
      case ColourDepth::k24Bit:
        bytes_.append(background ? "48;2;" : "38;2;");
        Number(code >> 16);
        bytes_.push_back(';');
        Number((code >> 8) & 0xFF);
        bytes_.push_back(';');
        Number(code & 0xFF);
        break;
      case ColourDepth::k256:
        bytes_.append(background ? "48;5;" : "38;5;");
        Number(code);
        break;
      case ColourDepth::k16:
        Number(static_cast<uint32_t>((code & 8 ? (background ? 100 : 90) : (background ? 40 : 30)) +
                                     kAnsiOfVga[code & 7]));
        break;
    }
  }

  ColourDepth depth_;
  std::string bytes_;
  int row_ = -1, column_ = -1;
  uint32_t fg_ = kUnknown, bg_ = kUnknown;
};

bool SameScreen(const Frame& a, const Frame& b, const EncodeOptions& options) {
  return a.rows == b.rows && a.cells == b.cells && a.colours == b.colours &&
         a.blink_enabled == b.blink_enabled && a.blink_visible == b.blink_visible &&
         a.blanked == b.blanked && CursorDrawn(a, options) == CursorDrawn(b, options) &&
         a.cursor_x == b.cursor_x && a.cursor_y == b.cursor_y && a.cursor_start == b.cursor_start;
}

}  // namespace

std::string EncodeFrame(const Frame& frame, const Frame* previous, const EncodeOptions& options) {
  if (previous && previous->rows != frame.rows) previous = nullptr;  // another layout
  if (previous && SameScreen(frame, *previous, options)) return {};

  Looks now;
  ComputeLooks(frame, options.depth, &now);
  Looks before;
  if (previous) ComputeLooks(*previous, options.depth, &before);

  Output out(options.depth);
  const bool cursor_was_drawn = previous && CursorDrawn(*previous, options);
  bool cursor_hidden_here = false;
  if (!previous) out.Raw("\x1b[0m\x1b[2J");
  const int rows = RowsDrawn(frame, options);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kFrameColumns; ++x) {
      const int i = y * kFrameColumns + x;
      if (previous && now.cells[i] == before.cells[i]) continue;
      if (cursor_was_drawn && !cursor_hidden_here) {
        out.Raw("\x1b[?25l");  // no cursor flitting over the cells being written
        cursor_hidden_here = true;
      }
      out.MoveTo(options.left + x, options.top + y);
      out.Cell(now.cells[i], x == kFrameColumns - 1);
    }
  }

  const bool draw_cursor = CursorDrawn(frame, options);
  if (draw_cursor) {
    const bool moved = !previous || !out.Empty() || frame.cursor_x != previous->cursor_x ||
                       frame.cursor_y != previous->cursor_y;
    if (!cursor_was_drawn || CursorStyle(frame) != CursorStyle(*previous)) {
      out.Raw("\x1b[");
      out.Number(static_cast<uint32_t>(CursorStyle(frame)));
      out.Raw(" q");
    }
    if (moved) {
      out.ForgetPosition();
      out.MoveTo(options.left + frame.cursor_x, options.top + frame.cursor_y);
    }
    if (!cursor_was_drawn || cursor_hidden_here) out.Raw("\x1b[?25h");
  } else if ((cursor_was_drawn && !cursor_hidden_here) || !previous) {
    out.Raw("\x1b[?25l");
  }
  return out.Take();
}

}  // namespace terminal
