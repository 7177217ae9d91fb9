#include "archive/data_archive.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <string>
#include <utility>

#include "archive/archive_directory.h"

namespace {

using archive_format::kDirectoryStart;
using archive_format::kHeaderBytes;
using Record = archive_format::DirectoryRecord;
// DosRead moves at most 65,535 bytes a call; larger reads go in chunks of this size.
constexpr uint16_t kReadChunk = 0x8000;

std::string Prefix(const DataArchive& archive) {
  return std::string(archive.FileName.View()) + ": ";
}

// Reads `count` bytes; a DOS error is fatal with its code. Returns false when the file
// ends first.
bool ReadBytes(const DataArchive& archive, void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(count, kReadChunk));
    uint16_t got = 0;
    const uint16_t error = platform::DosRead(archive.ArchiveFile, out, chunk, &got);
    if (error != platform::kDosOk) platform::RunError(error, Prefix(archive) + "read error");
    if (got < chunk) return false;
    out += chunk;
    count -= chunk;
  }
  return true;
}

void Seek(const DataArchive& archive, uint32_t position) {
  const uint16_t error = platform::DosSeek(archive.ArchiveFile, position);
  if (error != platform::kDosOk) platform::RunError(error, Prefix(archive) + "seek error");
}

// Reads the directory through a buffer: one DOS read per 4 KB rather than three or four
// per record, so that even a directory that claims millions of records is gone through
// quickly. Reads on from the file's current position; a DOS read that gives less than it
// was asked for has reached the end of the file.
auto DirectoryReader(const DataArchive& archive, uint32_t position) {
  auto fill = [&archive, at_end = false](uint64_t, uint8_t* buffer,
                                         uint32_t capacity) mutable -> uint32_t {
    if (at_end) return 0;
    uint16_t got = 0;
    const uint16_t error =
        platform::DosRead(archive.ArchiveFile, buffer, static_cast<uint16_t>(capacity), &got);
    if (error != platform::kDosOk) platform::RunError(error, Prefix(archive) + "read error");
    at_end = got < capacity;
    return got;
  };
  return archive_format::BufferedSource<decltype(fill), 4096>(std::move(fill), position);
}

// Reads and checks one record; a broken record is fatal.
template <typename Reader>
void ReadRecord(const DataArchive& archive, Reader& reader, int32_t index, Record* record) {
  const archive_format::RecordStatus status = archive_format::ReadDirectoryRecord(reader, record);
  if (status != archive_format::RecordStatus::kOk) {
    platform::RunError(platform::kRunErrorDiskRead,
                       Prefix(archive) + archive_format::DescribeRecordStatus(
                                             status, *record, archive.EntryCount, index));
  }
}

}  // namespace

void DataArchive::Open(const PString& file_name) {
  FileName = file_name;
  ArchiveFile = 0;
  DataStart = 0;
  EntryCount = 0;
  Directory = nullptr;
  NameBlock = nullptr;
  NameBlockSize = 0;

  // Read-only: nothing is ever written, and a read-only file must open.
  const uint16_t error = platform::DosOpen(FileName.View(), platform::kDosReadOnly, &ArchiveFile);
  if (error != platform::kDosOk) {
    platform::RunError(error, Prefix(*this) + "cannot open the archive");
  }
  ReadDirectory();
}

void DataArchive::Reload() {
  FreeDirectory();
  ReadDirectory();
}

void DataArchive::FreeDirectory() {
  if (Directory != nullptr) {
    platform::FreeMem(Directory, static_cast<uint32_t>(EntryCount) * sizeof(ArchiveEntry));
    Directory = nullptr;
  }
  if (NameBlock != nullptr) {
    platform::FreeMem(NameBlock, NameBlockSize);
    NameBlock = nullptr;
  }
  NameBlockSize = 0;
  EntryCount = 0;
  DataStart = 0;
}

void DataArchive::ReadDirectory() {
  Seek(*this, 0);
  uint8_t header[kHeaderBytes];
  if (!ReadBytes(*this, header, kHeaderBytes)) {
    platform::RunError(platform::kRunErrorDiskRead,
                       Prefix(*this) + std::string(archive_format::kHeaderCutShort));
  }
  uint8_t count[4];
  if (!ReadBytes(*this, count, 4)) {
    platform::RunError(platform::kRunErrorDiskRead,
                       Prefix(*this) + std::string(archive_format::kCountCutShort));
  }
  EntryCount = archive_format::LittleEndian32(count);
  DataStart = static_cast<int32_t>(kDirectoryStart);
  if (EntryCount <= 0) return;

  // The count is only believed once the file has proved to hold that many records: a
  // first pass checks them and sizes the blocks, a second one fills them.
  Record record;
  uint64_t name_bytes = 0;
  auto check = DirectoryReader(*this, kDirectoryStart);
  for (int32_t k = 0; k < EntryCount; ++k) {
    ReadRecord(*this, check, k, &record);
    name_bytes += static_cast<uint64_t>(record.name_length);
  }
  // The data area starts right behind the last record.
  if (check.Position() > static_cast<uint32_t>(INT32_MAX)) {
    platform::RunError(platform::kRunErrorDiskRead,
                       Prefix(*this) + std::string(archive_format::kDirectoryTooLarge));
  }
  const uint64_t directory_bytes = static_cast<uint64_t>(EntryCount) * sizeof(ArchiveEntry);
  if (directory_bytes > UINT32_MAX || name_bytes > UINT32_MAX) {
    platform::RunError(platform::kRunErrorHeapOverflow,
                       Prefix(*this) + "the directory does not fit in memory");
  }
  Directory = static_cast<ArchiveEntry*>(platform::GetMem(static_cast<uint32_t>(directory_bytes)));
  NameBlockSize = static_cast<uint32_t>(name_bytes);
  NameBlock = static_cast<char*>(platform::GetMem(NameBlockSize));

  Seek(*this, kDirectoryStart);
  auto fill = DirectoryReader(*this, kDirectoryStart);
  uint32_t name_at = 0;
  for (int32_t k = 0; k < EntryCount; ++k) {
    ReadRecord(*this, fill, k, &record);
    const auto length = static_cast<uint32_t>(record.name_length);
    if (name_at + length > NameBlockSize || fill.Position() > check.Position()) {
      // The file changed between the passes; the blocks must not overflow.
      platform::RunError(platform::kRunErrorDiskRead, Prefix(*this) + "the directory changed");
    }
    char* name = NameBlock + name_at;
    std::transform(record.name, record.name + length, name, UpperCaseLetter);
    name_at += length;
    new (&Directory[k]) ArchiveEntry{std::string_view(name, length), record.size, record.offset};
  }
  DataStart = static_cast<int32_t>(check.Position());
}

