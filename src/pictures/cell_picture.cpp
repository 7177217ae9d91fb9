/*
 * Describes XBin and raw cell pictures in a CellPicture and unpacks their cells row by row.
 * ReadXBin and ReadBin copy no cell or font data: Cells and Font point into the caller's buffer,
 * which must outlive their use. CellDecoder starts on those cells, or takes them in pieces through
 * Feed, and keeps its place inside a row or run between calls to NextRow.
 */
#include "pictures/cell_picture.h"

#include <cstring>

#include "pictures/sauce_record.h"

namespace {

constexpr int32_t kXBinHeaderSize = 11;
constexpr int32_t kPaletteSize = 48;
constexpr uint8_t kFlagPalette = 0x01;
constexpr uint8_t kFlagFont = 0x02;
constexpr uint8_t kFlagCompressed = 0x04;
constexpr uint8_t kFlagNonBlink = 0x08;
constexpr uint8_t kFlag512Glyphs = 0x10;
constexpr uint8_t kMaxFontHeight = 32;

constexpr uint8_t kSauceBinaryText = 5;  // data type; the file type is the width / 2

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// Returns null on success, otherwise the reason as text; the picture may then be partly filled.
// Palette, font and cells follow the header in that order, and p moves past each block that the
// flags announce.
const char* ReadXBin(const uint8_t* data, int32_t size, CellPicture* picture) {
  *picture = CellPicture{};
  if (size < kXBinHeaderSize || std::memcmp(data, "XBIN\x1A", 5) != 0) {
    return "not an XBin picture (no XBIN header)";
  }
  const uint8_t flags = data[10];
  picture->Width = Word(data + 5);
  picture->Height = Word(data + 7);
  picture->NonBlink = (flags & kFlagNonBlink) != 0;
  picture->Compressed = (flags & kFlagCompressed) != 0;
  const uint8_t* p = data + kXBinHeaderSize;
  const uint8_t* const end = data + size;
  if ((flags & kFlagPalette) != 0) {
    if (end - p < kPaletteSize) return "the palette is cut short";
    picture->HasPalette = true;
    for (int i = 0; i < kPaletteSize; ++i) picture->Palette[i] = p[i] & 0x3F;
    p += kPaletteSize;
  }
  if ((flags & kFlagFont) != 0) {
    const uint8_t height = data[9];
    if (height == 0 || height > kMaxFontHeight) return "font height outside 1 to 32";
    const uint16_t glyphs = (flags & kFlag512Glyphs) != 0 ? 512 : 256;
    // A font of 256 glyphs, 16 bytes each, needs 4096 bytes.
    if (end - p < int32_t{glyphs} * height) return "the font is cut short";
    picture->FontHeight = height;
    picture->FontGlyphs = glyphs;
    picture->Font = p;
    p += int32_t{glyphs} * height;
  }
  // The cells are whatever remains, not checked against Width and Height here; the decoder finds
  // out when they run short.
  picture->Cells = p;
  picture->CellBytes = static_cast<int32_t>(end - p);
  return nullptr;
}

// Needs only the end of the entry, so the layout can be found without the whole entry in memory.
void ReadBinLayout(const uint8_t* tail, int32_t tail_size, int32_t size, int32_t* width,
                   int32_t* cell_bytes) {
  // tail[i] is byte size - tail_size + i of the entry.
  *width = kBinDefaultWidth;
  int32_t content = size;
  SauceRecord sauce;
  if (tail_size > 0 && FindSauce(tail, static_cast<size_t>(tail_size), &sauce)) {
    // ContentSize counts from the start of the tail, so the bytes before it are added: size 10000,
    // tail 1000 and ContentSize 872 give 9872.
    content = size - tail_size + static_cast<int32_t>(sauce.ContentSize);
    if (sauce.DataType == kSauceBinaryText && sauce.FileType != 0) *width = 2 * sauce.FileType;
  }
  *cell_bytes = content;
}

void ReadBin(const uint8_t* data, int32_t size, CellPicture* picture) {
  *picture = CellPicture{};
  int32_t width = 0;
  int32_t content = 0;
  ReadBinLayout(data, size, size, &width, &content);
  picture->Width = width;
  // Rounds up so that a partial last row counts: 8100 bytes are 4050 cells, which at width 160
  // make 26 rows.
  picture->Height = (content / 2 + width - 1) / width;
  picture->Raw = true;
  picture->Cells = data;
  picture->CellBytes = content;
}

CellDecoder::CellDecoder(const CellPicture& picture)
    : picture_(picture), next_(picture.Cells), end_(picture.Cells + picture.CellBytes) {}

// Replaces the current piece, so unread bytes of the old one are lost. Call it once NextRow has
// returned false, which happens only when the piece is used up.
void CellDecoder::Feed(const uint8_t* data, int32_t size, bool last) {
  next_ = data;
  end_ = data + size;
  last_ = last;
}

bool CellDecoder::Take(uint8_t* value) {
  if (next_ == end_) return false;
  *value = *next_++;
  return true;
}

// The row buffer needs 2 * Width bytes. On false the row is only partly filled, so the caller must
// feed more and pass the same buffer again. After the data's end it keeps returning true with
// empty rows, so the caller has to count rows.
bool CellDecoder::NextRow(uint8_t* row) {
  const int32_t width = picture_.Width;
  if (!in_row_) {
    std::memset(row, 0, 2 * static_cast<size_t>(width));
    x_ = 0;
    in_row_ = true;
  }
  // Uncompressed cells are one endless run of literal cells.
  const bool compressed = picture_.Compressed;
  // After the data's end every cell is empty, whatever run it broke off.
  while (!done_ && x_ < width) {
    if (compressed && run_left_ == 0 && !need_run_character_ && !need_run_attribute_) {
      uint8_t code = 0;
      if (!Take(&code)) break;
      // The top two bits choose what the run shares: 0 nothing, 1 the character, 2 the attribute,
      // 3 both. The low six bits hold the length less one, so 0xC4 is five equal cells.
      run_kind_ = code >> 6;
      run_left_ = (code & 0x3F) + 1;
      need_run_character_ = run_kind_ == 1 || run_kind_ == 3;
      need_run_attribute_ = run_kind_ == 2 || run_kind_ == 3;
    }
    if (need_run_character_) {
      if (!Take(&run_character_)) break;
      need_run_character_ = false;
    }
    if (need_run_attribute_) {
      if (!Take(&run_attribute_)) break;
      need_run_attribute_ = false;
    }
    const int kind = compressed ? run_kind_ : 0;
    uint8_t attribute = run_attribute_;
    // A piece may end between a cell's character and its attribute. The flag keeps the character,
    // so the next call reads only the attribute.
    if ((kind == 0 || kind == 2) && !have_character_) {
      if (!Take(&character_)) break;
      have_character_ = true;
    }
    if ((kind == 0 || kind == 1) && !Take(&attribute)) break;
    row[2 * x_] = (kind == 0 || kind == 2) ? character_ : run_character_;
    row[2 * x_ + 1] = attribute;
    have_character_ = false;
    if (compressed) --run_left_;
    ++x_;
  }
  if (x_ < width && !done_) {
    if (!last_) return false;
    // Nothing more comes: the rest of this row and every later one is empty. A raw-cell
    // picture's last row may be cut short; an XBin's may not.
    done_ = true;
    short_ = !picture_.Raw;
  }
  // Makes the next call clear its buffer and start at column 0; run_left_ is kept, so a run may
  // continue into the next row.
  in_row_ = false;
  return true;
}
