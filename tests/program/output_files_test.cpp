// Where the viewer's outputs go: the trace, the recording, shots and dumps, the console text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "pc/opl2/register_log.h"
#include "program/run_veltrix.h"
#include "program/test_pack.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScratchDir;

// Music on, a look at the menu once the intro is over, out.
constexpr const char* kScript =
    "100 tap t\n4000 shot shot.png\n+10 dump dump.txt\n+500 tap Esc\n+2000 tap Esc\n";

// Runs the viewer headless in `dir` with `redirections` as the shell line's own (standard
// output and error default to files).
RunResult RunWith(const ScratchDir& dir, const std::string& args, const std::string& redirections) {
  testing_support::WritePack(dir, testing_support::DefaultPackEntries());
  dir.Write("script.keys", kScript);
  return testing_support::RunInFolder(
      dir.path(), "'" VELTRIX_BINARY_DIR "/veltrix' --display=headless --keys=script.keys " + args,
      redirections);
}

// With standard output closed, the trace would be the first file opened and get its
// descriptor: the console text would land inside it.
TEST(OutputFiles, ClosedStandardStreamsKeepTheConsoleOutOfTheTrace) {
  ScratchDir dir;
  const RunResult result = RunWith(dir, "--trace-opl=trace.log", ">&-");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string trace = ReadFile(dir / "trace.log");
  opl2::RegisterLog log;
  std::string error;
  EXPECT_TRUE(opl2::ParseRegisterLog(trace, &log, &error)) << error;
  EXPECT_EQ(trace.find("Uwaga"), std::string::npos);
  EXPECT_FALSE(log.commands.empty());
}

TEST(OutputFiles, OutputsOntoDevicesAreWrittenInPlace) {
  ScratchDir dir;
  for (const char* name : {"trace.log", "sound.wav", "shot.png", "dump.txt"}) {
    fs::create_symlink("/dev/null", dir / name);
  }
  const RunResult result = RunWith(dir, "--trace-opl=trace.log --wav=sound.wav", "");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  for (const char* name : {"trace.log", "sound.wav", "shot.png", "dump.txt"}) {
    EXPECT_TRUE(fs::is_symlink(dir / name)) << name << ": the link to the device is kept";
  }
}

TEST(OutputFiles, WritesThatFailEndTheRunWithAnError) {
  struct Case {
    const char* args;
    const char* redirections;
    const char* message;
  } cases[] = {
      {"--trace-opl=full", "", "veltrix: full: No space left on device\n"},
      {"--wav=full", "", "veltrix: full: No space left on device\n"},
      {"", ">/dev/full", "veltrix: standard output: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    fs::create_symlink("/dev/full", dir / "full");
    const RunResult result = RunWith(dir, c.args, c.redirections);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

}  // namespace
