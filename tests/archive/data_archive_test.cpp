// The archive reader on the emulated PC's DOS files: lookups, whole entries of any size,
// and every malformed archive ending in a clear run-time error.
#include "archive/data_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "formats/archive_writer/archive_writer.h"
#include "pc/platform.h"
#include "support/byte_pattern.h"

namespace {

using archive_test::MachineWithFiles;
using archive_writer::AppendBytes;
using archive_writer::AppendInt32;
using archive_writer::AppendRecord;

using testing_support::BytePattern;

// Adds a loader that checks the out-parameters and frees the block on each call, so that the heap
// counts in the tests show only what the archive itself holds.
class DataArchiveTest : public MachineWithFiles {
 protected:
  // Loads `name`; returns the result and puts the bytes (freed again) into `bytes`.
  int16_t Load(DataArchive& archive, const std::string& name, std::string* bytes,
               int32_t* size = nullptr) {
    uint8_t* data = reinterpret_cast<uint8_t*>(1);  // must be overwritten
    // An impossible size, so a LoadEntry that leaves it untouched is noticed.
    int32_t loaded_size = -7;
    const int16_t result = archive.LoadEntry(data, loaded_size, PString(name));
    if (size != nullptr) *size = loaded_size;
    // A miss has to clear both out-parameters, not just return a nonzero result.
    if (result != 0) {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(loaded_size, 0);
    }
    // An empty entry is found (result 0) but has no block, so there is nothing to copy or free.
    if (result == 0 && data != nullptr) {
      bytes->assign(reinterpret_cast<char*>(data), static_cast<size_t>(loaded_size));
      platform::FreeMem(data, static_cast<uint32_t>(loaded_size));  // asserts the block size
    } else {
      bytes->clear();
    }
    return result;
  }
};

// Pins the name matching: only A to Z fold, the whole name has to agree, the first of two equal
// names wins, and an empty name finds nothing even though a nameless entry is stored.
TEST_F(DataArchiveTest, LookupsFoldAToZAndMatchWholeNamesOnly) {
  WriteArchive({{"MAIN.AL", "main list"},
                {"Mixed.Ans", "mixed"},
                {"\x84.TXT", "a umlaut"},  // code-page letters are not folded
                {"PIC.ANS", "first"},
                {"pic.ans", "second"},
                {"", "nameless"},
                {"EMPTY.ASC", ""}});
  DataArchive archive;
  archive.Open("ansi.dat");
  // The nameless entry and the second PIC.ANS still count; they are merely out of reach by name.
  EXPECT_EQ(archive.EntryCount, 7);

  struct Case {
    const char* name;
    int16_t result;
    const char* bytes;
  };
  const Case cases[] = {
      {"main.al", 0, "main list"},
      {"MAIN.AL", 0, "main list"},
      {"MIXED.ANS", 0, "mixed"},
      {"mIxEd.aNs", 0, "mixed"},
      {"\x84.txt", 0, "a umlaut"},
      {"\x8E.TXT", -1, ""},  // the capital of 0x84 in the PC set: no match
      {"MAIN", -1, ""},      // a proper prefix of a stored name
      {"MAIN.AL2", -1, ""},  // a stored name is a prefix of it
      {"MAIN.AL ", -1, ""},  // no trimming
      {"pic.ans", 0, "first"},
      {"", -1, ""},
      {"NOSUCH.ANS", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    EXPECT_EQ(Load(archive, c.name, &bytes), c.result);
    EXPECT_EQ(bytes, c.bytes);
  }

  // Called directly to show the three outcomes side by side: found, yet a null pointer and size 0.
  // A caller has to tell "empty" from "missing" by the result, not by the pointer.
  uint8_t* data = nullptr;
  int32_t size = -1;
  EXPECT_EQ(archive.LoadEntry(data, size, PString("empty.asc")), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);

  archive.Close();
  // Back to zero only if Close frees the directory and each loaded block was freed with its right
  // size.
  EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
}

TEST_F(DataArchiveTest, DirectoryIsReadInFileOrderWithCapitals) {
  std::vector<uint8_t> bytes;
  // The explicit length 6 keeps the NUL in the middle; a plain literal would end after its first
  // byte.
  AppendBytes(bytes, std::string("\xFF\x00\x13\x37\x80\x01", 6));  // any header
  AppendInt32(bytes, 2);
  // Offsets count from the start of the data area, not of the file: in "AAABB", offset 3 with size
  // 2 is "BB".
  AppendRecord(bytes, "b.asc", 3, 2);  // entries in any order in the data area
  AppendRecord(bytes, "a.ans", 0, 3);
  AppendBytes(bytes, "AAABB");
  WriteFile("ansi.dat", bytes);

  DataArchive archive;
  archive.Open("ansi.dat");
  // Six header bytes and a four-byte count make 10. Each record is a four-byte name length, five
  // name characters, a four-byte offset and a four-byte size: 17.
  EXPECT_EQ(archive.DataStart, 10 + 17 + 17);
  ASSERT_EQ(archive.EntryCount, 2);
  // Names are stored in capitals, but the order stays that of the file; nothing is sorted by name
  // or offset.
  EXPECT_EQ(archive.Directory[0].Name, "B.ASC");
  EXPECT_EQ(archive.Directory[0].Offset, 3);
  EXPECT_EQ(archive.Directory[0].Size, 2);
  EXPECT_EQ(archive.Directory[1].Name, "A.ANS");
  std::string loaded;
  EXPECT_EQ(Load(archive, "B.ASC", &loaded), 0);
  EXPECT_EQ(loaded, "BB");
  EXPECT_EQ(Load(archive, "A.ANS", &loaded), 0);
  EXPECT_EQ(loaded, "AAA");
  archive.Close();
}

TEST_F(DataArchiveTest, ArchivesWithoutEntriesOpenAndFindNothing) {
  // Zero and negative counts mean an archive without entries, not a malformed one. EntryCount
  // keeps the number as read, so code that loops over it has to cope with a negative value.
  for (int32_t count : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> bytes(6, 'h');
    AppendInt32(bytes, count);
    AppendBytes(bytes, "trailing bytes are never read");
    WriteFile("ansi.dat", bytes);
    DataArchive archive;
    archive.Open("ansi.dat");
    EXPECT_EQ(archive.EntryCount, count);
    EXPECT_EQ(archive.DataStart, 10);
    // No directory block is allocated at all, which is why the heap is already empty before Close.
    EXPECT_EQ(archive.Directory, nullptr);
    std::string loaded;
    EXPECT_EQ(Load(archive, "MAIN.AL", &loaded), -1);
    EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
    archive.Close();
    // Close also resets the fields, wiping even a negative count.
    EXPECT_EQ(archive.EntryCount, 0);
    EXPECT_EQ(archive.DataStart, 0);
  }
}

TEST_F(DataArchiveTest, EntriesOfAnySizeAreLoadedWholeIntoBlocksOfTheirSize) {
  const std::string big = BytePattern(200'000, 1);  // more than 65,535: read in chunks
  // One more than 16 bits can hold: a length cut to 16 bits would come out as 0.
  const std::string exact = BytePattern(65'536, 2);
  WriteArchive({{"BIG.ANS", big}, {"EXACT.ANS", exact}, {"ONE.ASC", "x"}});
  DataArchive archive;
  archive.Open("ansi.dat");
  // Taken after Open, so the differences below measure the entry's block alone.
  const uint64_t directory_heap = m_.Probe().HeapInUse();
  for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
           {"BIG.ANS", big}, {"EXACT.ANS", exact}, {"ONE.ASC", "x"}}) {
    SCOPED_TRACE(name);
    uint8_t* data = nullptr;
    int32_t size = 0;
    ASSERT_EQ(archive.LoadEntry(data, size, PString(name)), 0);
    ASSERT_EQ(size, static_cast<int32_t>(expected.size()));
    // The block is exactly the entry's size, with no rounding or terminator; FreeMem is later
    // given that same size.
    EXPECT_EQ(m_.Probe().HeapInUse() - directory_heap, expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), expected.size()), expected);
    platform::FreeMem(data, static_cast<uint32_t>(size));
  }
  archive.Close();
  EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
}

