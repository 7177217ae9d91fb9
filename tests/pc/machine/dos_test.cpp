// DOS file services over host files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The machine and its binding are optionals so that the constructor body can write the host file
// first and then build them on the finished folder. Destruction runs backwards: the binding goes
// first, then the machine, then the folder. The file holds ten digits, so the byte at offset n is
// the digit n, and the tests can read a position off the data.
class DosTest : public ::testing::Test {
 protected:
  DosTest() {
    scratch_.Write("ANSI.DAT", "0123456789");
    machine_.emplace(machine::MachineConfig{.dos_directory = dir_.string()});
    bind_.emplace(*machine_);
  }
  testing_support::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  std::optional<machine::Machine> machine_;
  std::optional<machine::Machine::Binding> bind_;
};

// A bare name that is not in the folder gives "file not found", while a name with a slash, a drive
// colon or only dots gives "path not found", whether or not such a file exists on the host. The
// host file is ANSI.DAT, so the lower-case case proves the search ignores letter case.
TEST_F(DosTest, OpenFindsNamesWithoutLetterCaseAndRejectsPaths) {
  struct Case {
    const char* name;
    uint16_t error;
  } cases[] = {
      {"ansi.dat", platform::kDosOk},
      {"ANSI.DAT", platform::kDosOk},
      {"missing.dat", platform::kDosFileNotFound},
      {"../ansi.dat", platform::kDosPathNotFound},
      {"/etc/passwd", platform::kDosPathNotFound},
      {"C:ANSI.DAT", platform::kDosPathNotFound},
      {"..", platform::kDosPathNotFound},
      {"", platform::kDosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DosHandle handle = 0;
    EXPECT_EQ(platform::DosOpen(c.name, platform::kDosReadOnly, &handle), c.error);
    // Only a successful open yields a handle that has to be closed.
    if (c.error == platform::kDosOk) {
      EXPECT_EQ(platform::DosClose(handle), platform::kDosOk);
    }
  }
}

// Only regular files open: a FIFO (no writer: a plain open would wait for ever), a device
// and a folder are refused at once.
TEST_F(DosTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.DAT").c_str(), 0600), 0);
  // A link stands in for a device node, which takes special rights to create. The check must
  // therefore look at the link's target, not at the link.
  fs::create_symlink("/dev/zero", dir_ / "ZERO.DAT");
  fs::create_directory(dir_ / "FOLDER.DAT");
  for (const char* name : {"pipe.dat", "zero.dat", "folder.dat"}) {
    SCOPED_TRACE(name);
    // The open runs on its own thread so that a call that blocks shows up as a timeout instead of
    // hanging the whole test run.
    auto open = std::async(std::launch::async, [this, name] {
      // The fixture's binding was made on the test's thread, so the worker binds the machine for
      // itself.
      const machine::Machine::Binding bind(*machine_);
      platform::DosHandle handle = 0;
      return platform::DosOpen(name, platform::kDosReadOnly, &handle);
    });
    if (open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // get() below, like the future's destructor, would wait for ever on a stuck open. Opening
      // the FIFO's write end releases the reader; with O_NONBLOCK this open fails at once if no
      // reader is there, instead of blocking in turn.
      ADD_FAILURE() << "the open waits";
      ::close(::open((dir_ / "PIPE.DAT").c_str(), O_WRONLY | O_NONBLOCK));  // lets it go
    }
    EXPECT_EQ(open.get(), platform::kDosAccessDenied);
  }
}

TEST_F(DosTest, ReadOnlyFileOpensForReadingButNotForWriting) {
  // Leaves the owner nothing but the read bit, so the outcome depends on the access mode asked
  // for.
  fs::permissions(dir_ / "ANSI.DAT", fs::perms::owner_read);
  platform::DosHandle handle = 0;
  if (::geteuid() != 0) {  // root may write anything
    EXPECT_EQ(platform::DosOpen("ansi.dat", platform::kDosReadWrite, &handle),
              platform::kDosAccessDenied);
  }
  // The same file must still open for reading, so the refusal above was about the mode and not the
  // file.
  ASSERT_EQ(platform::DosOpen("ansi.dat", platform::kDosReadOnly, &handle), platform::kDosOk);
  char buffer[4] = {};
  uint16_t got = 0;
  EXPECT_EQ(platform::DosRead(handle, buffer, 4, &got), platform::kDosOk);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  platform::DosClose(handle);
}

TEST_F(DosTest, SeekTellAndShortReadsAtTheEnd) {
  platform::DosHandle handle = 0;
  ASSERT_EQ(platform::DosOpen("ansi.dat", platform::kDosReadOnly, &handle), platform::kDosOk);
  // Seven of ten bytes are skipped, so the request for 8 below can deliver only the 3 that are
  // left.
  EXPECT_EQ(platform::DosSeek(handle, 7), platform::kDosOk);
  uint32_t at = 0;
  EXPECT_EQ(platform::DosTell(handle, &at), platform::kDosOk);
  EXPECT_EQ(at, 7u);
  char buffer[8] = {};
  uint16_t got = 0;
  EXPECT_EQ(platform::DosRead(handle, buffer, 8, &got), platform::kDosOk);
  EXPECT_EQ(got, 3) << "the read stops at the end of the file";
  // Reading at the end is not an error: the call succeeds with a count of 0, which is how a caller
  // recognises the end.
  EXPECT_EQ(platform::DosRead(handle, buffer, 8, &got), platform::kDosOk);
  EXPECT_EQ(got, 0);
  // No open returned 99, so the number itself must be rejected.
  EXPECT_EQ(platform::DosRead(99, buffer, 8, &got), platform::kDosInvalidHandle);
  platform::DosClose(handle);
  EXPECT_EQ(platform::DosClose(handle), platform::kDosInvalidHandle);
}

TEST_F(DosTest, InjectedReadFaults) {
  platform::DosHandle handle = 0;
  ASSERT_EQ(platform::DosOpen("ansi.dat", platform::kDosReadOnly, &handle), platform::kDosOk);
  char buffer[8] = {};
  uint16_t got = 0;
  // The count starts at this call: the first read from here on works and the second reports the
  // fault.
  machine_->Probe().FailDosReadAt(2, platform::kDosReadFault);
  EXPECT_EQ(platform::DosRead(handle, buffer, 2, &got), platform::kDosOk);
  EXPECT_EQ(platform::DosRead(handle, buffer, 2, &got), platform::kDosReadFault);
  // With error 0 and a count of 1 the read reports success but delivers one byte of the four asked
  // for, a short read in the middle of the file.
  machine_->Probe().FailDosReadAt(1, 0, 1);
  EXPECT_EQ(platform::DosRead(handle, buffer, 4, &got), platform::kDosOk);
  EXPECT_EQ(got, 1);
  // The file is long enough for a full read here: even if the faulted read had moved the position,
  // 2 + 2 + 1 + 4 = 9 of its 10 bytes are used.
  EXPECT_EQ(platform::DosRead(handle, buffer, 4, &got), platform::kDosOk);
  EXPECT_EQ(got, 4) << "only the nth read fails";
  platform::DosClose(handle);
}

// A memory file hides the host file of the same name and behaves as a host file does:
// names without letter case, reads that stop at its end, seeks past it, injected faults.
TEST_F(DosTest, MemoryFilesComeBeforeTheHostFolder) {
  // Stored in mixed case and opened in upper case below, so memory files must ignore letter case
  // too.
  machine_->AddMemoryFile("Ansi.Dat", {'m', 'e', 'm', 'o', 'r', 'y'});
  machine_->AddMemoryFile("only.bin", {});
  platform::DosHandle handle = 0;
  ASSERT_EQ(platform::DosOpen("ANSI.DAT", platform::kDosReadWrite, &handle), platform::kDosOk);
  char buffer[8] = {};
  uint16_t got = 0;
  EXPECT_EQ(platform::DosRead(handle, buffer, 4, &got), platform::kDosOk);
  EXPECT_EQ(std::string(buffer, got), "memo") << "not the host file's 0123";
  uint32_t at = 0;
  EXPECT_EQ(platform::DosTell(handle, &at), platform::kDosOk);
  EXPECT_EQ(at, 4u);
  EXPECT_EQ(platform::DosRead(handle, buffer, 8, &got), platform::kDosOk);
  EXPECT_EQ(std::string(buffer, got), "ry") << "the read stops at the end";
  // Seeking far past the six bytes succeeds. The read there returns 0 bytes and leaves the
  // position at 1000 instead of pulling it back to the end.
  EXPECT_EQ(platform::DosSeek(handle, 1000), platform::kDosOk);
  EXPECT_EQ(platform::DosRead(handle, buffer, 8, &got), platform::kDosOk);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(platform::DosTell(handle, &at), platform::kDosOk);
  EXPECT_EQ(at, 1000u);

  // Replacing the file leaves the open handle on the old bytes.
  machine_->AddMemoryFile("ansi.dat", {'n', 'e', 'w'});
  // The position is still 1000, so it has to go back to the start before the old bytes can show.
  EXPECT_EQ(platform::DosSeek(handle, 0), platform::kDosOk);
  EXPECT_EQ(platform::DosRead(handle, buffer, 2, &got), platform::kDosOk);
  EXPECT_EQ(std::string(buffer, got), "me");
  platform::DosHandle second = 0;
  // An open after the replacement sees the new bytes, while the first handle stays open beside it
  // with its own contents and position.
  ASSERT_EQ(platform::DosOpen("ansi.dat", platform::kDosReadOnly, &second), platform::kDosOk);
  EXPECT_NE(second, handle);
  machine_->Probe().FailDosReadAt(1, 0, 1);
  EXPECT_EQ(platform::DosRead(second, buffer, 8, &got), platform::kDosOk);
  EXPECT_EQ(std::string(buffer, got), "n") << "a short read";
  EXPECT_EQ(platform::DosRead(second, buffer, 8, &got), platform::kDosOk);
  EXPECT_EQ(std::string(buffer, got), "ew");
  // The fault is tied to the next read and not to a handle: the one above hit second, this one
  // hits handle.
  machine_->Probe().FailDosReadAt(1, platform::kDosReadFault);
  EXPECT_EQ(platform::DosRead(handle, buffer, 2, &got), platform::kDosReadFault);
  EXPECT_EQ(platform::DosClose(second), platform::kDosOk);
  // Closing second must not have closed this handle; only the repeated close below is invalid.
  EXPECT_EQ(platform::DosClose(handle), platform::kDosOk);
  EXPECT_EQ(platform::DosClose(handle), platform::kDosInvalidHandle);

  EXPECT_EQ(platform::DosOpen("ONLY.BIN", platform::kDosReadOnly, &handle), platform::kDosOk)
      << "a memory file needs no host file";
  EXPECT_EQ(platform::DosRead(handle, buffer, 8, &got), platform::kDosOk);
  EXPECT_EQ(got, 0);
  platform::DosClose(handle);
  EXPECT_EQ(platform::DosOpen("../only.bin", platform::kDosReadOnly, &handle),
            platform::kDosPathNotFound)
      << "only bare names, as for host files";
}

}  // namespace
