// The veltrix binary in a real terminal: a tmux pane, keys sent to it, its screen read back
// (the viewer's keys by the press and held among them).
// Every run checks that the terminal settings after it equal those before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>
#include <tuple>

#include "formats/archive_writer/archive_writer.h"
#include "host/fade_timing.h"
#include "host/terminal/screen_model.h"
#include "host/terminal/tmux_pane.h"
#include "pc/platform.h"
#include "program/run_veltrix.h"
#include "program/test_pack.h"
#include "support/read_file.h"
#include "support/sauce_bytes.h"
#include "support/scratch_dir.h"
#include "tools/release_writer.h"

namespace {

using namespace std::chrono_literals;
using terminal_test::TmuxPane;

const char* const kCredits = "Arts: Tolvin & Oska  Msx: Brannek  Code: Dovmire";

using testing_support::ReadFile;

class TerminalRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available())
      GTEST_SKIP() << "tmux is not installed (scripts/install-deps --tests)";
    std::string picture = "\x1b[1;33m";
    for (int i = 1; i <= 40; ++i) picture += "Line " + std::to_string(i) + "\r\n";
    const std::vector<archive_writer::SourceEntry> entries = {
        {"VELTRIX.ANS", "\x1b[1;36mTITLE\r\n"},
        {"KVO!PANEL.ANS",
         "\x1b[0;44m\x1b[2J\x1b[1;37mPANEL \xc9\xcd\xbb\xb0\xb1\xb2\xdb\x9b\xe1\r\n"},
        {"MAIN.AL",
         "First\"PIC.ANS\r\nSecond\"PIC.ANS\r\nThird\"PIC.ANS\r\nFourth\"PIC.ANS\r\n"
         "Fifth\"PIC.ANS\r\nSixth\"PIC.ANS\r\nSeventh\"PIC.ANS\r\nEighth\"PIC.ANS"},
        {"PIC.ANS", picture},
        {"ZOVUZO.AMD", testing_support::OneNoteSong()},
    };
    const std::vector<uint8_t> bytes = archive_writer::BuildArchive(entries);
    std::ofstream(dir_ / "ansi.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // The program run: the build's, or a copy with no demo pack beside it.
  std::string program_ = VELTRIX_BINARY_DIR "/veltrix";

  // Starts veltrix in the pane, with the terminal's settings saved before and after.
  void Start(TmuxPane& pane, const std::string& arguments, const std::string& environment = "") {
    pane.Run("stty -a >before.txt; " + environment + " '" + program_ + "' --display=terminal " +
             arguments + " 2>err.txt; echo $? >exit.txt; stty -a >after.txt");
  }

  // Waits for the run to end; its exit code, or -1 when it did not end.
  int ExitCode() {
    const bool ended = TmuxPane::WaitUntil([&] {
      return std::filesystem::exists(dir_ / "after.txt") && !ReadFile(dir_ / "after.txt").empty();
    });
    return ended ? std::stoi(ReadFile(dir_ / "exit.txt")) : -1;
  }

  // stty -a after the run equals stty -a before it, but for the window size.
  void ExpectTerminalRestored(TmuxPane& pane) {
    auto settings = [&](const char* file) {
      const std::string text = ReadFile(dir_ / file);
      const size_t size_begin = text.find("rows ");
      const size_t size_end = text.find("line = ");
      if (size_begin == std::string::npos || size_end < size_begin) return text;
      return text.substr(0, size_begin) + text.substr(size_end);
    };
    const std::string before = settings("before.txt");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(settings("after.txt"), before) << "stty -a differs after the run";
    EXPECT_FALSE(pane.AlternateScreen());
  }

  // Answers the music prompt and waits for the menu at its full colours.
  void ToTheMenu(TmuxPane& pane) {
    ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
    pane.Text("n");
    ASSERT_TRUE(pane.WaitForColours("170;0;170mFirst")) << pane.ColouredScreen();
  }

  testing_support::ScratchDir scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

// A folder of 300 pictures in the terminal: its two pages in the menu, the second page's
// first picture opened, and its last line (no line end after it) reached with End.
TEST_F(TerminalRun, AFolderOfThreeHundredPicturesOpensAsPagesToEveryLastLine) {
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/pic%03d.asc", i);
    std::string text;
    for (int line = 1; line <= 40; ++line)
      text += "Text " + std::to_string(i) + " line " + std::to_string(line) + "\r\n";
    std::filesystem::create_directories(dir_ / "many");
    std::ofstream(dir_ / name, std::ios::binary) << text << "signed " << i;
  }
  TmuxPane pane(80, 26, dir_);
  Start(pane, "--colors=24bit many");
  ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
  pane.Text("n");
  // The selection bar in its full colours: the intro is over, the keys are the menu's.
  ASSERT_TRUE(pane.WaitForColours("170;0;170mpic000-pic253")) << pane.ColouredScreen();
  EXPECT_NE(pane.Screen().find("pic254-pic299"), std::string::npos) << pane.Screen();
  pane.Keys("Down");
  std::this_thread::sleep_for(300ms);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForColours("170;0;170m..")) << pane.ColouredScreen();
  EXPECT_NE(pane.Screen().find("pic254 "), std::string::npos) << pane.Screen();
  pane.Keys("Down");
  std::this_thread::sleep_for(300ms);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForScreen("Text 254 line 1\n")) << pane.Screen();
  pane.Keys("End");
  ASSERT_TRUE(pane.WaitForScreen("signed 254")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("Text 254 line 40"), std::string::npos) << pane.Screen();
  pane.Keys("Escape");
  std::this_thread::sleep_for(600ms);
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored(pane);
}

