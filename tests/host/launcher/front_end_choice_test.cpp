// The veltrix binary started without --display, as a user starts it: the front-end it picks
// shows itself, or the run says why not and ends at once. Displays that cannot be reached
// are display numbers no X server listens on; a real one is a private X server.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/terminal/tmux_pane.h"
#include "host/window/x_session.h"
#include "program/test_pack.h"

namespace {

using namespace std::chrono_literals;
using terminal_test::TmuxPane;
using window_test::Process;
using window_test::ReadFile;
using window_test::XSession;

const char* const kPrompt = "[T,Y|N]:";
// Under the sanitizers: SDL's D-Bus connection, made when it looks for a display, keeps a
// few allocations to the end.
const char* const kLsanOptions = "LSAN_OPTIONS=suppressions=" VELTRIX_SOURCE_DIR
                                 "/tests/host/window/lsan.supp:print_suppressions=0";

// A display number with no X server behind it.
std::string UnreachableDisplay() {
  for (int number = 9990;; --number) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
      return ":" + std::to_string(number);
    }
  }
}

class FrontEndChoice : public testing::Test {
 protected:
  void SetUp() override { testing_support::WritePack(dir_, testing_support::DefaultPackEntries()); }

  // Starts veltrix ARGS with standard output and error in files and standard input from
  // /dev/null, without the display variables of the test's own environment: `env` sets
  // what the case needs.
  void Start(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}) {
      argv.insert(argv.end(), {"-u", name});
    }
    argv.insert(argv.end(), {"SDL_AUDIODRIVER=dummy", kLsanOptions});
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(VELTRIX_BINARY_DIR "/veltrix");
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(run_.Start(argv, dir_.path(), {}, dir_ / "out.txt", dir_ / "err.txt"));
  }
  std::string Out() const { return ReadFile(dir_ / "out.txt"); }
  std::string Err() const { return ReadFile(dir_ / "err.txt"); }

  testing_support::ScratchDir dir_;
  Process run_;
};

TEST_F(FrontEndChoice, NoDisplayToOpenAndNoTerminalIsSaidAtOnceWithExitCode2) {
  const std::string unreachable = UnreachableDisplay();
  const std::string how =
      "Run it with a key script instead: veltrix --display=headless --keys=FILE"
      " (see veltrix --help)\n";
  const std::string no_window = "veltrix: no display and no terminal: cannot open a window (";
  const std::string no_terminal = "; standard output is not a terminal\n";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{},
       {},
       "veltrix: no display and no terminal: DISPLAY and WAYLAND_DISPLAY are not set" +
           no_terminal + how},
      {{"DISPLAY=" + unreachable},
       {},
       no_window + "cannot connect to DISPLAY=" + unreachable + ")" + no_terminal + how},
      // No other video driver is tried in its place, and Wayland is not asked where it
      // cannot be found.
      {{"DISPLAY=" + unreachable, "WAYLAND_DISPLAY=wayland-veltrix-none"},
       {},
       no_window + "cannot connect to DISPLAY=" + unreachable + ")" + no_terminal + how},
      {{"WAYLAND_DISPLAY=wayland-veltrix-none", "XDG_RUNTIME_DIR=" + dir_.path().string()},
       {},
       no_window + "cannot connect to WAYLAND_DISPLAY=wayland-veltrix-none)" + no_terminal + how},
      {{"DISPLAY=" + unreachable},
       {"--display=window"},
       "veltrix: cannot open a window (cannot connect to DISPLAY=" + unreachable + ")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env) + " " + testing::PrintToString(c.args));
    Start(c.env, c.args);
    EXPECT_EQ(run_.Wait(10s).value_or(-1000), 2);
    EXPECT_EQ(Err(), c.err);
    EXPECT_EQ(Out(), "");
  }
}

TEST_F(FrontEndChoice, AKeyScriptAloneRunsHeadless) {
  dir_.Write("keys.txt", "100 tap n\n4200 tap Esc\n");
  Start({}, {"--keys=keys.txt"});
  EXPECT_EQ(run_.Wait(20s).value_or(-1000), 0) << Err();
  EXPECT_NE(Out().find(std::string(kPrompt) + " N\n"), std::string::npos) << Out();
  EXPECT_EQ(Err(), "");
}

// With a display that answers, the window opens on it, even with a Wayland name that leads
// nowhere beside it; and without a sound device the music it asks for is silent, said in
// one line of its own (the sound library's own reports kept off standard error).
TEST_F(FrontEndChoice, AReachableDisplayGetsTheWindowAndNoSoundDeviceIsOneLine) {
  if (!XSession::ToolsInstalled()) {
    GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are needed (scripts/install-deps --tests)";
  }
  XSession x;
  ASSERT_TRUE(x.Start(dir_.path(), 1024, 768)) << ReadFile(dir_ / "xvfb.err");
  Start({"DISPLAY=" + x.Name(), "WAYLAND_DISPLAY=wayland-veltrix-none",
         "VELTRIX_WINDOW_DRAWING=surface", "SDL_AUDIODRIVER=alsa",
         "ALSA_CONFIG_PATH=/nonexistent"});
  const unsigned long window = x.FindWindow();
  ASSERT_NE(window, 0u) << "no window; standard error: " << Err();
  x.Focus(window);
  x.Type("y");
  ASSERT_TRUE(window_test::WaitUntil(
      [&] { return Err().find("veltrix: no sound device (") != std::string::npos; }, 10s))
      << Err();
  x.RequestClose(window);
  EXPECT_EQ(run_.Wait(10s).value_or(-1000), 0) << Err();
  const std::string err = Err();
  EXPECT_EQ(err.rfind("veltrix: no sound device (", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  EXPECT_NE(Out().find(std::string(kPrompt) + " Y\n"), std::string::npos) << Out();
}

// In a terminal, a display that cannot be reached leaves the run to the terminal.
TEST_F(FrontEndChoice, AnUnreachableDisplayFallsBackToTheTerminal) {
  if (!TmuxPane::Available())
    GTEST_SKIP() << "tmux is not installed (scripts/install-deps --tests)";
  const std::string unreachable = UnreachableDisplay();
  TmuxPane pane(120, 26, dir_.path().string());
  pane.Run("env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=" + unreachable +
           " SDL_AUDIODRIVER=dummy " + kLsanOptions +
           " '" VELTRIX_BINARY_DIR "/veltrix'; echo $? >exit.txt");
  ASSERT_TRUE(pane.WaitForScreen(kPrompt)) << pane.Screen();
  EXPECT_TRUE(pane.AlternateScreen());
  pane.Keys("Escape");
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return !ReadFile(dir_ / "exit.txt").empty(); }, 20s));
  EXPECT_EQ(ReadFile(dir_ / "exit.txt"), "0\n");
  // One line says why, left on the screen the terminal gives back.
  const std::string screen = pane.Screen();
  const std::string why =
      "veltrix: cannot open a window (cannot connect to DISPLAY=" + unreachable +
      "): running in the terminal instead\n";
  const size_t at = screen.find(why);
  EXPECT_NE(at, std::string::npos) << screen;
  EXPECT_EQ(screen.find("veltrix:", at + 1), std::string::npos) << "one line: " << screen;
}

}  // namespace
