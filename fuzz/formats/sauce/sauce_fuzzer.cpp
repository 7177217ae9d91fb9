// Reads a SAUCE record from the end of the input and strips it: both stay inside the
// bytes, the fields keep to their widths, the comments are all there or none, and what
// StripSauce keeps is the content ReadSauce found.
#include <cstdint>
#include <optional>
#include <span>

#include "formats/sauce/sauce.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::optional<sauce::Found> found = sauce::ReadSauce(bytes);
  const std::span<const uint8_t> content = sauce::StripSauce(bytes);
  fuzz::Check(content.data() == data, "the content starts where the data does");
  if (!found) {
    fuzz::Check(content.size() == size, "without a record everything is content");
    return 0;
  }
  const sauce::Record& record = found->record;
  fuzz::Check(size >= sauce::kRecordSize && found->content_size <= size - sauce::kRecordSize,
              "the record lies behind the content");
  fuzz::Check(content.size() == found->content_size, "StripSauce keeps the content");
  fuzz::Check(record.version.size() <= 2 && record.title.size() <= 35 &&
                  record.author.size() <= 20 && record.group.size() <= 20 &&
                  record.date.size() <= 8 && record.tinfo_s.size() <= 22,
              "fields keep to their widths");
  fuzz::Check(record.comments.empty() || record.comments.size() == record.comment_lines,
              "all comment lines or none");
  const size_t metadata = size - found->content_size;
  const size_t block = record.comments.empty()
                           ? 0
                           : sauce::kCommentIdSize + sauce::kCommentLineSize * record.comment_lines;
  fuzz::Check(metadata == sauce::kRecordSize + block || metadata == sauce::kRecordSize + block + 1,
              "the metadata is the record, its comments and at most an end-of-file byte");
  for (const std::string& line : record.comments) {
    fuzz::Check(line.size() <= sauce::kCommentLineSize, "comment width");
  }
  return 0;
}