TEST_F(DataArchiveTest, ThousandsOfEntriesAreAllFound) {
  std::vector<archive_writer::SourceEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    // Sizes run from 1 to 17 bytes and the pattern is seeded with the index, so data from a
    // neighbouring entry would show up as a mismatch.
    entries.push_back({"E" + std::to_string(i) + ".ASC", BytePattern(1 + i % 17, i)});
  }
  // 255 characters is the longest name a record may have; 256 is rejected in the malformed cases
  // below.
  entries.push_back({std::string(255, 'n'), "longest name"});
  WriteArchive(entries);
  DataArchive archive;
  archive.Open("ansi.dat");
  ASSERT_EQ(archive.EntryCount, 3001);
  // The directory is compact: names live in one block, not in 256-byte fields.
  EXPECT_LT(m_.Probe().HeapInUse(), 3001u * 40u);
  // Every seventh entry is enough to sample the whole range, and asking in lower case runs the
  // folding on each one.
  for (int i = 0; i < 3000; i += 7) {
    std::string loaded;
    ASSERT_EQ(Load(archive, "e" + std::to_string(i) + ".asc", &loaded), 0) << i;
    ASSERT_EQ(loaded, entries[static_cast<size_t>(i)].data) << i;
  }
  std::string loaded;
  EXPECT_EQ(Load(archive, std::string(255, 'N'), &loaded), 0);
  EXPECT_EQ(loaded, "longest name");
  archive.Close();
  EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
}

