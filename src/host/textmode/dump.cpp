// The headless `dump` text of a frame.
#include "formats/cp437/cp437.h"
#include "host/textmode/textmode.h"

namespace textmode {
namespace {

// The blink phase plays no part here, so a blinking cursor dumps the same in both phases. A start
// line past the end line hides it too.
bool CursorOnScreen(const machine::Frame& frame) {
  // A cursor starting below the cell's lines is not drawn.
  return frame.cursor_enabled && frame.cursor_x >= 0 && frame.cursor_x < machine::kFrameColumns &&
         frame.cursor_y >= 0 && frame.cursor_y < frame.rows &&
         frame.cursor_start <= frame.cursor_end && frame.cursor_start < frame.cell_lines;
}

}  // namespace

// Sections come in a fixed order: text, attr, palette, blink, cursor, time. Text and attr have one
// output line per screen row.
std::string FormatDump(const machine::Frame& frame) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(16384);
  out += "text\n";
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < machine::kFrameColumns; ++x) AppendCp437AsUtf8(frame.Char(x, y), &out);
    out += '\n';
  }
  out += "attr\n";
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < machine::kFrameColumns; ++x) {
      const uint8_t attr = frame.Attr(x, y);
      // Two hex digits a cell without separators, high nibble first: 0x1F gives "1F".
      out += kHex[attr >> 4];
      out += kHex[attr & 0x0F];
    }
    out += '\n';
  }
  out += "palette\n";
  for (int i = 0; i < 16; ++i) {
    // Blanking affects only the palette section; the cells' text and attributes are still written.
    const machine::Rgb6 c = frame.blanked ? machine::Rgb6{} : frame.colours[i];
    out += std::to_string(i) + ' ' + std::to_string(c.r & 0x3F) + ' ' + std::to_string(c.g & 0x3F) +
           ' ' + std::to_string(c.b & 0x3F) + '\n';
  }
  out += frame.blink_enabled ? "blink on\n" : "blink off\n";
  if (CursorOnScreen(frame)) {
    out += "cursor " + std::to_string(frame.cursor_x) + ' ' + std::to_string(frame.cursor_y) + '\n';
  } else {
    out += "cursor hidden\n";
  }
  // Whole milliseconds, the rest cut off: 1'999'999 ns gives 1.
  out += "time " + std::to_string(frame.time_ns / 1'000'000) + '\n';
  return out;
}

}  // namespace textmode
