#include "pictures/cell_picture.h"

#include <cstring>

namespace {

constexpr int32_t kXBinHeaderSize = 11;
constexpr int32_t kPaletteSize = 48;
constexpr uint8_t kFlagPalette = 0x01;
constexpr uint8_t kFlagFont = 0x02;
constexpr uint8_t kFlagCompressed = 0x04;
constexpr uint8_t kFlagNonBlink = 0x08;
constexpr uint8_t kFlag512Glyphs = 0x10;
constexpr uint8_t kMaxFontHeight = 32;

// SAUCE: a 128-byte record at the very end, "SAUCE00" first; before it an optional
// comment block ("COMNT" and 64 bytes a line) and the end-of-file byte 0x1A.
//   offset 94 data type (5: binary text)   95 file type (binary text: width / 2)
//          104 comment lines
constexpr int32_t kSauceSize = 128;
constexpr int32_t kCommentLineSize = 64;
constexpr uint8_t kSauceBinaryText = 5;

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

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
    if (end - p < int32_t{glyphs} * height) return "the font is cut short";
    picture->FontHeight = height;
    picture->FontGlyphs = glyphs;
    picture->Font = p;
    p += int32_t{glyphs} * height;
  }
  picture->Cells = p;
  picture->CellBytes = static_cast<int32_t>(end - p);
  return nullptr;
}

void ReadBin(const uint8_t* data, int32_t size, CellPicture* picture) {
  *picture = CellPicture{};
  int32_t width = kBinDefaultWidth;
  int32_t content = size;
  if (size >= kSauceSize && std::memcmp(data + size - kSauceSize, "SAUCE00", 7) == 0) {
    const uint8_t* record = data + size - kSauceSize;
    content -= kSauceSize;
    if (record[94] == kSauceBinaryText && record[95] != 0) width = 2 * record[95];
    const int32_t comments = 5 + kCommentLineSize * record[104];
    if (record[104] > 0 && content >= comments &&
        std::memcmp(data + content - comments, "COMNT", 5) == 0) {
      content -= comments;
    }
    if (content > 0 && data[content - 1] == 0x1A) --content;
  }
  const int32_t cells = content / 2;
  picture->Width = width;
  picture->Height = (cells + width - 1) / width;
  picture->Raw = true;
  picture->Cells = data;
  picture->CellBytes = content;
}

CellDecoder::CellDecoder(const CellPicture& picture)
    : picture_(picture), next_(picture.Cells), end_(picture.Cells + picture.CellBytes) {}

bool CellDecoder::NextByte(uint8_t* value) {
  if (next_ == end_) {
    short_ = true;
    return false;
  }
  *value = *next_++;
  return true;
}

void CellDecoder::NextRow(uint8_t* row) {
  const int32_t width = picture_.Width;
  std::memset(row, 0, 2 * static_cast<size_t>(width));
  if (!picture_.Compressed) {
    const int64_t available = (end_ - next_) / 2;
    const int32_t count = available < width ? static_cast<int32_t>(available) : width;
    std::memcpy(row, next_, 2 * static_cast<size_t>(count));
    next_ += 2 * static_cast<size_t>(count);
    // A raw-cell picture's last row may be cut short; an XBin's may not.
    if (count < width && !picture_.Raw) short_ = true;
    return;
  }
  // After the data's end every cell is empty, whatever run it broke off.
  if (short_) return;
  for (int32_t x = 0; x < width; ++x) {
    if (run_left_ == 0) {
      uint8_t code = 0;
      if (!NextByte(&code)) return;
      run_kind_ = code >> 6;
      run_left_ = (code & 0x3F) + 1;
      if ((run_kind_ == 1 || run_kind_ == 3) && !NextByte(&run_character_)) return;
      if ((run_kind_ == 2 || run_kind_ == 3) && !NextByte(&run_attribute_)) return;
    }
    uint8_t character = run_character_;
    uint8_t attribute = run_attribute_;
    if ((run_kind_ == 0 || run_kind_ == 2) && !NextByte(&character)) return;
    if ((run_kind_ == 0 || run_kind_ == 1) && !NextByte(&attribute)) return;
    row[2 * x] = character;
    row[2 * x + 1] = attribute;
    --run_left_;
  }
}