TEST_F(TerminalRun, FromTheWarningThroughTheMenuAndAPictureToTheCredits) {
  TmuxPane pane(80, 26, dir_);
  Start(pane, "--windows=4.0 --colors=24bit");
  ASSERT_TRUE(pane.WaitForScreen("Nacisnij ENTER by kontynuowac...")) << pane.Screen();
  EXPECT_TRUE(pane.AlternateScreen());
  const std::string warning = pane.ColouredScreen();
  EXPECT_NE(warning.find("\x1b[38;2;255;255;255m\x1b[48;2;170;0;0mUwaga! Program"),
            std::string::npos)
      << "bright white on red: " << warning;
  pane.Text("typed");
  pane.Keys("Enter");
  ToTheMenu(pane);
  EXPECT_NE(pane.Screen().find("PANEL \u2554\u2550\u2557\u2591\u2592\u2593\u2588\u00a2\u00df"),
            std::string::npos)
      << "the PC characters as their glyphs: " << pane.Screen();

  // A tap moves the selection by one entry, and only one.
  pane.Keys("Down");
  ASSERT_TRUE(pane.WaitForColours("170;0;170mSecond")) << pane.ColouredScreen();
  std::this_thread::sleep_for(600ms);
  EXPECT_NE(pane.ColouredScreen().find("170;0;170mSecond"), std::string::npos)
      << pane.ColouredScreen();

  // A held key (its repeats 40 ms apart) keeps moving it.
  for (int i = 0; i < 12; ++i) {
    pane.Keys("Down");
    std::this_thread::sleep_for(40ms);
  }
  std::this_thread::sleep_for(400ms);
  const std::string held = pane.ColouredScreen();
  const bool moved_on = held.find("170;0;170mSixth") != std::string::npos ||
                        held.find("170;0;170mSeventh") != std::string::npos ||
                        held.find("170;0;170mEighth") != std::string::npos;
  EXPECT_TRUE(moved_on) << "at least four more entries: " << held;

  // Enter slides the picture in, Esc slides back, Esc in the menu ends the run.
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForScreen("Line 1\n")) << pane.Screen();
  ASSERT_TRUE(
      TmuxPane::WaitUntil([&] { return pane.Screen().find("First") == std::string::npos; }));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForScreen("First")) << pane.Screen();
  pane.Keys("Escape");

  EXPECT_EQ(ExitCode(), 0) << ReadFile(dir_ / "err.txt");
  ExpectTerminalRestored(pane);
  // The console text ends on the normal screen with the credits line, right above the prompt.
  const std::string screen = pane.Screen();
  const size_t credits = screen.find(std::string(kCredits) + "\n$");
  EXPECT_NE(credits, std::string::npos) << screen;
  EXPECT_NE(screen.find("Veltrix by ZOK\n\nUwaga: Czy chcesz slyszec Adlib-muze? [T,Y|N]: N\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Line 1"), std::string::npos)
      << "the picture stayed on the alternate screen";
}

// Keys that come in one read share one time, and their releases fall due together: every
// byte still reaches the program. Up and Down sent at once: Up steps, Down cancels it on
// the next pass, and both are let go.
TEST_F(TerminalRun, KeysReadTogetherAllReachTheProgram) {
  TmuxPane pane(80, 26, dir_);
  Start(pane, "--colors=24bit");
  ToTheMenu(pane);
  for (const char* entry : {"Second", "Third", "Fourth"}) {
    pane.Keys("Down");
    ASSERT_TRUE(pane.WaitForColours(std::string("170;0;170m") + entry)) << pane.ColouredScreen();
  }
  std::this_thread::sleep_for(300ms);  // a Down press soon after a Down is a repeat
  // Up and Down in one read: each press moves the bar once, up and back (had either been
  // lost, the bar would rest on Third or Fifth).
  pane.Keys("Up Down");
  std::this_thread::sleep_for(600ms);
  EXPECT_NE(pane.ColouredScreen().find("170;0;170mFourth"), std::string::npos)
      << pane.ColouredScreen();
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), 0) << ReadFile(dir_ / "err.txt");
  ExpectTerminalRestored(pane);
}