TEST_F(DataArchiveTest, AReadOnlyArchiveOpens) {
  WriteArchive({{"MAIN.AL", "list"}});
  // Leaves no write permission, so Open may ask for no more than read access.
  std::filesystem::permissions(folder_.path() / "ansi.dat",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  DataArchive archive;
  archive.Open("ansi.dat");
  std::string loaded;
  EXPECT_EQ(Load(archive, "MAIN.AL", &loaded), 0);
  EXPECT_EQ(loaded, "list");
  archive.Close();
}

// NewDataArchive returns an archive that is already open, and DisposeDataArchive both closes and
// releases it, so the test calls neither Open nor Close.
TEST_F(DataArchiveTest, HeapFormsReleaseEverything) {
  WriteArchive({{"MAIN.AL", "list"}, {"X.ANS", "x"}});
  DataArchive* archive = NewDataArchive("ansi.dat");
  EXPECT_EQ(archive->EntryCount, 2);
  DisposeDataArchive(archive);
  EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
}

TEST_F(DataArchiveTest, MalformedDirectoriesAreFatalWithTheirReason) {
  // The smallest valid start of a file: six header bytes and the count, with no records yet.
  auto with_count = [](int32_t count) {
    std::vector<uint8_t> bytes(6, 0);
    AppendInt32(bytes, count);
    return bytes;
  };
  // Writes the length field separately from the name so that the two can disagree. The 64 bytes of
  // filler keep the file from ending right after the record, so a bad length has to be reported as
  // such and not as a short file.
  auto one_record = [&](int32_t name_length, const std::string& name, int32_t offset,
                        int32_t size) {
    std::vector<uint8_t> bytes = with_count(1);
    AppendInt32(bytes, name_length);
    AppendBytes(bytes, name);
    AppendInt32(bytes, offset);
    AppendInt32(bytes, size);
    AppendBytes(bytes, std::string(64, 'd'));
    return bytes;
  };
  // Two whole records for a claimed five: reading gets as far as record 3.
  std::vector<uint8_t> two_of_five = with_count(5);
  AppendRecord(two_of_five, "A", 0, 1);
  AppendRecord(two_of_five, "B", 1, 1);
  // 100,000 well-formed empty records, then five bytes: a count no file can hold is found
  // out by reading, without ever trusting it for an allocation.
  std::vector<uint8_t> zero_records = with_count(INT32_MAX);
  // A record of zeros is 12 bytes: name length, offset and size with no name. The five bytes left
  // over are the start of record 100,001, the one the message names.
  zero_records.resize(zero_records.size() + 12 * 100'000 + 5, 0);
  // The name claims 10 characters and the file ends after 5.
  std::vector<uint8_t> cut_in_name = with_count(1);
  AppendInt32(cut_in_name, 10);
  AppendBytes(cut_in_name, "SHORT");
  // Name and offset are complete here; the file ends within the size field.
  std::vector<uint8_t> cut_in_size = with_count(1);
  AppendInt32(cut_in_size, 1);
  AppendBytes(cut_in_size, "A");
  AppendInt32(cut_in_size, 0);
  AppendBytes(cut_in_size, "\x01\x00");

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Message numbers count records from 1. The length cases show that a length outside 0 to 255 is
  // refused before the name is read: with 2147483647 the file would otherwise be reported as too
  // short.
  const Case cases[] = {
      {"empty file", {}, "Runtime error 100: ansi.dat: the file ends inside the header"},
      {"header only", std::vector<uint8_t>(8, 0),
       "Runtime error 100: ansi.dat: the file ends inside the entry count"},
      {"count beyond the records", two_of_five,
       "Runtime error 100: ansi.dat: the directory claims 5 entries, but the file ends inside "
       "record 3"},
      {"count no file can hold", with_count(INT32_MAX),
       "Runtime error 100: ansi.dat: the directory claims 2147483647 entries, but the file "
       "ends inside record 1"},
      {"count beyond a long run of records", zero_records,
       "Runtime error 100: ansi.dat: the directory claims 2147483647 entries, but the file "
       "ends inside record 100001"},
      {"record cut inside its name", cut_in_name,
       "Runtime error 100: ansi.dat: the directory claims 1 entries, but the file ends inside "
       "record 1"},
      {"record cut inside its size", cut_in_size,
       "Runtime error 100: ansi.dat: the directory claims 1 entries, but the file ends inside "
       "record 1"},
      {"negative name length", one_record(-1, "", 0, 0),
       "Runtime error 100: ansi.dat: directory record 1 has name length -1 (0 to 255 allowed)"},
      {"name length 256", one_record(256, std::string(256, 'x'), 0, 0),
       "Runtime error 100: ansi.dat: directory record 1 has name length 256 (0 to 255 allowed)"},
      {"huge name length", one_record(INT32_MAX, "", 0, 0),
       "Runtime error 100: ansi.dat: directory record 1 has name length 2147483647 (0 to 255 "
       "allowed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("ansi.dat", c.bytes);
    DataArchive archive;
    EXPECT_EQ(RunErrorOf([&] { archive.Open("ansi.dat"); }, 100), c.message);
    // Nothing was allocated on the strength of an unproven count.
    EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
    // The run-time error left Open halfway with the file still open, so the handle is closed here
    // before the next case writes the file again.
    platform::DosClose(archive.ArchiveFile);
  }
}

// A record is acted on only when its entry is loaded: an archive with bad records opens,
// its good entries load, and loading a bad one is run-time error 100 naming it.
TEST_F(DataArchiveTest, AnEntryOutsideTheFileIsRunError100NamingItWhenLoaded) {
  // The data area will be the six bytes "abcdef". FITS.ANS ends at 0 + 4 = 4, inside it;
  // Beyond.Ans would end at 2 + 10 = 12.
  std::vector<uint8_t> bytes(6, 0);
  AppendInt32(bytes, 5);
  AppendRecord(bytes, "FITS.ANS", 0, 4);
  AppendRecord(bytes, "Beyond.Ans", 2, 10);
  AppendRecord(bytes, "BEFORE.ANS", -4, 1);
  AppendRecord(bytes, "UNSIZED.ANS", 0, -1);
  // Wrong in both fields, to pin the order of the checks: the offset is reported first.
  AppendRecord(bytes, "BOTH.ANS", INT32_MIN, INT32_MIN);
  AppendBytes(bytes, "abcdef");
  WriteFile("ansi.dat", bytes);
  DataArchive archive;
  archive.Open("ansi.dat");
  EXPECT_EQ(archive.EntryCount, 5);
  std::string loaded;
  EXPECT_EQ(Load(archive, "FITS.ANS", &loaded), 0);
  EXPECT_EQ(loaded, "abcd");
  // The messages show names in capitals, whatever the case in the file or in the request.
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"BEYOND.ANS",
       "Runtime error 100: ansi.dat: entry \"BEYOND.ANS\" (offset 2, size 10) reaches past "
       "the end of the file"},
      {"before.ans",
       "Runtime error 100: ansi.dat: entry \"BEFORE.ANS\" has a negative offset (-4)"},
      {"UNSIZED.ANS",
       "Runtime error 100: ansi.dat: entry \"UNSIZED.ANS\" has a negative size (-1)"},
      {"BOTH.ANS",
       "Runtime error 100: ansi.dat: entry \"BOTH.ANS\" has a negative offset (-2147483648)"},
  };
  const uint64_t heap_before = m_.Probe().HeapInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunErrorOf([&] { Load(archive, c.name, &loaded); }, 100), c.message);
  }
  // Negative offsets and sizes are refused before any allocation. Only BEYOND.ANS gets its 10-byte
  // block first, and the run-time error leaves that block on the heap.
  EXPECT_EQ(m_.Probe().HeapInUse(), heap_before + 10) << "only the read that came up short "
                                                         "allocated its block";
}

