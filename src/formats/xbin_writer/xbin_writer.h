// Builds the bytes of an XBin picture (pictures/cell_picture.h has the format), for the
// companion tool and for tests. Not part of the program: the program only reads them.
#pragma once

#include <cstdint>
#include <vector>

namespace xbin_writer {

struct XBinSource {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> cells;    // width * height pairs of character and attribute
  std::vector<uint8_t> palette;  // empty, or 48 levels 0-63
  int font_height = 0;           // 0: no font
  std::vector<uint8_t> font;     // 256 or 512 glyphs of font_height bytes
  bool non_blink = true;         // attribute bit 7 is a bright background
  bool compress = true;
};

// Compressed cells are written in runs that stay inside their row.
std::vector<uint8_t> BuildXBin(const XBinSource& source);

}  // namespace xbin_writer