// The line of a BitRowPicture on the pane's first row; -1 when it shows none.
int TopLine(TmuxPane& pane) {
  const std::string screen = pane.Screen();
  const std::string first = screen.substr(0, screen.find('\n'));
  const size_t at = first.find(" Line ");
  return at == std::string::npos ? -1 : std::atoi(first.c_str() + at + 6);
}

// The line on top once the view has stood still for 400 ms (-1 if it does not in 10 s).
int SettledLine(TmuxPane& pane) {
  int line = -1;
  TmuxPane::WaitUntil(
      [&] {
        const int before = TopLine(pane);
        std::this_thread::sleep_for(400ms);
        line = TopLine(pane);
        return line > 0 && line == before;
      },
      10s);
  return line;
}

// A viewer key moves the picture one step a press. From a plain terminal a press is one
// sequence; from one that reports presses and releases (the kitty encoding, its flags
// answer sent first) a press is as long as it was held, and a key held for a second moves
// on after the repeat delay, at most a step a pass of the loop (8 ms) while it was down.
TEST_F(TerminalRun, AViewerKeyStepsOncePerPressAndRunsOnWhenHeld) {
  const std::vector<archive_writer::SourceEntry> entries = {
      {"VELTRIX.ANS", "\x1b[1;36mTITLE\r\n"},
      {"KVO!PANEL.ANS", "\x1b[0;44m\x1b[2J\x1b[1;37mPANEL\r\n"},
      {"MAIN.AL", "First\"STEPS.ANS"},
      {"STEPS.ANS", testing_support::BitRowPicture(200)},  // lines 1 to 176 on top
      {"ZOVUZO.AMD", testing_support::OneNoteSong()},
  };
  const std::vector<uint8_t> bytes = archive_writer::BuildArchive(entries);
  std::ofstream(dir_ / "ansi.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  TmuxPane pane(80, 26, dir_);
  Start(pane, "--colors=24bit");
  ToTheMenu(pane);
  pane.Keys("Enter");
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return TopLine(pane) == 1; })) << pane.Screen();

  int expected = 1;
  const auto expect_step = [&](int step) {
    expected += step;
    EXPECT_EQ(SettledLine(pane), expected);
    expected = std::max(expected, TopLine(pane));  // after a wrong step, the next from there
  };
  // A plain terminal's keys.
  for (const auto& [key, step] : {std::pair{"Down", 1}, std::pair{"NPage", 25}}) {
    SCOPED_TRACE(key);
    pane.Keys(key);
    expect_step(step);
    pane.Keys(key);
    expect_step(step);
  }

  // Presses and releases, as hexadecimal bytes: CSI 1;1:1B and CSI 1;1:3B for Down (H for
  // Home), CSI 6;1:1~ and CSI 6;1:3~ for PgDn.
  pane.Keys("-H 1b 5b 3f 33 75");  // flags 3: event types reported
  const std::string cursor = "1b 5b 31 3b 31 3a ", down_end = " 42", home_end = " 48";
  const std::string pgdn = "1b 5b 36 3b 31 3a ", pgdn_end = " 7e";
  const auto hold = [&](const std::string& key, const std::string& end,
                        std::chrono::milliseconds how_long) {
    pane.Keys("-H " + key + "31" + end);
    std::this_thread::sleep_for(how_long);
    pane.Keys("-H " + key + "33" + end);
  };
  for (const auto& [key, end, step] :
       {std::tuple{cursor, down_end, 1}, std::tuple{pgdn, pgdn_end, 25}}) {
    for (const auto how_long : {30ms, 80ms, 150ms}) {
      SCOPED_TRACE(std::to_string(step) + " a step, held " + std::to_string(how_long.count()) +
                   " ms");
      hold(key, end, how_long);
      expect_step(step);
    }
  }
  hold(cursor, home_end, 30ms);
  ASSERT_EQ(SettledLine(pane), 1);
  const auto start = std::chrono::steady_clock::now();
  hold(cursor, down_end, 1000ms);
  const auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  const int rows = SettledLine(pane) - 1;
  std::cout << "Down held 1 s (" << held_ms << " ms): " << rows << " rows\n";
  EXPECT_GE(rows, 10) << "it ran on once held";
  EXPECT_LE(rows, 1 + held_ms / 8) << "no faster than the loop, in " << held_ms << " ms";
  hold(pgdn, pgdn_end, 1000ms);
  EXPECT_EQ(SettledLine(pane), 176) << "PgDn held runs on to the bottom";

  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForScreen("First")) << pane.Screen();
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), 0) << ReadFile(dir_ / "err.txt");
  ExpectTerminalRestored(pane);
}