TEST_F(DataArchiveTest, FileErrorsAreFatalWithTheDosCode) {
  DataArchive archive;
  // No archive has been written to the folder yet.
  EXPECT_EQ(RunErrorOf([&] { archive.Open("ansi.dat"); }, platform::kDosFileNotFound),
            "Runtime error 2: ansi.dat: cannot open the archive");

  WriteArchive({{"MAIN.AL", "list"}});
  // Reads are counted from this call on. The header and the count are the first two, so the third
  // falls in the directory.
  m_.Probe().FailDosReadAt(3, platform::kDosReadFault);  // inside the first directory record
  EXPECT_EQ(RunErrorOf([&] { archive.Open("ansi.dat"); }, platform::kDosReadFault),
            "Runtime error 30: ansi.dat: read error");
  platform::DosClose(archive.ArchiveFile);

  archive.Open("ansi.dat");
  // A load reads the entry's record again before its bytes, so the second read is the one for the
  // data.
  m_.Probe().FailDosReadAt(2, platform::kDosReadFault);  // its bytes, after its record
  std::string loaded;
  EXPECT_EQ(RunErrorOf([&] { Load(archive, "MAIN.AL", &loaded); }, platform::kDosReadFault),
            "Runtime error 30: ansi.dat: read error");
  // DOS reports no error this time but delivers fewer bytes than the 4 asked for. That counts as
  // an entry past the end of the file, code 100, and not as a read fault, code 30.
  m_.Probe().FailDosReadAt(2, 0, 2);  // a short read
  EXPECT_EQ(RunErrorOf([&] { Load(archive, "MAIN.AL", &loaded); }, 100),
            "Runtime error 100: ansi.dat: entry \"MAIN.AL\" (offset 0, size 4) reaches past the "
            "end of the file");
  // Failed loads leave the archive open, so this first Close succeeds; the second finds the handle
  // no longer valid.
  archive.Close();
  EXPECT_EQ(RunErrorOf([&] { archive.Close(); }, platform::kDosInvalidHandle),
            "Runtime error 6: ansi.dat: close failed");
}

