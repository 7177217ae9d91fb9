/*
 * Gathers an archive's directory from bytes in memory and words the messages for what breaks its
 * rules. ReadDirectory makes sure the header is there, then sets a MemorySource behind it, from
 * which VisitDirectory pulls records and hands back entries. A broken record ends the walk with
 * the text from DescribeRecordStatus, which counts records from 1.
 */
#include "archive/archive_directory.h"

#include <cstring>

namespace archive_format {
namespace {

// The file's bytes as a directory source.
class MemorySource {
 public:
  MemorySource(std::span<const uint8_t> file, size_t position) : file_(file), next_(position) {}

  bool Read(void* out, uint32_t count) {
    // next_ is at most the file's size, so the subtraction cannot wrap. With 10 bytes and next_ at
    // 6, 4 are left: a count of 5 fails and next_ stays at 6.
    if (count > file_.size() - next_) return false;
    if (count > 0) std::memcpy(out, file_.data() + next_, count);
    next_ += count;
    return true;
  }
  size_t Position() const { return next_; }

 private:
  std::span<const uint8_t> file_;
  size_t next_;
};

}  // namespace

std::string DescribeRecordStatus(RecordStatus status, const DirectoryRecord& record,
                                 int32_t entry_count, int32_t index) {
  switch (status) {
    case RecordStatus::kOk:
      break;
    case RecordStatus::kCutShort:
      return "the directory claims " + std::to_string(entry_count) +
             " entries, but the file ends inside record " + std::to_string(index + 1);
    case RecordStatus::kBadNameLength:
      return "directory record " + std::to_string(index + 1) + " has name length " +
             std::to_string(record.name_length) + " (0 to " + std::to_string(kMaxNameLength) +
             " allowed)";
  }
  return {};
}

std::string DescribeEntryOutsideFile(std::string_view name, int32_t offset, int32_t size) {
  // Tested before the size, so an entry with both numbers negative is reported for its offset.
  if (offset < 0) {
    return "entry \"" + std::string(name) + "\" has a negative offset (" + std::to_string(offset) +
           ")";
  }
  if (size < 0) {
    return "entry \"" + std::string(name) + "\" has a negative size (" + std::to_string(size) + ")";
  }
  return "entry \"" + std::string(name) + "\" (offset " + std::to_string(offset) + ", size " +
         std::to_string(size) + ") reaches past the end of the file";
}

bool ReadDirectory(std::span<const uint8_t> file, Directory* out, std::string* error) {
  *out = Directory{};
  if (file.size() < kHeaderBytes) {
    *error = kHeaderCutShort;
    return false;
  }
  MemorySource source(file, kHeaderBytes);
  std::vector<DirectoryEntry> entries;
  const bool ok = VisitDirectory(
      source, out, [&entries](const DirectoryEntry& entry) { entries.push_back(entry); }, error);
  // VisitDirectory clears *out when it starts, so the entries gather in a local vector and move in
  // afterwards, on failure too: if record 3 is broken, records 1 and 2 are kept.
  out->entries = std::move(entries);
  return ok;
}

}  // namespace archive_format