TEST_F(TerminalRun, TheMusicIsPlayedAndRecordedWithWav) {
  TmuxPane pane(80, 26, dir_);
  Start(pane, "--wav=music.wav --colors=24bit", "SDL_AUDIODRIVER=dummy");
  ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
  pane.Text("y");
  ASSERT_TRUE(pane.WaitForColours("170;0;170mFirst")) << pane.ColouredScreen();
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), 0) << ReadFile(dir_ / "err.txt");
  ExpectTerminalRestored(pane);
  // A 16-bit mono WAV at the chip's rate that holds the song's note: not all silence.
  const std::string wav = ReadFile(dir_ / "music.wav");
  ASSERT_GT(wav.size(), 44u + 49716u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  int peak = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    const auto sample =
        static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | static_cast<uint8_t>(wav[i + 1]) << 8);
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  EXPECT_GT(peak, 1000);
}

// Ctrl+Z, and SIGTSTP from elsewhere, stop the viewer as the shell's job control expects:
// the terminal as it was while it is stopped, raw mode and the whole picture back after
// fg (Esc, which a terminal in cooked mode would hold back, goes on working), and machine
// time standing still meanwhile: the recording is shorter than the run by the stop.
TEST_F(TerminalRun, CtrlZStopsTheRunAndFgBringsItBack) {
  struct Case {
    const char* name;
    int signal_number;  // 0: the key
  } cases[] = {{"Ctrl+Z", 0}, {"kill -TSTP", SIGTSTP}};
  constexpr auto kStopped = 3s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"before.txt", "stopped.txt", "after.txt", "exit.txt", "music.wav"}) {
      std::filesystem::remove(dir_ / file);
    }
    TmuxPane pane(80, 26, dir_);
    // Each its own command line: a stopped job would end a list of commands early.
    pane.Run("stty -a >before.txt");
    const auto start = std::chrono::steady_clock::now();
    pane.Run("SDL_AUDIODRIVER=dummy '" VELTRIX_BINARY_DIR
             "/veltrix' --display=terminal --colors=24bit --wav=music.wav 2>err.txt");
    ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
    pane.Text("y");
    ASSERT_TRUE(pane.WaitForColours("170;0;170mFirst")) << pane.ColouredScreen();
    const pid_t pid = pane.Foreground();
    ASSERT_GT(pid, 0);
    if (c.signal_number == 0) {
      pane.Keys("C-z");
    } else {
      ASSERT_EQ(::kill(pid, c.signal_number), 0);
    }
    const auto state = [pid] {
      std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
      const size_t paren = stat.rfind(')');
      return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
    };
    ASSERT_TRUE(TmuxPane::WaitUntil([&] { return state() == 'T'; })) << state();
    ASSERT_TRUE(pane.WaitForScreen("Stopped")) << pane.Screen();
    EXPECT_FALSE(pane.AlternateScreen());
    pane.Run("stty -a >stopped.txt");
    ASSERT_TRUE(TmuxPane::WaitUntil([&] { return !ReadFile(dir_ / "stopped.txt").empty(); }));
    std::this_thread::sleep_for(kStopped);
    pane.Run("fg");
    ASSERT_TRUE(pane.WaitForColours("170;0;170mFirst")) << pane.ColouredScreen();
    EXPECT_TRUE(pane.AlternateScreen());
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForScreen("Line 1")) << pane.Screen();
    pane.Keys("Escape");
    ASSERT_TRUE(TmuxPane::WaitUntil([&] {
      return pane.Screen().find("Line 1") == std::string::npos;
    })) << pane.Screen();
    pane.Keys("Escape");
    ASSERT_TRUE(pane.WaitForScreen(kCredits)) << pane.Screen();
    const double run_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pane.Run("echo $? >exit.txt; stty -a >after.txt");
    EXPECT_EQ(ExitCode(), 0) << ReadFile(dir_ / "err.txt");
    ExpectTerminalRestored(pane);
    // While stopped, the terminal had its own settings back.
    const std::string before = ReadFile(dir_ / "before.txt");
    EXPECT_EQ(ReadFile(dir_ / "stopped.txt").substr(before.find("line = ")),
              before.substr(before.find("line = ")));

    const double wav_s = static_cast<double>(ReadFile(dir_ / "music.wav").size() - 44) / 2 / 49716;
    const double stopped_s = std::chrono::duration<double>(kStopped).count();
    EXPECT_GT(wav_s, 1.0);
    EXPECT_LT(wav_s, run_s - stopped_s + 0.5) << "the machine's clock ran on while stopped";
  }
}

// Without a sound device (ALSA with no configuration to find one), nothing reaches standard
// error (the terminal) during the run; music that was asked for is said to be silent in
// one line after it.
TEST_F(TerminalRun, WithoutASoundDeviceNothingLandsOnThePicture) {
  for (const char* answer : {"y", "n"}) {
    SCOPED_TRACE(answer);
    std::filesystem::remove(dir_ / "after.txt");
    TmuxPane pane(80, 26, dir_);
    Start(pane, "--colors=24bit", "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/nonexistent");
    ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
    pane.Text(answer);
    ASSERT_TRUE(pane.WaitForColours("170;0;170mFirst")) << pane.ColouredScreen();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ReadFile(dir_ / "err.txt"), "") << "during the run";
    pane.Keys("Escape");
    EXPECT_EQ(ExitCode(), 0);
    ExpectTerminalRestored(pane);
    const std::string err = ReadFile(dir_ / "err.txt");
    if (std::string(answer) == "y") {
      EXPECT_EQ(err,
                "veltrix: no sound device (ALSA: Couldn't open audio device: No such file or "
                "directory): playing silently\n");
    } else {
      EXPECT_EQ(err, "") << "no music, nothing to say";
    }
  }
}

