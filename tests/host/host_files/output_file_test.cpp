/*
 * Checks that writing an output file either puts the bytes where the given path leads or leaves
 * what was there alone, with an error message that starts with the path. The file tests work on
 * real files, links, FIFOs and devices in a scratch folder, and compare the folder's listing
 * afterwards as well as the contents. The remaining tests need no folder: one closes standard
 * streams in a forked child and reads its exit status, the other compares escaped text with the
 * expected strings.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "host/host_files/host_files.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace host_files {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

// The span points into `text` and copies nothing. For a literal, as in Bytes("new"), the temporary
// string lives until the end of the full expression: pass the result straight to a call, as
// storing it would leave it dangling.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class OutputFileTest : public testing::Test {
 protected:
  // Every name in the folder tree, so that a stray temporary file shows.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    // The iterator lists a link by its own name and does not descend through it. Its order is
    // unspecified, hence the sort before comparing.
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      names.push_back(e.path().lexically_relative(dir_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay above dir_: members are initialised in declaration order, and dir_ takes its value
  // from this one.
  testing_support::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// Each kind of target: what is there before, and what must be there after writing "new".
TEST_F(OutputFileTest, EveryKindOfTargetGetsTheBytesWhereTheUserPointed) {
  const std::string out = (dir_ / "out").string();
  // Outlives the single case that uses it, because `before` starts the reader and `after` collects
  // its result.
  std::future<std::string> reader;
  struct Case {
    const char* name;
    std::function<void()> before;
    const char* error;  // after "PATH: "; empty: the write succeeds
    std::function<void()> after;
    std::vector<std::string> listing;
    // Relative to dir_; a case that leaves it out writes to "out".
    const char* target = "out";
  } cases[] = {
      {"a new file", [] {}, "", [&] { EXPECT_EQ(ReadFile(out), "new"); }, {"out"}},
      {"a regular file keeps its permissions",
       [&] {
         std::ofstream(out) << "old content";
         // Under the common umask 022 a new file gets 0644 (0666 without 022), so 0640 shows
         // whether the old mode was kept.
         fs::permissions(out, fs::perms(0640));
       },
       "",
       [&] {
         EXPECT_EQ(ReadFile(out), "new");
         EXPECT_EQ(fs::status(out).permissions(), fs::perms(0640));
       },
       {"out"}},
      {"a link to a regular file writes the file",
       [&] {
         fs::create_directory(dir_ / "sub");
         std::ofstream(dir_ / "sub" / "real") << "old";
         // A relative link target is resolved from the link's own folder, not from the working
         // directory.
         fs::create_symlink("sub/real", out);
       },
       "",
       [&] {
         EXPECT_TRUE(fs::is_symlink(out));
         EXPECT_EQ(ReadFile(dir_ / "sub" / "real"), "new");
       },
       {"out", "sub", "sub/real"}},
      {"a link to /dev/null stays",
       [&] { fs::create_symlink("/dev/null", out); },
       "",
       [&] { EXPECT_EQ(fs::read_symlink(out), "/dev/null"); },
       {"out"}},
      {"a FIFO is written in place",
       [&] {
         ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
         // Opening a FIFO blocks until its other end is opened too, so the reader needs its own
         // thread. A deferred launch would not read until get(), after WriteFile.
         reader = std::async(std::launch::async, [&] { return ReadFile(out); });
       },
       "",
       [&] {
         EXPECT_EQ(reader.get(), "new");
         EXPECT_TRUE(fs::is_fifo(out));
       },
       {"out"}},
      {"a full device fails",
       [&] { fs::create_symlink("/dev/full", out); },
       "No space left on device",
       [&] { EXPECT_TRUE(fs::is_symlink(out)); },
       {"out"}},
      {"a folder is refused",
       [&] { fs::create_directory(out); },
       "is a folder",
       [&] { EXPECT_TRUE(fs::is_empty(out)); },
       {"out"}},
      {"a missing folder", [] {}, "No such file or directory", [] {}, {}, "nowhere/out"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes links themselves, not what they point to, so the cases on /dev/null and /dev/full
    // leave the devices alone.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.before();
    std::string err;
    const std::string path = (dir_ / c.target).string();
    const bool fails = *c.error != '\0';
    EXPECT_EQ(WriteFile(path, Bytes("new"), &err), !fails);
    // A case without an error also requires `err` to stay empty.
    EXPECT_EQ(err, fails ? path + ": " + c.error : "");
    c.after();
    EXPECT_EQ(Listing(), c.listing);
  }
}

TEST_F(OutputFileTest, AnUnfinishedFileLeavesTheTargetAsItWas) {
  const fs::path out = dir_ / "out";
  std::ofstream(out) << "old";
  {
    OutputFile file;
    std::string err;
    ASSERT_TRUE(file.Open(out, &err)) << err;
    EXPECT_TRUE(file.Write(Bytes("new")));
    // From here on Write and Commit return false, and Commit reports this reason after the path.
    file.Fail("too long");
    EXPECT_FALSE(file.Write(Bytes("more")));
    EXPECT_FALSE(file.Commit(&err));
    EXPECT_EQ(err, out.string() + ": too long");
  }
  {
    OutputFile file;  // never committed: the destructor abandons it
    std::string err;
    ASSERT_TRUE(file.Open(out, &err)) << err;
    file.Write(Bytes("half"));
  }
  // Read after both scopes have closed, so that the destructors have run.
  EXPECT_EQ(ReadFile(out), "old");
  EXPECT_EQ(Listing(), std::vector<std::string>{"out"});
}

TEST_F(OutputFileTest, CheckWritableCreatesNothingAndNeverWaitsForAReader) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir_ / "new").string(), ""},
      {(dir_ / "fifo").string(), ""},  // no reader: an open for writing would block
      {(dir_ / "folder").string(), (dir_ / "folder").string() + ": is a folder"},
      {(dir_ / "nowhere" / "x").string(),
       (dir_ / "nowhere" / "x").string() + ": No such file or directory"},
      // A name from a key script's "shot" line is escaped as every name printed is.
      {(dir_ / "\x1b]0;x\x07" / "a.png").string(),
       dir_.string() + "/\\x1B]0;x\\x07/a.png: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string err;
    EXPECT_EQ(CheckWritable(c.path, &err), c.error.empty());
    EXPECT_EQ(err, c.error);
  }
  // "new" was reported writable but is not listed: the check left no file behind.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"fifo", "folder"}));
}

// With descriptor 1 closed, the next file opened would become standard output.
TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull) {
  // The streams are closed in a child, so the test runner keeps its own.
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(0);
    ::close(1);
    OpenStandardStreams();
    struct stat out {
    }, null{};
    // open() returns the lowest free descriptor, so a number above 2 means that 0, 1 and 2 are all
    // taken.
    const int fd = ::open("/dev/null", O_RDONLY);
    const bool ok = fd > 2 && ::fstat(1, &out) == 0 && ::stat("/dev/null", &null) == 0 &&
                    out.st_rdev == null.st_rdev && ::fcntl(0, F_GETFD) >= 0 &&
                    ::fcntl(2, F_GETFD) >= 0;
    // Ends the child without running exit handlers or flushing output buffers copied from the
    // parent; the verdict travels in the exit status.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Text echoed in messages: every byte outside printable ASCII as \xNN, a backslash doubled
// (so that "\x41" typed is not taken for "A"), a word cut after kMaxShownWordBytes bytes.
TEST(StandardStreams, EchoedTextCannotReachTheTerminalRaw) {
  const std::string at_cap(kMaxShownWordBytes, 'a');
  const struct {
    std::string text;
    std::string printable;
    std::string shown;
  } cases[] = {
      {"PIC.ANS", "PIC.ANS", "PIC.ANS"},
      {"\x1b[31mRED\x1b]0;x\x07", "\\x1B[31mRED\\x1B]0;x\\x07", "\\x1B[31mRED\\x1B]0;x\\x07"},
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"caf\xc3\xa9 \xff\x7f", "caf\\xC3\\xA9 \\xFF\\x7F", "caf\\xC3\\xA9 \\xFF\\x7F"},
      {"C:\\x41", "C:\\\\x41", "C:\\\\x41"},
      {at_cap, at_cap, at_cap},
      {at_cap + "b", at_cap + "b", at_cap + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.text.substr(0, 80)));
    EXPECT_EQ(Printable(c.text), c.printable);
    EXPECT_EQ(ShownWord(c.text), c.shown);
  }
  // A megabyte of escapes is shown as its first bytes only.
  std::string escapes;
  // The cut counts bytes of the input, not characters shown: each escape byte becomes four
  // characters, so the result is four times kMaxShownWordBytes long, plus the dots.
  for (size_t i = 0; i < kMaxShownWordBytes; ++i) escapes += "\\x1B";
  EXPECT_EQ(ShownWord(std::string(1 << 20, '\x1b')), escapes + "...");
}

}  // namespace
}  // namespace host_files
