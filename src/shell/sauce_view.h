// The SAUCE record of the picture being viewed, shown over it in the menu's colours (the
// viewer's S key): title, author, group, date, size, type, font, flags and the comment
// lines. S again or Esc hides it.
#pragma once

#include <cstdint>

#include "base/pstring.h"

struct SauceView {
  static constexpr int kMaxLines = 21;  // the screen's rows less the frame and the margins
  static constexpr int kWidth = 64;     // characters a line: a comment line's
  bool Shown = false;
  int LineCount = 0;
  char Lines[kMaxLines][kWidth + 1] = {};
  uint8_t LabelLength[kMaxLines] = {};  // the label in front of a value, drawn apart

  // The lines of the record at the end of archive entry `name` (or the one line that says
  // there is none).
  void Read(const PString& name);
  // The frame and the lines, centred on the screen, straight into text video memory.
  void Draw() const;
};
