// One displayed frame of the emulated VGA in text mode: what a user sees at the start of a
// vertical retrace. Front-ends and the text-mode renderer consume it; it holds nothing
// that a user could not see.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace machine {

struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;  // DAC levels 0..63
  bool operator==(const Rgb6&) const = default;
};

inline constexpr int kFrameColumns = 80;
// The most rows a frame holds: 400 displayed lines of 8-line cells. Mode 3 shows 25.
inline constexpr int kMaxFrameRows = 50;

// Glyphs the program has loaded into the VGA's character generator (plane 2), which
// replace the ROM font that front-ends draw from their console font. Two blocks of 256
// glyphs, each glyph a 32-byte slot of scan lines (bit 7 the left pixel); the cell shows
// the frame's cell_lines of it. Attribute bit 3 picks character map A,
// clear picks map B (the sequencer's character map select).
struct FontMemory {
  static constexpr int kBlocks = 2;
  static constexpr int kSlotBytes = 32;
  std::array<bool, kBlocks> loaded{};
  std::array<uint8_t, kBlocks * 256 * kSlotBytes> glyphs{};
  uint8_t map_a = 0, map_b = 0;

  // The 32 scan lines of the glyph shown for (ch, attr), or nullptr for the ROM font.
  const uint8_t* Glyph(uint8_t ch, uint8_t attr) const {
    const int block = (attr & 0x08) != 0 ? map_a : map_b;
    if (block >= kBlocks || !loaded[block]) return nullptr;
    return glyphs.data() + (static_cast<size_t>(block) * 256 + ch) * kSlotBytes;
  }
};

struct Frame {
  // Cell (x, y): character at cells[2 * (y * 80 + x)], attribute right after it; the
  // bytes after the last row shown are zero.
  std::array<uint8_t, kFrameColumns * kMaxFrameRows * 2> cells{};
  // The CRT controller's text geometry: rows of cells on the screen (its displayed lines
  // over the lines a cell has), and cell_lines, a cell's scan lines (maximum scan line + 1):
  // 25 rows of 16 lines in mode 3, 50 of 8 once the BIOS has loaded its 8-line font.
  int rows = 25;
  int cell_lines = 16;
  // Text colour i as displayed: attribute controller palette register i -> DAC entry.
  std::array<Rgb6, 16> colours{};
  // Attribute bit 7 means blink (mode control bit 3) instead of a bright background.
  bool blink_enabled = true;
  // Blinking characters are drawn in this phase (toggles every 16 frames).
  bool blink_visible = true;
  // The attribute controller's palette-address-source bit is clear: the screen is black.
  bool blanked = false;
  // The sequencer's clocking mode bit 0: cells 8 dots wide instead of the 9 of mode 3.
  bool eight_dot_cells = false;
  // Cursor: hidden (CRTC cursor-start bit 5), or shown over scan lines start..end of cell
  // (cursor_x, cursor_y) while cursor_visible_phase is on (toggles every 8 frames).
  bool cursor_enabled = true;
  bool cursor_visible_phase = true;
  uint8_t cursor_start = 13, cursor_end = 14;
  int cursor_x = 0, cursor_y = 0;
  // The CRTC's preset row scan: the picture starts this many of a cell's scan lines into
  // row 0 (below cell_lines), and next_row, the 80 cells after the last row in video
  // memory, shows below it in as many lines. Front-ends that draw pixels scroll so; a
  // terminal does not.
  uint8_t scan_offset = 0;
  std::array<uint8_t, kFrameColumns * 2> next_row{};
  // Loaded glyphs; nullptr while the ROM font is in use (a new object on every change).
  std::shared_ptr<const FontMemory> font;
  // Machine time at the start of the retrace, and the frame's sequence number.
  int64_t time_ns = 0;
  uint64_t number = 0;

  // The bytes of the rows shown.
  size_t CellBytes() const { return static_cast<size_t>(rows) * kFrameColumns * 2; }
  uint8_t Char(int x, int y) const { return cells[2 * (y * kFrameColumns + x)]; }
  uint8_t Attr(int x, int y) const { return cells[2 * (y * kFrameColumns + x) + 1]; }
  // Whether the cursor is drawn in this frame.
  bool CursorShown() const {
    return cursor_enabled && cursor_visible_phase && cursor_x >= 0 && cursor_x < kFrameColumns &&
           cursor_y >= 0 && cursor_y < rows && cursor_start <= cursor_end;
  }
  bool operator==(const Frame&) const = default;
};

}  // namespace machine
