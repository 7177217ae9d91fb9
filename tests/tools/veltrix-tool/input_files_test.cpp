// What the tool reads: FIFOs and devices refused without waiting, archives of any size
// listed in little memory, running out of memory reported (a failed allocation or a size
// no container holds).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "formats/tool_files/tool_files.h"
#include "tool_fixture.h"

namespace tool_test {
namespace {

// The child gives up after 20 s, so that a tool that waits fails the test instead of
// hanging it.
ChildSetup WithAlarm() {
  ChildSetup setup;
  setup.before_exec = [] { alarm(20); };
  return setup;
}

using InputFilesTest = ToolTest;

TEST_F(InputFilesTest, FifosAndDevicesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // no writer ever comes
  fs::create_symlink("/dev/zero", dir_ / "zero");
  for (const char* input : {"fifo", "zero"}) {
    const std::vector<std::vector<std::string>> commands = {{"list", input},
                                                            {"check", input},
                                                            {"pack", "out.dat", input},
                                                            {"opl", input, "-o", "out.wav"}};
    for (const std::vector<std::string>& words : commands) {
      SCOPED_TRACE(words[0] + " " + input);
      const Result result = Run(words, WithAlarm());
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.err,
                "veltrix-tool " + words[0] + ": " + input + ": is not a regular file\n");
    }
  }
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"fifo", "zero"}));
}

TEST_F(InputFilesTest, ListReadsTheDirectoryAloneInLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit and the sanitizer do not mix";
  SparsePack(dir_ / "big.dat", 2000000000);
  const Result result = Run({"list", "big.dat"}, WithMemoryLimit(256u << 20));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("BIG.ANS                          2000000000          0  ansi\n1 "
                            "entries, data area at byte 29\n"),
            std::string::npos)
      << result.out;
}

// Running out of memory names the file, whether in reading it or in what is made of it once
// read: a text whose tabs become spaces, a song source of 20 Mi words on one line.
TEST_F(InputFilesTest, RunningOutOfMemoryIsAMessage) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit and the sanitizer do not mix";
  SparsePack(dir_ / "big.dat", 1000000000);
  Write("tabs.asc", [] {
    std::string text;
    for (int i = 0; i < 2500000; ++i) text += "\t\t\t\t\t\t\t\n";
    return text;
  }());
  Write("song.txt", [] {
    std::string words;
    for (int i = 0; i < (20 << 20); ++i) words += "x ";
    return words;
  }());
  const struct {
    std::vector<std::string> words;
    const char* err;
  } cases[] = {
      {{"pack", "out.dat", "big.dat"}, "veltrix-tool pack: big.dat: out of memory\n"},
      {{"pack", "out.dat", "tabs.asc", "--convert"},
       "veltrix-tool pack: tabs.asc: out of memory\n"},
      {{"render", "tabs.asc", "-o", "out.dat", "--convert"},
       "veltrix-tool render: tabs.asc: out of memory\n"},
      {{"song", "song.txt", "-o", "out.dat"}, "veltrix-tool song: song.txt: out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[2]);
    const Result result = Run(c.words, WithMemoryLimit(160u << 20));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "out.dat"));
  }
}

// Whatever runs out of memory, the tool says so and exits 1: a size too large for any
// container (std::length_error, thrown before anything is allocated) as much as a failed
// allocation.
TEST(OutOfMemoryTest, EveryAllocationFailureIsAMessageAndExitCode1) {
  const struct {
    const char* name;
    std::function<int()> command;
  } cases[] = {
      {"a failed allocation", []() -> int { throw std::bad_alloc(); }},
      {"a vector too large",
       [] {
         std::vector<uint8_t> bytes;
         bytes.reserve(bytes.max_size() + 1);
         return 0;
       }},
      {"a string too large",
       [] {
         std::string text = "x";
         text.append(text.max_size(), 'y');
         return 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool::RunReportingOutOfMemory(c.command), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "veltrix-tool: out of memory\n");
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(tool::RunReportingOutOfMemory([] { return 3; }), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tool_test
