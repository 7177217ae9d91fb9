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
// The one reader of the layout: the viewer's binary pictures take their width from it, the
// companion tool its titles and stripping.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSauceRecordSize = 128;
inline constexpr size_t kSauceCommentLineSize = 64;
inline constexpr size_t kSauceCommentIdSize = 5;  // "COMNT"

// Where a file's SAUCE metadata stands, and the record's numbers. The pointers point into
// the bytes given to FindSauce.
struct SauceRecord {
  const uint8_t* Record;    // the 128 bytes, from "SAUCE"
  const uint8_t* Comments;  // the first comment line (after "COMNT"); nullptr without a block
  // The bytes before the metadata: the data without the record, its comment block (when one
  // is there) and the 0x1A in front of them.
  size_t ContentSize;
  uint8_t DataType;
  uint8_t FileType;
  uint16_t TInfo[4];
  uint8_t CommentLines;  // as stored; Comments is nullptr when the block is missing
  uint8_t Flags;
};

// True when the last 128 bytes of the `size` bytes at `data` start with "SAUCE"; then
// *sauce describes them. A comment block is taken only when "COMNT" stands where the
// record's line count puts it. Reads nothing outside the bytes given.
bool FindSauce(const uint8_t* data, size_t size, SauceRecord* sauce);
