// Where the viewer's outputs go: the trace, the recording, shots and dumps, the console text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// The port trace holds every access in time order, and the program's writes to the card's
// data port are, with the address latched before each, the register writes of the OPL trace;
// the program touches no port that no device answers.
TEST(OutputFiles, ThePortTraceHoldsTheRegisterWritesOfTheOplTrace) {
  ScratchDir dir;
  const RunResult result = RunWith(dir, "--trace-opl=opl.log --trace-ports=ports.log", "");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;

  std::istringstream ports(ReadFile(dir / "ports.log"));
  std::string line;
  ASSERT_TRUE(std::getline(ports, line));
  EXPECT_EQ(line.rfind("# ", 0), 0u) << line;
  std::vector<std::pair<int, int>> port_writes;
  long long previous_ns = 0;
  int address = -1, lines = 0, status_reads = 0;
  while (std::getline(ports, line)) {
    long long time_ns = 0;
    char direction[4] = {};
    unsigned port = 0, value = 0;
    int consumed = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lld %3s %4X %2X%n", &time_ns, direction, &port, &value,
                          &consumed),
              4)
        << line;
    ASSERT_EQ(static_cast<size_t>(consumed), line.size()) << line;
    ASSERT_GE(time_ns, previous_ns) << line;
    previous_ns = time_ns;
    ++lines;
    const std::string kind = direction;
    ASSERT_TRUE(kind == "in" || kind == "out") << line;
    if (kind == "in" && port == 0x388) ++status_reads;
    if (kind == "out" && port == 0x388) address = static_cast<int>(value);
    if (kind == "out" && port == 0x389) port_writes.emplace_back(address, value);
  }
  EXPECT_GT(lines, 1000);
  EXPECT_GT(status_reads, 0);

  opl2::RegisterLog log;
  std::string error;
  ASSERT_TRUE(opl2::ParseRegisterLog(ReadFile(dir / "opl.log"), &log, &error)) << error;
  std::vector<std::pair<int, int>> register_writes;
  for (const opl2::LogCommand& command : log.commands) {
    if (command.kind == opl2::LogCommand::Kind::kWrite) {
      register_writes.emplace_back(command.reg, command.value);
    }
  }
  EXPECT_FALSE(register_writes.empty());
  EXPECT_EQ(port_writes, register_writes);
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
      {"--trace-ports=full", "", "veltrix: full: No space left on device\n"},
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
