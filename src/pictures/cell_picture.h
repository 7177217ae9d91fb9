// Pictures stored as text-mode cells, character and attribute as in text video memory:
// XBin (.XB) and raw cells (.BIN). Both keep the attribute byte as it stands, so bit 7
// is a bright background on the viewer's screen.
//
// XBin, numbers little-endian:
//   0  4  "XBIN"          8  2  height in rows        10  1  flags:
//   4  1  0x1A           10  ...                             bit 0 palette   bit 3 non-blink
//   5  2  width in columns 9  1  font height (1-32)           bit 1 font      bit 4 512 glyphs
//                                                             bit 2 compressed
//   then, each when its flag is set: the palette (16 x red, green, blue, levels 0-63), the
//   font (256 or 512 glyphs of `font height` bytes, bit 7 the left pixel), the cells.
//   Compressed cells come in runs: a byte whose bits 6-7 give the kind and bits 0-5 the
//   length less one (1-64 cells), then
//     0  length pairs of character and attribute
//     1  one character for the whole run, then length attributes
//     2  one attribute for the whole run, then length characters
//     3  one character and one attribute for the whole run
//   Runs may go on from one row into the next.
//
// Raw cells: pairs of character and attribute, row after row, `width` columns: the SAUCE
// record's width (data type 5, binary text, file type = width / 2) or 160. The SAUCE
// record and what stands before it (its comment block, the 0x1A) are not cells; a last
// row that is cut short is filled with empty cells.
//
// Every function reads only inside the bytes it is given, whatever they hold.
#pragma once

#include <cstdint>

struct CellPicture {
  int32_t Width = 0;   // columns
  int32_t Height = 0;  // rows
  bool HasPalette = false;
  uint8_t Palette[48] = {};       // red, green, blue of text colours 0-15, levels 0-63
  uint8_t FontHeight = 0;         // scan lines per glyph; 0 without a font
  uint16_t FontGlyphs = 0;        // 256 or 512 with a font
  const uint8_t* Font = nullptr;  // FontGlyphs * FontHeight bytes, inside the entry
  bool NonBlink = false;          // the picture was drawn for bright backgrounds
  bool Compressed = false;
  bool Raw = false;                // raw cells: the last row may be cut short
  const uint8_t* Cells = nullptr;  // the cell data, inside the entry
  int32_t CellBytes = 0;
};

inline constexpr int32_t kBinDefaultWidth = 160;

// The header, palette and font of an XBin entry. Returns nullptr, or what is wrong (the
// picture cannot be shown then). `data` may be the entry's first bytes only, as long as
// they hold its header, palette and font: Cells and CellBytes then cover what is there.
const char* ReadXBin(const uint8_t* data, int32_t size, CellPicture* picture);
// A raw-cell entry; it cannot be wrong.
void ReadBin(const uint8_t* data, int32_t size, CellPicture* picture);
// The width and the number of cell bytes of a raw-cell entry of `size` bytes from its last
// `tail_size` bytes (at most kBinTailSize are needed).
void ReadBinLayout(const uint8_t* tail, int32_t tail_size, int32_t size, int32_t* width,
                   int32_t* cell_bytes);
// The SAUCE record, the most comment lines and the end-of-file byte.
inline constexpr int32_t kBinTailSize = 128 + 5 + 64 * 255 + 1;

// The cells of a picture, one row at a time, from the first row down. The cell data is
// the picture's Cells, or comes a part at a time through Feed.
class CellDecoder {
 public:
  explicit CellDecoder(const CellPicture& picture);
  // The cell data from here on is `data` (the bytes that follow those given before);
  // `last`: nothing comes after it.
  void Feed(const uint8_t* data, int32_t size, bool last);
  // Decodes the next row's Width cells (2 * Width bytes) into `row`. Cells the data does
  // not hold are empty (character 0, attribute 0). False when the data given so far ends
  // inside the row and more is to come: then Feed it and call again with the same row.
  bool NextRow(uint8_t* row);
  // The data ended before a cell of the rows read so far.
  bool Short() const { return short_; }

 private:
  // Takes the next byte; false when the data given so far is used up.
  bool Take(uint8_t* value);

  const CellPicture& picture_;
  const uint8_t* next_;
  const uint8_t* end_;
  bool last_ = true;
  bool done_ = false;  // the data has ended
  bool short_ = false;
  // Where a row broke off: its next cell, and what of the run and the cell is read.
  int32_t x_ = 0;
  bool in_row_ = false;
  int run_kind_ = 0;
  int run_left_ = 0;
  bool need_run_character_ = false;
  bool need_run_attribute_ = false;
  bool have_character_ = false;
  uint8_t run_character_ = 0;
  uint8_t run_attribute_ = 0;
  uint8_t character_ = 0;
};