// A zipped release, made into a pack in memory, is shown in the terminal as well.
TEST_F(TerminalRun, AZippedReleaseOpens) {
  ASSERT_TRUE(release_test::WriteRelease(
      (dir_ / "release.zip").string(), release_test::Format::kZip,
      {{"art/sunset.ans",
        "\x1b[1;33mSun\r\n\x1a" + testing_support::SauceRecordBytes({.title = "Golden Sunset"})},
       {"art/notes.nfo", "notes"}}));
  TmuxPane pane(80, 26, dir_);
  Start(pane, "--colors=24bit release.zip");
  ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
  pane.Text("n");
  ASSERT_TRUE(pane.WaitForColours("170;0;170mnotes")) << pane.ColouredScreen();
  EXPECT_NE(pane.Screen().find("Golden Sunset"), std::string::npos) << "the SAUCE title";
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored(pane);
  EXPECT_NE(ReadFile(dir_ / "err.txt").find("veltrix: showing release.zip (1 pictures, 1 texts"),
            std::string::npos)
      << ReadFile(dir_ / "err.txt");
}

// One picture of each of the scene's kinds, in a zipped release, shows in the terminal as the
// headless run's dumps have it: the same characters in every row, and the foreground of
// every character drawn in the colour the picture's palette gives it (its own, or the 16
// chosen for its 24-bit colours).
TEST_F(TerminalRun, EachKindOfPictureShowsItsCharactersInItsColours) {
  const std::vector<std::string> files = {"ARTWORX.ADF", "AVATAR.AVT",  "FONT512.XB", "ICEDRAW.IDF",
                                          "PCBOARD.PCB", "TRUECOL.ANS", "TUNDRA.TND", "WIDE.BIN"};
  // The menu's captions: the names, or the SAUCE title.
  const std::vector<std::string> captions = {"ARTWORX", "AVATAR",  "FONT512", "ICEDRAW",
                                             "PCBOARD", "TRUECOL", "TUNDRA",  "160 columns"};
  std::vector<release_test::Item> items;
  for (const std::string& file : files) {
    items.push_back({"art/" + file, ReadFile(VELTRIX_TEST_DATA_DIR "/scene/" + file)});
  }
  ASSERT_TRUE(
      release_test::WriteRelease((dir_ / "art.zip").string(), release_test::Format::kZip, items));
  std::string script = "100 tap n\n4500 tap Enter\n";
  for (size_t i = 0; i < files.size(); ++i) {
    script += "+1500 dump open" + std::to_string(i) + ".txt\n+100 tap Esc\n+800 tap Down\n" +
              "+300 tap Enter\n";
  }
  std::ofstream(dir_ / "headless.keys") << script << "+1000 tap Esc\n+800 tap Esc\n";
  ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && '" + program_ +
                         "' --display=headless --keys=headless.keys art.zip >/dev/null 2>&1")
                            .c_str()),
            0);
  const auto trimmed = [](std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  };
  TmuxPane pane(80, 26, dir_);
  Start(pane, "--colors=24bit art.zip");
  ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
  pane.Text("n");
  ASSERT_TRUE(pane.WaitForColours("170;0;170m" + captions[0])) << pane.ColouredScreen();
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::string dump = ReadFile(dir_ / ("open" + std::to_string(i) + ".txt"));
    std::string rows;
    std::vector<std::string> colours;  // "38;2;R;G;B" of every foreground drawn
    for (int y = 0; y < 25; ++y) {
      const std::string text = testing_support::DumpRow(dump, "text", y);
      rows += trimmed(text) + "\n";
      const std::string attrs = testing_support::DumpRow(dump, "attr", y);
      size_t at = 0;  // the byte of column x in the row's UTF-8 text
      for (int x = 0; x < 80 && at < text.size(); ++x) {
        const bool blank = text[at] == ' ';
        do ++at;
        while (at < text.size() && (text[at] & 0xC0) == 0x80);
        if (blank) continue;
        const int fg = std::stoi(attrs.substr(2 * x + 1, 1), nullptr, 16);
        std::istringstream levels(testing_support::DumpRow(dump, "palette", fg));
        int index = 0, r = 0, g = 0, b = 0;
        levels >> index >> r >> g >> b;
        const auto eight = [](int level) {
          return std::to_string(platform::DacLevelTo8Bits(static_cast<uint8_t>(level)));
        };
        colours.push_back("38;2;" + eight(r) + ";" + eight(g) + ";" + eight(b) + "m");
      }
    }
    ASSERT_FALSE(colours.empty());
    pane.Keys("Enter");
    const bool shown = TmuxPane::WaitUntil([&] {
      std::istringstream screen(pane.Screen());
      std::string line, seen;
      for (int y = 0; y < 25 && std::getline(screen, line); ++y) seen += trimmed(line) + "\n";
      return seen == rows;
    });
    EXPECT_TRUE(shown) << pane.Screen() << "\nwanted:\n" << rows;
    const std::string coloured = pane.ColouredScreen();
    for (const std::string& colour : colours) {
      EXPECT_NE(coloured.find(colour), std::string::npos) << colour;
    }
    pane.Keys("Escape");
    ASSERT_TRUE(pane.WaitForColours("170;0;170m" + captions[i])) << pane.ColouredScreen();
    if (i + 1 < files.size()) {
      pane.Keys("Down");
      ASSERT_TRUE(pane.WaitForColours("170;0;170m" + captions[i + 1])) << pane.ColouredScreen();
    }
  }
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored(pane);
}