TEST_F(DataArchiveTest, AnExhaustedHeapIsRunError203) {
  WriteArchive({{"BIG.ANS", BytePattern(100'000, 3)}});
  DataArchive archive;
  archive.Open("ansi.dat");
  // Leaves room for 50,000 bytes beyond the directory, half of what the entry needs.
  m_.SetHeapLimit(m_.Probe().HeapInUse() + 50'000);
  std::string loaded;
  // Only the exit code is checked; the text of the message is left open.
  RunErrorOf([&] { Load(archive, "BIG.ANS", &loaded); }, 203);
  m_.SetHeapLimit(600 * 1024);
  archive.Close();
}

}  // namespace

namespace {

// The file changes under the open archive, as a pack served while it is browsed does: a
// load takes the entry's record as it stands now (offset and size), an entry whose record
// now names another is gone, and names new to the file are found once the directory is
// read again.
TEST_F(DataArchiveTest, RecordsAreReadAgainAtLoadAndTheDirectoryOnReload) {
  WriteArchive({{"A.ANS", "one"}, {"L.AL", "list"}});
  DataArchive archive;
  archive.Open("ansi.dat");
  const uint64_t heap = m_.Probe().HeapInUse();
  // Names and record positions stay the same while the first entry grows from 3 to 12 bytes. A
  // size remembered from Open would cut the text after 3.
  WriteArchive({{"A.ANS", "a longer one"}, {"L.AL", "x"}});  // the same file, other bytes
  std::string bytes;
  EXPECT_EQ(Load(archive, "a.ans", &bytes), 0);
  EXPECT_EQ(bytes, "a longer one");

  WriteArchive({{"A.ANS", "a longer one"}, {"L.AL", "x"}, {"B.ANS", "bee"}});
  EXPECT_EQ(Load(archive, "B.ANS", &bytes), -1) << "not in the directory read";
  // Reads the directory afresh from the file that is already open; no Close or Open is needed.
  archive.Reload();
  EXPECT_EQ(archive.EntryCount, 3);
  EXPECT_EQ(Load(archive, "B.ANS", &bytes), 0);
  EXPECT_EQ(bytes, "bee");
  // The exact growth for B.ANS is one ArchiveEntry and five name characters. A directory left over
  // from before would add its own size on top.
  EXPECT_EQ(m_.Probe().HeapInUse(), heap + sizeof(ArchiveEntry) + 5)
      << "the old directory freed, the new one kept";

  // The directory in memory still says A.ANS for record 0, but the record now reads C.ANS, so the
  // load reports a miss instead of returning another picture's bytes. L.AL keeps its place and
  // still loads.
  WriteArchive({{"C.ANS", "sea"}, {"L.AL", "x"}, {"B.ANS", "bee"}});  // record 0 renamed
  EXPECT_EQ(Load(archive, "A.ANS", &bytes), -1);
  EXPECT_EQ(Load(archive, "L.AL", &bytes), 0);
  EXPECT_EQ(bytes, "x");
  archive.Close();
}

}  // namespace
