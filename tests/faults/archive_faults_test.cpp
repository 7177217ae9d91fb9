// Faults of the DOS file services and the heap while the archive opens and loads an entry:
// each ends the program with its run-time error and a message that says what failed, and
// leaves on the heap exactly the blocks the archive held when it stopped.
#include <gtest/gtest.h>

#include <string>

#include "archive/data_archive.h"
#include "fault_rig.h"
#include "pc/platform.h"

namespace {

using faults_test::Fault;
using faults_test::FaultTest;

// The pack: ten entries, so a directory of 10 records (240 bytes in memory) and 88 bytes
// of names.
constexpr uint32_t kDirectoryBytes = 10 * sizeof(ArchiveEntry);
constexpr uint32_t kNameBytes = 88;

struct Case {
  const char* what;
  Fault fault;
  int code;
  std::string message;  // behind "Runtime error N: "
  uint64_t heap_left;   // bytes in use when the program stops
};

TEST_F(FaultTest, OpeningTheArchive) {
  // The reads of Open: the header, the entry count, then the directory through a 4 KB
  // buffer twice (a pass that checks the records, then one that keeps them).
  const Case cases[] = {
      {"header read fails", {Fault::kReadError, 1}, 30, "ansi.dat: read error", 0},
      {"header short",
       {Fault::kShortRead, 1, 3},
       100,
       "ansi.dat: the file ends inside the header",
       0},
      {"count short",
       {Fault::kShortRead, 2, 2},
       100,
       "ansi.dat: the file ends inside the entry count",
       0},
      {"count read fails", {Fault::kReadError, 2}, 30, "ansi.dat: read error", 0},
      {"directory empty",
       {Fault::kShortRead, 3, 0},
       100,
       "ansi.dat: the directory claims 10 entries, but the file ends inside record 1",
       0},
      {"directory cut in record 2",
       {Fault::kShortRead, 3, 30},
       100,
       "ansi.dat: the directory claims 10 entries, but the file ends inside record 2",
       0},
      {"second pass short",
       {Fault::kShortRead, 4, 0},
       100,
       "ansi.dat: the directory claims 10 entries, but the file ends inside record 1",
       kDirectoryBytes + kNameBytes},
      {"second pass fails",
       {Fault::kReadError, 4},
       30,
       "ansi.dat: read error",
       kDirectoryBytes + kNameBytes},
      {"no memory for the directory",
       {Fault::kNoMemory, 1},
       203,
       "heap overflow: no room for a block of 240 bytes",
       0},
      {"no memory for the names",
       {Fault::kNoMemory, 2},
       203,
       "heap overflow: no room for a block of 88 bytes",
       kDirectoryBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProgramGlobals();
    ASSERT_EQ(m_.Probe().HeapInUse(), 0u);
    c.fault.InjectInto(m_);
    DataArchive archive;
    const auto error = RunErrorOf([&] { archive.Open("ansi.dat"); });
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text, "Runtime error " + std::to_string(c.code) + ": " + c.message);
    EXPECT_EQ(m_.Probe().HeapInUse(), c.heap_left);
    // Give back what the program would have left to DOS, for the next row.
    if (archive.Directory != nullptr) platform::FreeMem(archive.Directory, kDirectoryBytes);
    if (archive.NameBlock != nullptr) platform::FreeMem(archive.NameBlock, kNameBytes);
    platform::DosClose(archive.ArchiveFile);
    m_.Probe().FailDosReadAt(0, 0);
    m_.Probe().FailAllocationAt(0);
  }
}

TEST_F(FaultTest, LoadingAnEntry) {
  DataArchive archive;
  archive.Open("ansi.dat");
  const uint64_t archive_bytes = m_.Probe().HeapInUse();
  ASSERT_EQ(archive_bytes, kDirectoryBytes + kNameBytes);
  const uint32_t size = faults_test::EntrySize("PIC.ANS");
  const std::string past_end = "ansi.dat: entry \"PIC.ANS\" (" + faults_test::Placement("PIC.ANS") +
                               ") reaches past the end of the file";
  const std::string no_room =
      "heap overflow: no room for a block of " + std::to_string(size) + " bytes";
  const Case cases[] = {
      // The first read is the entry's record again, the second its bytes.
      {"record read fails", {Fault::kReadError, 1}, 30, "ansi.dat: read error", 0},
      {"record cut short",
       {Fault::kShortRead, 1, 5},
       100,
       "ansi.dat: the file ends inside the record of \"PIC.ANS\"",
       0},
      {"read fails", {Fault::kReadError, 2}, 30, "ansi.dat: read error", size},
      {"read short", {Fault::kShortRead, 2, 5}, 100, past_end, size},
      {"nothing read", {Fault::kShortRead, 2, 0}, 100, past_end, size},
      {"no memory", {Fault::kNoMemory, 1}, 203, no_room, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fault.InjectInto(m_);
    uint8_t* data = nullptr;
    int32_t loaded = 0;
    const auto error = RunErrorOf([&] { archive.LoadEntry(data, loaded, "pic.ans"); });
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text, "Runtime error " + std::to_string(c.code) + ": " + c.message);
    EXPECT_EQ(m_.Probe().HeapInUse(), archive_bytes + c.heap_left)
        << "only the block being filled is left";
    if (data != nullptr) platform::FreeMem(data, static_cast<uint32_t>(loaded));
  }

  // A heap too full for the entry fails the same way as an injected failure.
  m_.SetHeapLimit(archive_bytes + size - 1);
  uint8_t* data = nullptr;
  int32_t loaded = 0;
  const auto error = RunErrorOf([&] { archive.LoadEntry(data, loaded, "PIC.ANS"); });
  EXPECT_EQ(error.code, 203);
  EXPECT_EQ(error.text, "Runtime error 203: " + no_room);
  m_.SetHeapLimit(archive_bytes + size);
  ASSERT_EQ(archive.LoadEntry(data, loaded, "PIC.ANS"), 0) << "exactly enough room";
  platform::FreeMem(data, size);
  archive.Close();
  EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
}

}  // namespace