const ArchiveEntry* DataArchive::FindEntry(const PString& name) {
  if (EntryCount <= 0 || name.Empty()) return nullptr;
  char key[255];
  std::transform(name.Chars, name.Chars + name.Length, key, UpperCaseLetter);
  const std::string_view wanted(key, name.Length);
  for (int32_t k = 0; k < EntryCount; ++k) {
    if (Directory[k].Name == wanted) return ReadRecordAgain(k) ? &Directory[k] : nullptr;
  }
  return nullptr;
}

bool DataArchive::ReadRecordAgain(int32_t k) {
  ArchiveEntry& entry = Directory[k];
  // The records stand back to back behind the header, their names in the name block in
  // the same order: record k starts 12 bytes a record and its names' length after it.
  const auto name_at = static_cast<uint32_t>(entry.Name.data() - NameBlock);
  const uint32_t position = kDirectoryStart + 12u * static_cast<uint32_t>(k) + name_at;
  const auto length = static_cast<uint32_t>(entry.Name.size());
  uint8_t record[12 + archive_format::kMaxNameLength];
  Seek(*this, position);
  if (!ReadBytes(*this, record, 12 + length)) {
    platform::RunError(
        platform::kRunErrorDiskRead,
        Prefix(*this) + "the file ends inside the record of \"" + std::string(entry.Name) + "\"");
  }
  // A record that names another entry now: this one is gone from the file.
  if (archive_format::LittleEndian32(record) != static_cast<int32_t>(length)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if (UpperCaseLetter(static_cast<char>(record[4 + i])) != entry.Name[i]) return false;
  }
  entry.Offset = archive_format::LittleEndian32(record + 4 + length);
  entry.Size = archive_format::LittleEndian32(record + 8 + length);
  return true;
}

namespace {

// A record's offset and size are only acted on when its entry is read.
void CheckRecord(const DataArchive& archive, const ArchiveEntry& entry) {
  if (entry.Offset < 0 || entry.Size < 0) {
    platform::RunError(platform::kRunErrorDiskRead,
                       Prefix(archive) + archive_format::DescribeEntryOutsideFile(
                                             entry.Name, entry.Offset, entry.Size));
  }
}

}  // namespace

void DataArchive::ReadEntryPart(const ArchiveEntry& entry, int32_t offset, uint8_t* buffer,
                                uint32_t count) {
  CheckRecord(*this, entry);
  assert(offset >= 0 && static_cast<int64_t>(offset) + count <= entry.Size);
  // Both are below 2^31, so the sum fits.
  Seek(*this, static_cast<uint32_t>(DataStart) + static_cast<uint32_t>(entry.Offset) +
                  static_cast<uint32_t>(offset));
  if (count > 0 && !ReadBytes(*this, buffer, count)) {
    platform::RunError(platform::kRunErrorDiskRead,
                       Prefix(*this) + archive_format::DescribeEntryOutsideFile(
                                           entry.Name, entry.Offset, entry.Size));
  }
}

int16_t DataArchive::LoadEntry(uint8_t*& data, int32_t& size, const PString& name) {
  data = nullptr;
  size = 0;
  const ArchiveEntry* entry = FindEntry(name);
  if (entry == nullptr) return -1;
  LoadFound(*entry, data, size);
  return 0;
}

void DataArchive::LoadFound(const ArchiveEntry& found, uint8_t*& data, int32_t& size) {
  const ArchiveEntry* entry = &found;
  data = nullptr;
  CheckRecord(*this, *entry);  // before any memory is taken for it
  size = entry->Size;
  if (size > 0) {
    data = static_cast<uint8_t*>(platform::GetMem(static_cast<uint32_t>(size)));
    ReadEntryPart(*entry, 0, data, static_cast<uint32_t>(size));
  } else {
    Seek(*this, static_cast<uint32_t>(DataStart) + static_cast<uint32_t>(entry->Offset));
  }
}

void DataArchive::Close() {
  const uint16_t error = platform::DosClose(ArchiveFile);
  if (error != platform::kDosOk) platform::RunError(error, Prefix(*this) + "close failed");
  FreeDirectory();
}

DataArchive* NewDataArchive(const PString& file_name) {
  void* memory = platform::GetMem(sizeof(DataArchive));
  auto* archive = new (memory) DataArchive;
  archive->Open(file_name);
  return archive;
}

void DisposeDataArchive(DataArchive* archive) {
  if (archive == nullptr) return;
  archive->Close();
  archive->~DataArchive();
  platform::FreeMem(archive, sizeof(DataArchive));
}
