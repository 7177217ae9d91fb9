// What every front-end's run shares: the port trace and the warning about ports no device
// answers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/run/run.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;

struct Outcome {
  int exit_code;
  std::string err;
};

// Runs the program through the steps in the order they depend on: recorders opened, machine built
// from the set-up's configuration, set-up attached to it, and Finish last, which turns the result
// of the run into the exit code and writes its messages to err.
Outcome RunThrough(const run::Options& options, const run::Program& program) {
  // With virtual time the time stamps do not depend on the speed of the host, so a test can
  // compare them exactly.
  run::RunSetup setup(options, machine::TimeMode::kVirtual);
  std::ostringstream err;
  EXPECT_TRUE(setup.OpenRecorders(err)) << err.str();
  machine::Machine m(setup.Config());
  setup.Attach(m);
  const int exit_code = setup.Finish(m, m.Run(program), err);
  return {exit_code, err.str()};
}

TEST(RunSetupTest, PortsNoDeviceAnswersAreReportedOnceAndTheRunSucceeds) {
  struct Case {
    const char* name;
    void (*program)();
    const char* warning;
  } cases[] = {
      {"claimed ports only",
       [] {
         platform::PortOut(0x43, 0x36);
         platform::PortIn(0x3DA);
       },
       ""},
      {"a port of no device, then a direction the device does not decode",
       [] {
         // All four accesses count, the two to 0x2F8 and one each to 0x40 and 0x3DA, but the
         // single warning names just the first.
         platform::PortIn(0x2F8);
         platform::PortOut(0x2F8, 0x41);
         platform::PortIn(0x40);
         platform::PortOut(0x3DA, 0);
       },
       "veltrix: warning: 4 port access(es) that no device answers, the first a read of port "
       "0x2F8\n"},
      {"above the ports the PC decodes", [] { platform::PortOut(0x788, 1); },
       "veltrix: warning: 1 port access(es) that no device answers, the first a write to port "
       "0x788\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunThrough(run::Options{}, c.program);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, c.warning);
  }
}

TEST(RunSetupTest, ThePortTraceHasEveryAccessWithItsTimeAndValue) {
  ScratchDir dir;
  run::Options options;
  options.trace_ports_path = (dir.path() / "ports.log").string();
  // The expected times follow from 1000 ns for each access and 1000000 ns for Delay(1): the last
  // write comes at 3000 + 1000000 + 1000 = 1004000. The read of 0x21 gives back the FC written
  // before it, and the unanswered read of 0x2F8 is traced as FF.
  const Outcome outcome = RunThrough(options, [] {
    platform::PortOut(0x21, 0xFC);
    platform::PortIn(0x21);
    platform::PortIn(0x2F8);
    platform::Delay(1);
    platform::PortOut(0x3C8, 0x0F);
  });
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(ReadFile(dir.path() / "ports.log"),
            "# Port accesses of a Veltrix run: time_ns in|out port value\n"
            "1000 out 0021 FC\n"
            "2000 in 0021 FC\n"
            "3000 in 02F8 FF\n"
            "1004000 out 03C8 0F\n");
}

}  // namespace
