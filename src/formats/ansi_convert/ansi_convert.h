// Rewrites pictures drawn for standard ANSI viewers into the dialect of the viewer's own
// interpreter (pictures/ansi_interpreter.h), so that it shows them as those viewers do.
//
// Input: a picture as published, SAUCE record and all. Output: the same picture for the
// viewer, with every sequence in the form the interpreter reads, cursor moves clamped to
// the 80-column picture, line ends as CR LF, the blank row a full line gets, colours of
// other palettes mapped to the 16 text colours, and no SAUCE. What the viewer cannot show
// is dropped or approximated, and each kind of loss is reported once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ansi_convert {

struct ConvertResult {
  std::string output;                 // the picture in the viewer's dialect
  std::vector<std::string> warnings;  // one line per kind of loss, in a fixed order; no file name
};

ConvertResult ConvertAnsi(std::string_view input);

}  // namespace ansi_convert
