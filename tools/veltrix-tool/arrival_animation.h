// veltrix-tool render --baud: an ANSI picture arriving as over a modem, written as an
// animated PNG (APNG).
//
// Frame j (from 0) shows the still drawing of the first floor(j * baud / (10 * fps)) bytes,
// for 1/fps of a second; the last frame is the first to show them all, and it stays (the
// animation plays once). The file's default image, which a viewer without animations
// shows, is the finished picture and not one of the frames. After the first frame, each
// frame holds only the rectangle that changed (at least one pixel). The cell width and the
// stretched aspect are those of the still render, so that the last frame is that render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/textmode/textmode.h"

namespace tool {

struct ArrivalAnimation {
  uint32_t baud = 0;  // bits a second, 10 a byte
  uint32_t fps = 0;   // frames a second
  int cell_width = textmode::kVgaCellWidth;
  bool stretched = false;  // the lines as often as render's stretched aspect draws them
};

// The frames of `picture` (the viewer's dialect), drawn by the viewer's interpreter from
// page row 0 over black, `rows` rows of cells tall, written to `path`. False with *error.
bool WriteArrivalAnimation(const std::vector<uint8_t>& picture, int32_t rows,
                           const ArrivalAnimation& animation, const textmode::TextPalette& palette,
                           const textmode::Font& font, const std::string& path, std::string* error);

// How many frames that makes: up to the first that shows every byte.
int64_t ArrivalFrameCount(int64_t bytes, const ArrivalAnimation& animation);

}  // namespace tool
