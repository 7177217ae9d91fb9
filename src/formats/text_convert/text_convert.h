// The companion tool's --convert for text pictures (.ASC, .TXT, .NFO, .DIZ): text written on
// other systems made into what the viewer's text loader shows as meant. Its loader moves
// down on LF without going back to the first column, ignores tabs, and reads bytes of the
// PC character set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text_convert {

struct TextResult {
  std::string output;                 // the text for the viewer
  std::vector<std::string> warnings;  // one line per kind of loss; no file name
};

// The SAUCE record (with its comments and 0x1A) is left out; a line end of LF alone becomes
// CR LF; a tab becomes spaces up to the next multiple of 8 of the screen column (lines
// wrap at 80); text that is UTF-8 (and not plain ASCII) is turned into the PC character
// set, each character without a glyph there (and a leading byte order mark) as '?' (the
// mark is dropped).
TextResult ConvertText(std::string_view input);

}  // namespace text_convert
