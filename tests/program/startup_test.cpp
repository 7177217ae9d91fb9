// Start-up: the Windows test and its warning, the exit code, and the command line.
#include <gtest/gtest.h>

#include <sstream>

#include "program/run_veltrix.h"

namespace {

using testing_support::DumpRow;
using testing_support::ReadFile;
using testing_support::RunVeltrix;
using testing_support::ScratchDir;

const char* const kWarning =
    "\n"
    "Uwaga! Program zostal uruchomiony pod Windowsem - wszystko bedzie\n"
    "prawdopodobnie dzialac ok, ale mozliwe, ze zostal on uruchomiony w oknie.\n"
    "Jezeli tak sie stalo to nacisnij w tej chwili LEWY ALT+ENTER.\n"
    "Nacisnij ENTER by kontynuowac...\n";

TEST(Startup, WarningOnlyUnderWindowsFourOrLater) {
  struct Case {
    const char* args;
    bool warns;
  } cases[] = {
      {"", false}, {"--windows=3.1", false}, {"--windows=4.0", true}, {"--windows=10.0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir dir;
    const auto result =
        RunVeltrix(dir, c.args, "200 type whatever I like\n+600 tap Enter\n+200 tap Esc\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string intro = "Veltrix by ZOK\n\nUwaga: Czy chcesz slyszec Adlib-muze? [T,Y|N]: ";
    if (c.warns) {
      EXPECT_EQ(result.out.substr(0, result.out.find("Veltrix")),
                std::string(kWarning) + "whatever I like\n\n");
    } else {
      EXPECT_EQ(result.out.substr(0, intro.size()), intro)
          << "plain DOS and Windows 3.x show no warning: the typed keys answer the prompt";
    }
  }
}

TEST(Startup, WarningIsBrightWhiteOnRedAndWaitsForEnter) {
  ScratchDir dir;
  const auto result = RunVeltrix(dir, "--windows=4.0",
                                 "100 dump before.txt\n"
                                 "+5000 dump still.txt\n"
                                 "+0 tap Enter\n+100 tap Esc\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string still = ReadFile(dir / "still.txt");
  EXPECT_EQ(DumpRow(still, "text", 1).substr(0, 6), "Uwaga!");
  EXPECT_EQ(DumpRow(still, "attr", 1).substr(0, 4), "4F4F");
  const std::string before = ReadFile(dir / "before.txt");
  EXPECT_EQ(before.substr(0, before.find("time")), still.substr(0, still.find("time")))
      << "nothing moves while the warning waits for Enter";
  EXPECT_NE(still.find("\ntime 50"), std::string::npos) << still.substr(still.find("time"));
}

TEST(Startup, SameScriptGivesIdenticalDumps) {
  std::string dumps[2];
  for (std::string& dump : dumps) {
    ScratchDir dir;
    RunVeltrix(dir, "--windows=4.0", "50 type abc\n+333 dump d.txt\n+10 tap Enter\n+50 tap Esc\n");
    dump = ReadFile(dir / "d.txt");
  }
  EXPECT_FALSE(dumps[0].empty());
  EXPECT_EQ(dumps[0], dumps[1]);
}

TEST(Startup, BadCommandLinesAndScriptsExitWithTwo) {
  struct Case {
    const char* args;
    const char* script;
    const char* message;
  } cases[] = {
      {"--bogus", "", "veltrix: unknown option '--bogus'"},
      {"--windows=four", "", "veltrix: bad Windows version 'four'"},
      {"--until=soon", "", "veltrix: bad time 'soon' for --until"},
      {"", "100 tap Enter\n200 wiggle Up\n",
       "veltrix: script.keys: line 2: unknown command 'wiggle'"},
      {"", "100 tap Hyper\n", "veltrix: script.keys: line 1: unknown key 'Hyper'"},
      {"", "500 tap Enter\n100 tap Enter\n", "veltrix: script.keys: line 2: time 100 is before"},
      {"", "later tap Enter\n", "veltrix: script.keys: line 1: bad time 'later'"},
      {"", "100 shot /nonexistent-dir/x.png\n",
       "veltrix: script.keys: line 1: cannot write /nonexistent-dir/x.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    const auto result = RunVeltrix(dir, c.args, c.script);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "") << "the program does not start";
  }
}

TEST(Startup, UntilStopsARunThatIsStillGoing) {
  ScratchDir dir;
  const auto result = RunVeltrix(dir, "--windows=4.0 --until=1500", "");
  EXPECT_EQ(result.exit_code, 124);
  EXPECT_NE(result.err.find("still running at 1500 ms"), std::string::npos) << result.err;
}

}  // namespace
