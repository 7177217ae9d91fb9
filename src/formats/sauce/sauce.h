// SAUCE records with their texts, for the companion tool: the title, author and comments
// of a picture, and the picture without its metadata. The layout is read by FindSauce
// (pictures/sauce_record.h), whose comment shows it. The viewer shows only the pictures
// without the record. Every function here reads only inside the bytes it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pictures/sauce_record.h"

namespace sauce {

inline constexpr size_t kRecordSize = kSauceRecordSize;
inline constexpr size_t kCommentLineSize = kSauceCommentLineSize;
inline constexpr size_t kCommentIdSize = kSauceCommentIdSize;
inline constexpr uint8_t kEndOfFile = 0x1A;

struct Record {
  // Strings as stored, with trailing spaces and NULs removed.
  std::string version;
  std::string title;
  std::string author;
  std::string group;
  std::string date;
  uint32_t file_size = 0;
  uint8_t data_type = 0;
  uint8_t file_type = 0;
  std::array<uint16_t, 4> tinfo = {};
  uint8_t comment_lines = 0;  // as stored; `comments` is empty when the block is missing
  uint8_t flags = 0;
  std::string tinfo_s;
  std::vector<std::string> comments;  // each line with trailing spaces and NULs removed
};

struct Found {
  Record record;
  // Bytes before the metadata: the data without the record, its comment block (when one
  // is there) and the 0x1A in front of them.
  size_t content_size = 0;
};

// The record at the end of `data`, if the last 128 bytes start with "SAUCE". A comment
// block is taken only when "COMNT" stands where the record's line count puts it.
std::optional<Found> ReadSauce(std::span<const uint8_t> data);

// `data` without its SAUCE metadata (the whole of it when there is none).
std::span<const uint8_t> StripSauce(std::span<const uint8_t> data);

}  // namespace sauce