TEST_F(TerminalRun, ARunTimeErrorRestoresTheTerminalAndIsWrittenOnBothStreams) {
  std::filesystem::remove(dir_ / "ansi.dat");
  // No pack here, and no demo pack beside the program to stand in for it.
  std::filesystem::create_directories(dir_ / "bin");
  std::filesystem::copy_file(program_, dir_ / "bin/veltrix");
  program_ = (dir_ / "bin/veltrix").string();
  TmuxPane pane(80, 26, dir_);
  Start(pane, "");
  ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
  pane.Text("t");
  EXPECT_EQ(ExitCode(), 2) << "DOS error 2: file not found";
  ExpectTerminalRestored(pane);
  EXPECT_NE(ReadFile(dir_ / "err.txt").find("Runtime error 2"), std::string::npos)
      << ReadFile(dir_ / "err.txt");
  EXPECT_NE(pane.Screen().find("[T,Y|N]: T\nRuntime error 2"), std::string::npos) << pane.Screen();

  // Standard error on the terminal too: the line stands there once.
  std::filesystem::remove(dir_ / "after.txt");
  TmuxPane both(80, 26, dir_);
  both.Run("'" + program_ + "' --display=terminal; echo $? >exit.txt; echo >after.txt");
  ASSERT_TRUE(both.WaitForScreen("[T,Y|N]:")) << both.Screen();
  both.Text("t");
  EXPECT_EQ(ExitCode(), 2);
  const std::string screen = both.Screen();
  const size_t first = screen.find("Runtime error 2");
  ASSERT_NE(first, std::string::npos) << screen;
  EXPECT_EQ(screen.find("Runtime error 2", first + 1), std::string::npos) << screen;
}

TEST_F(TerminalRun, CtrlCEndsTheRunAtOnceWithExitCode130) {
  struct Case {
    const char* name;
    bool in_menu;
  } cases[] = {{"at the warning, while the BIOS reads the keys", false},
               {"in the menu, while the program's own keyboard handler has the keys", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "after.txt");
    TmuxPane pane(80, 26, dir_);
    Start(pane, "--windows=4.0 --colors=24bit");
    ASSERT_TRUE(pane.WaitForScreen("Nacisnij ENTER")) << pane.Screen();
    if (c.in_menu) {
      pane.Keys("Enter");
      ToTheMenu(pane);
    }
    pane.Keys("C-c");
    EXPECT_EQ(ExitCode(), 130);
    ExpectTerminalRestored(pane);
  }
}

TEST_F(TerminalRun, SignalsEndTheRunAndTheTerminalIsRestored) {
  struct Case {
    const char* name;
    int signal_number;
    int exit_code;  // -2: any failure status
  } cases[] = {{"SIGTERM", SIGTERM, 143},
               {"SIGHUP", SIGHUP, 129},
               {"SIGINT", SIGINT, 130},
               {"a crash (SIGSEGV)", SIGSEGV, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "after.txt");
    TmuxPane pane(80, 26, dir_);
    Start(pane, "--windows=4.0");
    ASSERT_TRUE(pane.WaitForScreen("Nacisnij ENTER")) << pane.Screen();
    const pid_t pid = pane.Foreground();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, c.signal_number), 0);
    const int exit_code = ExitCode();
    if (c.exit_code == -2) {
      EXPECT_NE(exit_code, 0);
      EXPECT_NE(exit_code, -1);
    } else {
      EXPECT_EQ(exit_code, c.exit_code);
    }
    ExpectTerminalRestored(pane);
  }
}

TEST_F(TerminalRun, ASmallTerminalSaysWhyAndThePictureComesBackWhenItGrows) {
  TmuxPane pane(60, 20, dir_);
  Start(pane, "--windows=4.0");
  ASSERT_TRUE(pane.WaitForScreen("needs a terminal of at least 80 x 25")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("60 x 20"), std::string::npos) << pane.Screen();
  pane.Resize(90, 30);
  ASSERT_TRUE(pane.WaitForScreen("     Uwaga! Program zostal")) << "centred: " << pane.Screen();
  pane.Keys("C-c");
  EXPECT_EQ(ExitCode(), 130);
  ExpectTerminalRestored(pane);
}

