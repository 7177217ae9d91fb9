/*
 * Works from the end of the data backwards: the record first, then the comment block it announces,
 * then a single 0x1A, each one found moving the end of the content further forward.
 */
#include "pictures/sauce_record.h"

#include <cstring>

namespace {

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

bool FindSauce(const uint8_t* data, size_t size, SauceRecord* sauce) {
  if (size < kSauceRecordSize) return false;
  const size_t record_at = size - kSauceRecordSize;
  const uint8_t* r = data + record_at;
  if (std::memcmp(r, "SAUCE", 5) != 0) return false;
  *sauce = SauceRecord{};
  sauce->Record = r;
  sauce->DataType = r[94];
  sauce->FileType = r[95];
  for (int i = 0; i < 4; ++i) sauce->TInfo[i] = Word(r + 96 + 2 * i);
  sauce->CommentLines = r[104];
  sauce->Flags = r[105];

  size_t metadata_at = record_at;
  const size_t block_size = kSauceCommentIdSize + kSauceCommentLineSize * sauce->CommentLines;
  // The size test must precede the subtraction, which is unsigned and would wrap. Two lines make a
  // block of 5 + 128 = 133 bytes.
  if (sauce->CommentLines > 0 && record_at >= block_size &&
      std::memcmp(data + record_at - block_size, "COMNT", 5) == 0) {
    metadata_at = record_at - block_size;
    sauce->Comments = data + metadata_at + kSauceCommentIdSize;
  }
  if (metadata_at > 0 && data[metadata_at - 1] == 0x1A) --metadata_at;
  sauce->ContentSize = metadata_at;
  return true;
}
