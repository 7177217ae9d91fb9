// SAUCE records: the block of metadata (title, author, group, date, type) that many
// pictures and texts carry behind their content. It stands in the file's last 128 bytes,
// optionally preceded by a comment block and by the end-of-file byte 0x1A:
//
//   content   0x1A (optional)   "COMNT" + 64 * n bytes (optional)   the record (128)
//
// The record, all numbers little-endian, strings in the PC character set padded with
// spaces or NULs:
//   0   5  "SAUCE"          90   4  file size          100  2  TInfo3
//   5   2  version "00"     94   1  data type          102  2  TInfo4
//   7  35  title            95   1  file type          104  1  comment lines n
//  42  20  author           96   2  TInfo1             105  1  flags
//  62  20  group            98   2  TInfo2             106 22  TInfoS
//  82   8  date CCYYMMDD
//
// The viewer knows nothing of SAUCE: it would show the record as text at the end of the
// picture. Every function here reads only inside the bytes it is given, whatever they hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sauce {

inline constexpr size_t kRecordSize = 128;
inline constexpr size_t kCommentLineSize = 64;
inline constexpr size_t kCommentIdSize = 5;  // "COMNT"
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