// The terminal's line `line` (from 0) of `screen`, empty past its end.
std::string ScreenLine(const std::string& screen, int line) {
  size_t at = 0;
  for (int i = 0; i < line && at != std::string::npos; ++i) {
    at = screen.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return {};
  return screen.substr(at, screen.find('\n', at) - at);
}

// A picture in the VGA's 50-row font: 50 rows of text, centred in a terminal that has them;
// in a shorter one its first rows as far as the terminal goes; the menu of 25 rows after Esc.
TEST_F(TerminalRun, APictureOfFiftyRowsFillsFiftyLinesOrWhatTheTerminalHas) {
  const std::vector<archive_writer::SourceEntry> entries = {
      {"VELTRIX.ANS", "\x1b[1;36mTITLE\r\n"},
      {"KVO!PANEL.ANS", "\x1b[0;44m\x1b[2J\x1b[1;37mPANEL\r\n"},
      {"MAIN.AL", "Fifty\"TALL50.BIN\r\nOther\"TALL50.BIN"},
      {"TALL50.BIN", ReadFile(VELTRIX_TEST_DATA_DIR "/scene/TALL50.BIN")},
      {"ZOVUZO.AMD", testing_support::OneNoteSong()},
  };
  const std::vector<uint8_t> bytes = archive_writer::BuildArchive(entries);
  std::ofstream(dir_ / "ansi.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  TmuxPane pane(80, 52, dir_);
  Start(pane, "--colors=24bit");
  ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
  pane.Text("n");
  ASSERT_TRUE(pane.WaitForColours("170;0;170mFifty")) << pane.ColouredScreen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForScreen("ROW 049")) << pane.Screen();
  std::string screen = pane.Screen();
  EXPECT_EQ(ScreenLine(screen, 1).substr(0, 9), "ROW 000 A") << screen;
  EXPECT_EQ(ScreenLine(screen, 50).substr(0, 9), "ROW 049 X") << screen;
  EXPECT_EQ(screen.find("ROW 050"), std::string::npos) << screen;

  pane.Resize(80, 30);
  ASSERT_TRUE(pane.WaitUntil([&] { return ScreenLine(pane.Screen(), 0).starts_with("ROW 000"); }))
      << pane.Screen();
  screen = pane.Screen();
  EXPECT_EQ(ScreenLine(screen, 29).substr(0, 9), "ROW 029 D") << screen;
  EXPECT_EQ(screen.find("ROW 030"), std::string::npos) << screen;

  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForColours("170;0;170mFifty")) << pane.ColouredScreen();
  ASSERT_TRUE(pane.WaitUntil([&] { return pane.Screen().find("ROW ") == std::string::npos; }))
      << pane.Screen();
  screen = pane.Screen();
  EXPECT_NE(ScreenLine(screen, 2).find("PANEL"), std::string::npos) << "centred: " << screen;
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), 0);
  ExpectTerminalRestored(pane);
}

TEST_F(TerminalRun, TheColourDepthFollowsTheOptionOrTheEnvironment) {
  struct Case {
    const char* arguments;
    const char* environment;
    const char* warning;  // the warning's first cells as tmux reports them
  } cases[] = {
      {"--colors=24bit", "env COLORTERM= TERM=xterm",
       "\x1b[38;2;255;255;255m\x1b[48;2;170;0;0mUwaga!"},
      {"--colors=256", "", "\x1b[38;5;231m\x1b[48;5;124mUwaga!"},
      {"--colors=16", "", "\x1b[97m\x1b[41mUwaga!"},
      {"", "env COLORTERM=truecolor", "\x1b[38;2;255;255;255m\x1b[48;2;170;0;0mUwaga!"},
      {"", "env COLORTERM= TERM=xterm-256color", "\x1b[38;5;231m\x1b[48;5;124mUwaga!"},
      {"", "env COLORTERM= TERM=xterm", "\x1b[97m\x1b[41mUwaga!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.arguments << " " << c.environment);
    std::filesystem::remove(dir_ / "after.txt");
    TmuxPane pane(80, 26, dir_);
    Start(pane, std::string("--windows=4.0 ") + c.arguments, c.environment);
    EXPECT_TRUE(pane.WaitForColours(c.warning)) << pane.ColouredScreen();
    pane.Keys("C-c");
    EXPECT_EQ(ExitCode(), 130);
  }
}

}  // namespace

namespace {

TEST(TerminalDisplay, RefusesWhatIsNoTerminalAndUnknownColourDepths) {
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--display=terminal", "veltrix: --display=terminal needs a terminal on standard output"},
      {"--display=terminal --colors=true",
       "veltrix: unknown colour depth 'true' (16, 256 or 24bit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const testing_support::ScratchDir scratch;
    const std::filesystem::path dir = scratch.path();
    const std::string command = "cd '" + dir.string() + "' && '" VELTRIX_BINARY_DIR "/veltrix' " +
                                c.arguments + " </dev/null >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(ReadFile(dir / "err.txt").find(c.message), std::string::npos)
        << ReadFile(dir / "err.txt");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "");
  }
}

