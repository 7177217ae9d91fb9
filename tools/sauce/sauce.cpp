/*
 * Finds metadata by working backwards from the end of the data: first the fixed-size record, then
 * the comment block its line count promises, then one end-of-file byte. Each part found moves the
 * end of the content further forward. StripSauce uses only that end and returns a view into the
 * caller's bytes, which must outlive it.
 */
#include "sauce/sauce.h"

#include <algorithm>
#include <string_view>

namespace sauce {
namespace {

constexpr std::string_view kRecordId = "SAUCE";
constexpr std::string_view kCommentId = "COMNT";

std::string Field(const uint8_t* bytes, size_t size) {
  std::string text(reinterpret_cast<const char*>(bytes), size);
  // The explicit length 2 keeps the NUL in the set, as a plain literal would end before it. A
  // field of nothing but padding becomes empty.
  const size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t DoubleWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(Word(bytes)) | static_cast<uint32_t>(Word(bytes + 2)) << 16;
}

// Checks no length: the caller must ensure that id.size() bytes are readable.
bool StartsWith(const uint8_t* bytes, std::string_view id) {
  return std::equal(id.begin(), id.end(), bytes,
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

}  // namespace

std::optional<Found> ReadSauce(std::span<const uint8_t> data) {
  if (data.size() < kRecordSize) return std::nullopt;
  const size_t record_at = data.size() - kRecordSize;
  const uint8_t* r = data.data() + record_at;
  if (!StartsWith(r, kRecordId)) return std::nullopt;

  Found found;
  Record& record = found.record;
  record.version = Field(r + 5, 2);
  record.title = Field(r + 7, 35);
  record.author = Field(r + 42, 20);
  record.group = Field(r + 62, 20);
  record.date = Field(r + 82, 8);
  record.file_size = DoubleWord(r + 90);
  record.data_type = r[94];
  record.file_type = r[95];
  for (size_t i = 0; i < record.tinfo.size(); ++i) record.tinfo[i] = Word(r + 96 + 2 * i);
  record.comment_lines = r[104];
  record.flags = r[105];
  record.tinfo_s = Field(r + 106, 22);

  size_t metadata_at = record_at;
  // With 2 comment lines the block takes 5 + 2 * 64 = 133 bytes. In 300 bytes of data the record
  // is at 172 and the block at 39; a 0x1A at 38 makes content_size 38.
  const size_t block_size = kCommentIdSize + kCommentLineSize * record.comment_lines;
  // The size test comes before the subtraction, which would wrap around for a line count too large
  // for the data.
  if (record.comment_lines > 0 && record_at >= block_size &&
      StartsWith(data.data() + record_at - block_size, kCommentId)) {
    metadata_at = record_at - block_size;
    const uint8_t* line = data.data() + metadata_at + kCommentIdSize;
    for (int i = 0; i < record.comment_lines; ++i, line += kCommentLineSize) {
      record.comments.push_back(Field(line, kCommentLineSize));
    }
  }
  if (metadata_at > 0 && data[metadata_at - 1] == kEndOfFile) --metadata_at;
  found.content_size = metadata_at;
  return found;
}

std::span<const uint8_t> StripSauce(std::span<const uint8_t> data) {
  const std::optional<Found> found = ReadSauce(data);
  return found ? data.first(found->content_size) : data;
}

}  // namespace sauce
