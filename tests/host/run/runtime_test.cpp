// What every front-end's run shares: the recorders, the warning about ports no device
// answers, the console text, the frames' changes and the signals that end a run.
#include "host/run/runtime.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

// Takes a program through Open, Run and Finish with both output streams kept as strings. A failed
// Open gives -1, which no test here expects, so it cannot pass for an exit code of the run.
Outcome RunThrough(const run::Options& options, const run::Program& program,
                   run::RunStyle style = {.font_at_start = false}) {
  std::ostringstream out, err;
  run::Runtime run(options, style, out, err);
  if (!run.Open()) return {-1, out.str(), err.str()};
  run::Screen screen;
  // Finish takes what Run returned and decides the final exit code. It may still write warnings
  // and errors, so the strings are read after it.
  const int exit_code = run.Finish(run.Run(program, screen));
  return {exit_code, out.str(), err.str()};
}

TEST(RuntimeTest, PortsNoDeviceAnswersAreReportedOnceAndTheRunSucceeds) {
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
         // Four accesses go unanswered, yet there is one warning line, and the first access, the
         // read of 0x2F8, is the one it names.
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

TEST(RuntimeTest, ThePortTraceHasEveryAccessWithItsTimeAndValue) {
  ScratchDir dir;
  run::Options options;
  options.trace_ports_path = (dir.path() / "ports.log").string();
  // Each access takes 1000 ns of the run's time and Delay(1) a million, so the last line is at
  // 3000 + 1000000 + 1000 = 1004000 ns. The times can be compared exactly because they do not vary
  // with the host.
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

// On Linux /dev/full can be opened but every write to it fails with "no space left". Open
// therefore succeeds, and the error comes up while the recording is written or closed. RunThrough
// would return -1 if Open had failed, so the usage exit code proves the later failure was noticed.
TEST(RuntimeTest, ARecordingThatCannotBeCompletedFailsARunThatSucceeded) {
  for (const char* option : {"wav", "trace-opl", "trace-ports"}) {
    SCOPED_TRACE(option);
    run::Options options;
    const std::string full = "/dev/full";
    // Each pass sets one of the three paths, so each recorder has to report the failure by itself.
    if (option == std::string("wav")) options.wav_path = full;
    if (option == std::string("trace-opl")) options.trace_opl_path = full;
    if (option == std::string("trace-ports")) options.trace_ports_path = full;
    const Outcome ended = RunThrough(options, [] {
      // A register number and its value through the OPL ports, which gives the OPL trace and the
      // port trace an access to record.
      platform::PortOut(0x388, 0x20);
      platform::PortOut(0x389, 0x01);
    });
    EXPECT_EQ(ended.exit_code, run::kUsageExitCode);
    EXPECT_NE(ended.err.find("veltrix: "), std::string::npos) << ended.err;
    // Here both things go wrong, the program with code 7 and the recording. The program's code
    // must win, or a caller would lose the reason the run failed.
    const Outcome failed = RunThrough(options, [] { throw machine::ProgramExit{7}; });
    EXPECT_EQ(failed.exit_code, 7) << "a run that failed keeps its own exit code";
  }
}

// A live copy drops the carriage returns but passes backspace and bell on, and adds no line end
// after "four". Kept lines are edited as a screen would show them: "thr", a step back onto the r,
// then "ree" gives "three", the bell is gone, and each line is printed with an end. A limit of 2
// keeps the last two lines, and kKept stores lines without printing them.
TEST(RuntimeTest, ConsoleTextIsCopiedAsItComesOrItsLastLinesAfterTheRun) {
  const auto program = [] { platform::ConsoleWrite("one\r\ntwo\r\nthr\bree\x07\r\nfour"); };
  struct Case {
    run::ConsoleCopy copy;
    size_t kept_lines;
    std::string out;
    std::vector<std::string> kept;
  } cases[] = {
      {run::ConsoleCopy::kLive, SIZE_MAX, "one\ntwo\nthr\bree\x07\nfour", {}},
      {run::ConsoleCopy::kAfterRun,
       SIZE_MAX,
       "one\ntwo\nthree\nfour\n",
       {"one", "two", "three", "four"}},
      {run::ConsoleCopy::kAfterRun, 2, "three\nfour\n", {"three", "four"}},
      {run::ConsoleCopy::kKept, 3, "", {"two", "three", "four"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::ostringstream out, err;
    run::Runtime run({}, {.console = c.copy, .kept_lines = c.kept_lines, .font_at_start = false},
                     out, err);
    ASSERT_TRUE(run.Open()) << err.str();
    // Gathers the text as it reaches the screen, which must be the same unedited bytes whichever
    // copy is chosen.
    struct Listener : run::Screen {
      void Text(std::string_view cp437) override { text += cp437; }
      std::string text;
    } screen;
    // Finish has to run before out is looked at, since the after-run copy is complete only then.
    EXPECT_EQ(run.Finish(run.Run(program, screen)), 0);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(screen.text, "one\r\ntwo\r\nthr\bree\x07\r\nfour") << "the screen hears it all";
    // The live case lists no kept lines and is left out, so nothing is claimed here about what
    // Console holds in that mode.
    if (c.copy != run::ConsoleCopy::kLive) {
      EXPECT_EQ(run.Console().Lines(), c.kept);
    }
  }
}

TEST(RuntimeTest, AnEndingSignalEndsTheRunWithItsExitCode) {
  // Signals are caught for the run; with their default action SIGTERM and SIGHUP would end the
  // test process itself. Real time makes the long delay a true wait, so cutting it short is really
  // tested.
  const run::RunStyle catching{
      .time_mode = machine::TimeMode::kReal, .end_on_signals = true, .font_at_start = false};
  struct Case {
    const char* name;
    void (*program)();
    int exit_code;
  } cases[] = {
      // Ended at the next wait, which is cut short: not 10 minutes later.
      {"while the program waits",
       [] {
         // The signal has been handled by the time raise returns, so it is already pending when
         // Delay begins, and Delay must not come back to the program.
         std::raise(SIGTERM);
         platform::Delay(600000);
         ADD_FAILURE() << "the run went on";
       },
       128 + SIGTERM},
      {"after the program's end", [] { std::raise(SIGHUP); }, 128 + SIGHUP},
      {"none", [] { platform::Delay(1); }, 0},
  };
  // The exit code is 128 plus the signal number, as shells report it: 143 for SIGTERM and 129 for
  // SIGHUP. The SIGHUP program returns normally without waiting, and the signal still decides its
  // code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunThrough({}, c.program, catching).exit_code, c.exit_code);
  }
}

// A run whose program raises SIGINT, checks that SignalFd shows it, then raises SIGTERM
// and never waits again.
[[noreturn]] void RunThatNoLongerWaits() {
  std::ostringstream out, err;
  run::Runtime run(
      {}, {.time_mode = machine::TimeMode::kReal, .end_on_signals = true, .font_at_start = false},
      out, err);
  // Each way this can go wrong has its own exit code from 1 to 6, and none equals the expected
  // 143. _Exit leaves at once, with no destructors or exit handlers that could change the outcome.
  if (!run.Open()) std::_Exit(1);
  // Registered before the program starts, so it is in place when the second signal comes. It uses
  // ::write, which is allowed inside a signal handler where stream output is not; the size less
  // one leaves out the closing null byte.
  run.ExitOnSecondSignal([] {
    const char said[] = "restored\n";
    // A short write exits with its own code, so the test names it.
    if (::write(STDERR_FILENO, said, sizeof said - 1) != sizeof said - 1) std::_Exit(6);
  });
  // Fetched before the run and copied into the program, which polls it as a front-end's loop
  // would.
  const int fd = run.SignalFd();
  run::Screen screen;
  run.Run(
      [fd] {
        std::raise(SIGINT);
        struct pollfd ready {
          fd, POLLIN, 0
        };
        // A timeout of 0 only looks: the descriptor must already be readable after the first
        // signal, without any wait by the program.
        if (::poll(&ready, 1, 0) != 1) std::_Exit(3);
        std::raise(SIGTERM);  // busy from here on
        // Reached only if the second signal failed to end the process.
        std::_Exit(4);
      },
      screen);
  std::_Exit(5);
}

// A front-end that polls sees the signal on SignalFd; one whose program no longer reaches a
// wait is got out of by a second signal, what it changed put back first.
TEST(RuntimeTest, ASecondEndingSignalEndsTheProcessAfterTheFrontEndsRestore) {
  // EXPECT_EXIT runs the function in a child process, so its _Exit does not end the test program.
  // The code must be the second signal's, 143, not the 130 of the SIGINT before it, and the
  // child's standard error must contain the restore's text.
  EXPECT_EXIT(RunThatNoLongerWaits(), testing::ExitedWithCode(128 + SIGTERM), "restored");
}

// A row is 160 bytes, 80 cells of a character and an attribute, so 3 * 160 is the first character
// of row 3 and 7 * 160 + 2 the second of row 7. Row spans leave out their end: {3, 8} is rows 3 to
// 7.
TEST(FrameChangesTest, TellsWhatLooksDifferentAndTheRowsNotDrawnYet) {
  machine::Frame blank;
  machine::Frame row_3 = blank;
  row_3.cells[3 * 160] = 'A';
  machine::Frame rows_3_and_7 = row_3;
  rows_3_and_7.cells[7 * 160 + 2] = 'B';
  machine::Frame later = rows_3_and_7;
  later.time_ns += 1000000;
  later.number += 1;

  run::FrameChanges frames;
  EXPECT_FALSE(frames.Shown().has_value());
  EXPECT_TRUE(frames.Take(blank)) << "the first frame is new";
  // TakeStale hands over the rows and clears them, while Stale only looks. The first frame makes
  // all 25 rows stale, as nothing has been drawn.
  EXPECT_EQ(frames.TakeStale(), (window::RowSpan{0, 25}));
  EXPECT_TRUE(frames.Stale().Empty());
  EXPECT_FALSE(frames.Take(blank));
  EXPECT_TRUE(frames.Take(row_3));
  // Taken with row 3 still undrawn, so the spans are joined: {3, 4} and {7, 8} become {3, 8}, with
  // the unchanged rows between them included.
  EXPECT_TRUE(frames.Take(rows_3_and_7));
  EXPECT_FALSE(frames.Take(later)) << "time alone changes nothing that is seen";
  // A frame that looks the same does not replace the one held, so the earlier time stays.
  EXPECT_EQ(frames.Shown()->time_ns, rows_3_and_7.time_ns);
  EXPECT_EQ(frames.Stale(), (window::RowSpan{3, 8})) << "both changes, not drawn yet";
  EXPECT_EQ(frames.TakeStale(), (window::RowSpan{3, 8}));
  // Makes everything due for drawing again without a new frame.
  frames.AllStale();
  EXPECT_EQ(frames.Stale(), (window::RowSpan{0, 25}));
}

}  // namespace