// What a program writes to the pane, read as it comes (tmux pipes it into a FIFO) on a
// thread of its own and applied to a model of an 80 x 25 terminal; after every read, the
// level of the 20 x 5 cells in the middle of the screen. The probe's own thread is watched
// (fade_timing.h), and whatever else Watch adds.
class PaneProbe : public fade_timing::Probe {
 public:
  PaneProbe(TmuxPane& pane, const std::filesystem::path& fifo) : Probe({}, true) {
    ::mkfifo(fifo.c_str(), 0600);
    fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    pane.PipeOutput("exec cat >" + terminal_test::Quoted(fifo.string()));
    Start([this] { Run(); });
  }
  ~PaneProbe() {
    Stop();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  void Run() {
    const auto tid = static_cast<pid_t>(::gettid());
    fade_timing::Favour(tid);
    Watch(tid);
    terminal_test::ScreenModel model(80, 25);
    char buffer[65536];
    std::vector<uint32_t> colours;
    while (!Stopping() && fd_ >= 0) {
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(1ms);  // no writer yet, or it went away
        continue;
      }
      const double time_s = NowS();
      model.Apply(std::string_view(buffer, static_cast<size_t>(n)));
      colours.clear();
      for (int y = 10; y < 15; ++y) {
        for (int x = 30; x < 50; ++x) {
          const terminal_test::ModelCell& cell = model.At(x, y);
          // A blank shows its background, anything else is taken as its foreground.
          const terminal_test::ModelColour& shown = cell.glyph == U' ' ? cell.bg : cell.fg;
          colours.push_back(shown.kind == 2 ? shown.value : 0);
        }
      }
      Add(time_s, colours);
    }
  }

  int fd_ = -1;
};

// The processes between the program and what the probe reads: the tmux server and what
// it runs (the pane's shell, the command its output is piped into).
std::vector<pid_t> ServerAndChildren(TmuxPane& pane) {
  const pid_t server = pane.ServerPid();
  std::vector<pid_t> pids = {server};
  std::ifstream children("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) +
                         "/children");
  for (pid_t child = 0; children >> child;) pids.push_back(child);
  return pids;
}

// In real time the title's fade and the outro take their frames, with the music playing
// and without, whatever else the host runs: measured on what reaches the terminal. A host
// busy beyond its cores can hold the program, tmux or the probe back for about a frame
// (fade_timing.h): such a run is measured again, and the first clean one is judged.
TEST_F(TerminalRun, FadesTakeTheirFramesInRealTime) {
  constexpr int kRuns = 6;
  std::string unjudged;
  for (const bool music : {true, false}) {
    SCOPED_TRACE(music ? "music" : "no music");
    const std::vector<uint8_t> pack = archive_writer::BuildArchive(
        fade_timing::FadePackEntries(music ? testing_support::OneNoteSong() : ""));
    std::ofstream(dir_ / "ansi.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    std::optional<fade_timing::FadeTimes> judged;
    for (int run = 0; run < kRuns && !judged; ++run) {
      std::filesystem::remove(dir_ / "after.txt");
      TmuxPane pane(80, 25, dir_);
      const std::string fifo = (music ? "music-" : "silent-") + std::to_string(run) + ".fifo";
      PaneProbe probe(pane, dir_ / fifo);
      Start(pane, "--colors=24bit", "SDL_AUDIODRIVER=dummy");
      ASSERT_TRUE(pane.WaitForScreen("[T,Y|N]:")) << pane.Screen();
      std::vector<pid_t> watched = ServerAndChildren(pane);
      watched.push_back(pane.Foreground());
      for (const pid_t pid : watched) {
        fade_timing::Favour(pid);
        probe.Watch(pid);
      }
      const std::optional<fade_timing::FadeTimes> timed = fade_timing::TimeTheFades(
          probe, [&] { pane.Text(music ? "t" : "n"); },
          [&] {
            pane.Keys("Escape");
            EXPECT_EQ(ExitCode(), 0) << ReadFile(dir_ / "err.txt");
          });
      ASSERT_TRUE(timed) << "the intro did not end: " << pane.Screen();
      std::cout << fade_timing::Report("terminal", music, *timed) << "\n";
      if (fade_timing::Clean(*timed)) judged = timed;
    }
    if (!judged) {
      unjudged += music ? " music" : " no-music";
      continue;
    }
    EXPECT_TRUE(judged->problem.empty()) << judged->problem;
    EXPECT_EQ(fade_timing::FramesNotTaken(*judged), "");
  }
  if (!unjudged.empty()) {
    GTEST_SKIP() << fade_timing::HeldBackAll(kRuns, unjudged);
  }
}

}  // namespace
