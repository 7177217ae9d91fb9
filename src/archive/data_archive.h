// The program's one data file: a header, a directory of named entries and a data area.
// All numbers are 32-bit signed little-endian.
//
//   offset 0   6 bytes   header, not checked
//   offset 6   4 bytes   entry count (0 or negative: no directory)
//   offset 10            directory: entry count records of 12 + L bytes each
//                          4   name length L
//                          L   name (any letter case, no terminator)
//                          4   offset of the entry's bytes, from the start of the data area
//                          4   size of the entry
//   then                 data area (starts right behind the last record)
//
// The archive is read only; the file stays open from Open to Close. Every failure of a
// file call is fatal with the DOS error code; a directory that cannot be what it claims
// and an entry that reaches past the end of the file are fatal with run-time error 100.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/pstring.h"
#include "pc/platform.h"

struct ArchiveEntry {
  std::string_view Name;  // capitals for a-z; the bytes live in the archive's name block
  int32_t Size;
  int32_t Offset;  // from DataStart
};

struct DataArchive {
  platform::DosHandle ArchiveFile = 0;
  int32_t DataStart = 0;              // file position of the data area (10 without entries)
  int32_t EntryCount = 0;             // as read from the file; may be 0 or negative
  ArchiveEntry* Directory = nullptr;  // EntryCount records, in file order, when EntryCount > 0
  char* NameBlock = nullptr;          // every record's name, back to back
  uint32_t NameBlockSize = 0;
  PString FileName;  // for the messages of fatal errors

  // Opens the file read-only and reads the whole directory.
  void Open(const PString& file_name);
  // Reads the directory again: a pack served as it is browsed names in it what the list
  // just loaded opens (LoadMenuList calls it); a pack file gives the same directory.
  void Reload();
  // Finds `name` (letters a-z match A-Z; otherwise same length and bytes; the first match
  // wins) and loads the whole entry into a new heap block of exactly `size` bytes, which
  // the caller frees with platform::FreeMem(data, size). Result 0 when found (data is null
  // for an empty entry); -1 when not found, for an empty name or an archive without
  // entries, with data null and size 0.
  int16_t LoadEntry(uint8_t*& data, int32_t& size, const PString& name);
  // LoadEntry's loading of an entry FindEntry has just found.
  void LoadFound(const ArchiveEntry& entry, uint8_t*& data, int32_t& size);
  // The entry LoadEntry would load, or nullptr. Its record is read again from the file
  // first, so that its offset and size are what the file says now (a served pack gives an
  // entry's size only when it is asked for that entry's record); a record that names
  // another entry now means the entry is gone: nullptr.
  const ArchiveEntry* FindEntry(const PString& name);
  // `count` bytes of the entry from `offset` (inside it) into `buffer`: for entries read a
  // part at a time, as pictures larger than conventional memory are.
  void ReadEntryPart(const ArchiveEntry& entry, int32_t offset, uint8_t* buffer, uint32_t count);
  // Closes the file and frees the directory.
  void Close();

 private:
  void ReadDirectory();
  void FreeDirectory();
  bool ReadRecordAgain(int32_t k);
};

// The heap forms the program uses: a new object with Open, and Close with release of the
// object.
DataArchive* NewDataArchive(const PString& file_name);
void DisposeDataArchive(DataArchive* archive);

// Letters a-z to A-Z; every other byte stays as it is.
inline constexpr char UpperCaseLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}
