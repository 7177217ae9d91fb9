// The rules an archive's directory must meet, in one place for both of its readers: the
// program's DataArchive, for which a broken directory is fatal, and the companion tool,
// which reports it. The format itself is described in data_archive.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace archive_format {

inline constexpr uint32_t kHeaderBytes = 6;
inline constexpr uint32_t kDirectoryStart = kHeaderBytes + 4;  // behind the entry count
// The longest name the reader accepts. Lists and the menu hold 32 characters, so a longer
// name can be stored but never opened from a list.
inline constexpr int32_t kMaxNameLength = 255;
inline constexpr int32_t kNameCapacity = 32;

inline constexpr std::string_view kHeaderCutShort = "the file ends inside the header";
inline constexpr std::string_view kCountCutShort = "the file ends inside the entry count";
inline constexpr std::string_view kDirectoryTooLarge = "the directory is too large";

// One directory record as it stands in the file.
struct DirectoryRecord {
  int32_t name_length = 0;
  char name[kMaxNameLength] = {};
  int32_t offset = 0;
  int32_t size = 0;

  std::string_view Name() const { return {name, static_cast<size_t>(name_length)}; }
};

enum class RecordStatus {
  kOk,
  kCutShort,       // the file ends inside the record
  kBadNameLength,  // outside 0..kMaxNameLength; nothing behind it can be read
};

// The little-endian 32-bit number at `bytes`, as the file stores its numbers.
inline int32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

// A directory source (see ReadDirectoryRecord) that reads a file through a buffer of
// kBufferBytes, so that a directory of millions of records takes one read per buffer
// rather than three or four per record. `fill(position, buffer, capacity)` puts the bytes
// from file position `position` into `buffer` and returns how many: 0 when the file has
// ended (or cannot be read). Position() is the file position of the next byte Read gives.
template <typename Fill, uint32_t kBufferBytes>
class BufferedSource {
 public:
  BufferedSource(Fill fill, uint64_t position) : fill_(std::move(fill)), position_(position) {}

  bool Read(void* out, uint32_t count) {
    auto* to = static_cast<uint8_t*>(out);
    while (count > 0) {
      if (next_ == filled_) {
        filled_ = fill_(position_, buffer_, kBufferBytes);
        next_ = 0;
        if (filled_ == 0) return false;
      }
      const uint32_t n = std::min(count, filled_ - next_);
      std::memcpy(to, buffer_ + next_, n);
      to += n;
      next_ += n;
      count -= n;
      position_ += n;
    }
    return true;
  }
  uint64_t Position() const { return position_; }

 private:
  Fill fill_;
  uint64_t position_;
  uint8_t buffer_[kBufferBytes];
  uint32_t next_ = 0;
  uint32_t filled_ = 0;
};

// A number as the file stores it, from `source` (see ReadDirectoryRecord).
template <typename Source>
bool ReadInt32(Source& source, int32_t* value) {
  uint8_t bytes[4];
  if (!source.Read(bytes, 4)) return false;
  *value = LittleEndian32(bytes);
  return true;
}

// Reads the next record from `source`, which offers bool Read(void* out, uint32_t count),
// false when the file ends first. The name length is checked before any name byte is
// read. Offset and size are taken as they stand: a negative one matters only when the
// entry is loaded.
template <typename Source>
RecordStatus ReadDirectoryRecord(Source& source, DirectoryRecord* record) {
  if (!ReadInt32(source, &record->name_length)) return RecordStatus::kCutShort;
  if (record->name_length < 0 || record->name_length > kMaxNameLength) {
    return RecordStatus::kBadNameLength;
  }
  if (!source.Read(record->name, static_cast<uint32_t>(record->name_length)) ||
      !ReadInt32(source, &record->offset) || !ReadInt32(source, &record->size)) {
    return RecordStatus::kCutShort;
  }
  return RecordStatus::kOk;
}

// What is wrong with record `index` (from 0) of a directory that claims `entry_count`
// records, for a status other than kOk.
std::string DescribeRecordStatus(RecordStatus status, const DirectoryRecord& record,
                                 int32_t entry_count, int32_t index);

// The message for an entry that cannot be loaded from a file of `file_size` bytes (one that
// EntryFits refuses): a negative offset or size, or bytes reaching past the end.
std::string DescribeEntryOutsideFile(std::string_view name, int32_t offset, int32_t size);

// ---- The whole directory, from the file's bytes in memory (tools) ------------------------

struct DirectoryEntry {
  std::string name;  // as stored, letter case included
  int32_t offset = 0;
  int32_t size = 0;
  uint32_t record_position = 0;  // file position of the record
};

struct Directory {
  int32_t entry_count = 0;  // as stored; 0 or negative means no directory
  uint32_t data_start = kDirectoryStart;
  std::vector<DirectoryEntry> entries;  // in file order
};

// Reads the entry count and every record from `source` (a Source as for
// ReadDirectoryRecord, standing behind the header, whose `file_size` bytes were checked to
// hold it), by the program's rules, handing each entry to `visit` as it is read and keeping
// none. On the first problem returns false with *error as ReadDirectory's. On success
// *shape holds the entry count and the data area's start, and no entries.
template <typename Source, typename Visit>
bool VisitDirectory(Source& source, Directory* shape, Visit&& visit, std::string* error) {
  *shape = Directory{};
  if (!ReadInt32(source, &shape->entry_count)) {
    *error = kCountCutShort;
    return false;
  }
  DirectoryRecord record;
  DirectoryEntry entry;
  for (int32_t k = 0; k < shape->entry_count; ++k) {
    const uint64_t position = source.Position();
    const RecordStatus status = ReadDirectoryRecord(source, &record);
    if (status != RecordStatus::kOk) {
      *error = DescribeRecordStatus(status, record, shape->entry_count, k);
      return false;
    }
    entry.name.assign(record.Name());
    entry.offset = record.offset;
    entry.size = record.size;
    entry.record_position = static_cast<uint32_t>(position < UINT32_MAX ? position : UINT32_MAX);
    visit(entry);
  }
  if (source.Position() > static_cast<uint64_t>(INT32_MAX)) {
    *error = kDirectoryTooLarge;
    return false;
  }
  shape->data_start = static_cast<uint32_t>(source.Position());
  return true;
}

// Reads the header, the entry count and every record of `file` by the program's rules.
// On the first problem returns false and sets *error to the text the program's reader
// would stop with (without the file name); `out` then holds the records read before it.
// Entries with a negative offset or size, or reaching past the end of the file, are not a
// problem of the directory: the program only fails on them when they are loaded (see
// EntryFits).
bool ReadDirectory(std::span<const uint8_t> file, Directory* out, std::string* error);

// Whether the entry's bytes lie inside a file of `file_size` bytes.
inline bool EntryFits(const Directory& directory, const DirectoryEntry& entry, uint64_t file_size) {
  if (entry.offset < 0 || entry.size < 0) return false;
  return uint64_t{directory.data_start} + static_cast<uint64_t>(entry.offset) +
             static_cast<uint64_t>(entry.size) <=
         file_size;
}

}  // namespace archive_format
