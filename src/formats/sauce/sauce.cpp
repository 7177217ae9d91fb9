/*
 * Copies the SAUCE record that FindSauce locates into strings and numbers. Texts and the file size
 * are read at fixed offsets in the record, while the other numbers come from FindSauce already
 * decoded. StripSauce builds on ReadSauce and keeps the bytes before the metadata.
 */
#include "formats/sauce/sauce.h"

#include <string_view>

namespace sauce {
namespace {

std::string Field(const uint8_t* bytes, size_t size) {
  std::string text(reinterpret_cast<const char*>(bytes), size);
  // The explicit length 2 keeps the NUL in the set, where a plain literal would end at it. A field
  // of nothing but spaces and NULs becomes empty.
  const size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Low word first: the bytes 10 27 00 00 give 0x2710, which is 10000.
uint32_t DoubleWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(Word(bytes)) | static_cast<uint32_t>(Word(bytes + 2)) << 16;
}

}  // namespace

std::optional<Found> ReadSauce(std::span<const uint8_t> data) {
  SauceRecord sauce;
  if (!FindSauce(data.data(), data.size(), &sauce)) return std::nullopt;
  const uint8_t* r = sauce.Record;
  Found found;
  Record& record = found.record;
  record.version = Field(r + 5, 2);
  record.title = Field(r + 7, 35);
  record.author = Field(r + 42, 20);
  record.group = Field(r + 62, 20);
  record.date = Field(r + 82, 8);
  record.file_size = DoubleWord(r + 90);
  record.data_type = sauce.DataType;
  record.file_type = sauce.FileType;
  for (size_t i = 0; i < record.tinfo.size(); ++i) record.tinfo[i] = sauce.TInfo[i];
  record.comment_lines = sauce.CommentLines;
  record.flags = sauce.Flags;
  record.tinfo_s = Field(r + 106, 22);
  // The stored line count alone does not allow reading: without a located block this pointer is
  // null.
  if (sauce.Comments) {
    const uint8_t* line = sauce.Comments;
    for (int i = 0; i < record.comment_lines; ++i, line += kCommentLineSize) {
      record.comments.push_back(Field(line, kCommentLineSize));
    }
  }
  found.content_size = sauce.ContentSize;
  return found;
}

std::span<const uint8_t> StripSauce(std::span<const uint8_t> data) {
  const std::optional<Found> found = ReadSauce(data);
  return found ? data.first(found->content_size) : data;
}

}  // namespace sauce
