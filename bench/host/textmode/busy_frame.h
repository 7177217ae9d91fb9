// A busy screen for the frame benchmarks: every character and attribute, cursor shown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/machine/frame.h"

namespace bench_frames {

inline machine::Frame BusyFrame() {
  machine::Frame frame;
  for (size_t i = 0; i < frame.cells.size() / 2; ++i) {
    frame.cells[2 * i] = static_cast<uint8_t>(i * 7);
    frame.cells[2 * i + 1] = static_cast<uint8_t>(i * 13);
  }
  for (int i = 0; i < 16; ++i) {
    frame.colours[i] = {static_cast<uint8_t>(i * 4), static_cast<uint8_t>(63 - i * 4),
                        static_cast<uint8_t>(i * 2)};
  }
  frame.cursor_x = 40;
  frame.cursor_y = 12;
  return frame;
}

}  // namespace bench_frames
