// The veltrix binary in its window, in a private X server: keys typed into the window answer
// the console prompts, the window shows the headless picture pixel for pixel, closing it
// ends the run cleanly, Alt+Enter toggles full screen without reaching the program, and the
// live sound follows the --wav recording; a viewer key steps once a press and runs on held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

#include "formats/module_writer/module_writer.h"
#include "formats/xbin_writer/xbin_writer.h"
#include "host/fade_timing.h"
#include "host/window/x_session.h"
// After gtest: Xlib defines names (None, Bool) that gtest uses.
#include <X11/Xutil.h>

#include "program/test_pack.h"
#include "support/sauce_bytes.h"
#include "tools/release_writer.h"

namespace {

using namespace std::chrono_literals;
using window_test::Image;
using window_test::Process;
using window_test::ReadFile;
using window_test::XSession;

constexpr int kScreenW = 1600, kScreenH = 1000;
const char* const kWarningFirstLine =
    "Uwaga! Program zostal uruchomiony pod Windowsem - wszystko bedzie\n";
const char* const kWarningLastLine = "Nacisnij ENTER by kontynuowac...\n";
const char* const kPrompt = "Uwaga: Czy chcesz slyszec Adlib-muze? [T,Y|N]: ";

// A song that keeps sounding: an arpeggio over a held chord, repeated.
std::string ArpeggioSong() {
  music::ModuleWriter writer;
  writer.SetInstrument(1, {0x01, 0x50, 0xF2, 0x73, 0x01, 0x21, 0x85, 0xE4, 0x65, 0x02, 0x0E});
  writer.SetInstrument(2, {0x21, 0x0A, 0xF1, 0x11, 0x00, 0x21, 0x08, 0xF1, 0x11, 0x00, 0x01});
  music::PatternRows rows{};
  for (int row = 0; row < music::kRowsPerPattern; row += 2) {
    rows[0][row] = music::SourceEvent{
        .Note = static_cast<uint8_t>(1 + row / 2 * 5 % 12), .Octave = 4, .Instrument = 1};
  }
  rows[1][0] = music::SourceEvent{.Note = 1, .Octave = 3, .Instrument = 2};
  rows[2][0] = music::SourceEvent{.Note = 5, .Octave = 3, .Instrument = 2};
  writer.AddPattern(rows);
  writer.SetOrder({0});
  const std::vector<uint8_t> bytes = writer.Build();
  return {bytes.begin(), bytes.end()};
}

class LiveWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!XSession::ToolsInstalled()) {
      GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are needed (scripts/install-deps --tests)";
    }
    ASSERT_TRUE(x_.Start(dir_.path(), kScreenW, kScreenH)) << ReadFile(dir_ / "xvfb.err");
    std::map<std::string, std::string> entries = testing_support::DefaultPackEntries();
    entries["ZOVUZO.AMD"] = ArpeggioSong();
    testing_support::WritePack(dir_, entries);
  }

  // The program run: the build's, or a copy with no demo pack beside it.
  std::string program_ = VELTRIX_BINARY_DIR "/veltrix";

  // Starts `veltrix ARGS` in the window: SDL's dummy sound and surface drawing unless `env`
  // says otherwise.
  void Start(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {program_, "--display=window"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto given = [&env](const char* name) {
      return std::any_of(env.begin(), env.end(),
                         [name](const std::string& e) { return e.rfind(name, 0) == 0; });
    };
    if (!given("SDL_AUDIODRIVER=")) env.push_back("SDL_AUDIODRIVER=dummy");
    if (!given("VELTRIX_WINDOW_DRAWING=")) {
      env.push_back("VELTRIX_WINDOW_DRAWING=surface");
      // Under the sanitizers: SDL's D-Bus connection keeps a few allocations to the end.
      env.push_back("LSAN_OPTIONS=suppressions=" VELTRIX_SOURCE_DIR
                    "/tests/host/window/lsan.supp:print_suppressions=0");
    } else {
      // Mesa's OpenGL driver, once loaded, leaves allocations that no suppression can name
      // (it is unloaded by then).
      env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    env.push_back("DISPLAY=" + x_.Name());
    env.push_back("SDL_VIDEODRIVER=x11");
    ASSERT_TRUE(run_.Start(argv, dir_.path(), env, dir_ / "out.txt", dir_ / "err.txt"));
    window_ = x_.FindWindow();
    ASSERT_NE(window_, 0u) << "no window; standard error: " << ReadFile(dir_ / "err.txt");
    x_.Focus(window_);
  }

  // The exit code once the run has ended (up to 15 s), -1000 if it did not.
  int ExitCode() { return run_.Wait(15s).value_or(-1000); }
  std::string Out() const { return ReadFile(dir_ / "out.txt"); }
  std::string Err() const { return ReadFile(dir_ / "err.txt"); }

  // Runs veltrix headless in dir_ with the key script `script` and `args`, and reads the
  // shots it takes, by their file names; empty when the run or a shot failed.
  std::vector<Image> HeadlessShots(const std::string& script, const std::string& args,
                                   const std::vector<std::string>& names) {
    dir_.Write("headless.keys", script);
    const std::string command = "cd '" + dir_.path().string() +
                                "' && '" VELTRIX_BINARY_DIR
                                "/veltrix' --display=headless --keys=headless.keys " +
                                args + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::vector<Image> shots(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string file = (dir_ / names[i]).string();
      if (!window_test::ParsePpm(x_.Shell("convert '" + file + "' -depth 8 ppm:-"), &shots[i])) {
        return {};
      }
    }
    return shots;
  }

  testing_support::ScratchDir dir_;
  XSession x_;
  Process run_;
  unsigned long window_ = 0;
};

TEST_F(LiveWindow, KeysTypedIntoTheWindowAnswerTheConsolePrompts) {
  Start({"--windows=4.0"}, {"VELTRIX_WINDOW_DRAWING="});  // the way of drawing it picks itself
  x_.Type("Hi, there!");
  x_.Keys("BackSpace Return");  // the BIOS keyboard buffer takes the editing keys as well
  std::this_thread::sleep_for(300ms);
  x_.Keys("Escape");  // at the music prompt: the program ends
  EXPECT_EQ(ExitCode(), 0) << Err();
  const std::string out = Out();
  EXPECT_NE(out.find(std::string(kWarningLastLine) + "Hi, there\n\nVeltrix by ZOK\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(kPrompt) + "\u2190\nESC pressed...\n"), std::string::npos) << out;
  EXPECT_EQ(Err(), "");
}

// A held key repeats as a keyboard's typematic repeat: its make code again and again, each
// one a character for the BIOS.
TEST_F(LiveWindow, AHeldKeyRepeats) {
  Start({"--windows=4.0"});
  x_.Hold("x", 1500ms);
  x_.Keys("Return Escape");
  EXPECT_EQ(ExitCode(), 0) << Err();
  const std::string out = Out();
  const size_t line = out.find(kWarningLastLine);
  ASSERT_NE(line, std::string::npos) << out;
  const std::string typed = out.substr(
      line + std::strlen(kWarningLastLine),
      out.find('\n', line + std::strlen(kWarningLastLine)) - line - std::strlen(kWarningLastLine));
  EXPECT_GE(typed.size(), 5u) << typed;
  EXPECT_EQ(typed.find_first_not_of('x'), std::string::npos) << typed;
}

// Whether `shot` (the whole window) shows `picture` scaled `factor` times at (x, y), black
// around it; the number of pixels that differ.
int64_t Mismatches(const Image& shot, const Image& picture, int factor, int x0, int y0) {
  constexpr uint8_t kBlack[3] = {0, 0, 0};
  int64_t wrong = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const int px = (x - x0) / factor, py = (y - y0) / factor;
      const bool inside = x >= x0 && y >= y0 && px < picture.width && py < picture.height;
      const uint8_t* want = inside ? picture.Pixel(px, py) : kBlack;
      if (std::memcmp(shot.Pixel(x, y), want, 3) != 0) ++wrong;
    }
  }
  return wrong;
}

// Waits up to `timeout` for the window, at 1500 x 870, to show one of `pictures` twice over
// in its middle (a 720 x 400 screen: 1440 x 800, 30 and 35 pixels from the edges) pixel for
// pixel. *fewest: how many pixels the last shot of that size had wrong against the nearest
// of them.
bool WaitToShow(XSession& x, unsigned long window, std::initializer_list<const Image*> pictures,
                std::chrono::milliseconds timeout, int64_t* fewest = nullptr) {
  return window_test::WaitUntil(
      [&] {
        const Image shot = x.Screenshot(window);
        if (shot.width != 1500 || shot.height != 870) return false;
        int64_t best = INT64_MAX;
        for (const Image* picture : pictures) {
          best = std::min(best, Mismatches(shot, *picture, 2, (1500 - 2 * picture->width) / 2,
                                           (870 - 2 * picture->height) / 2));
        }
        if (fewest != nullptr) *fewest = best;
        return best == 0;
      },
      timeout);
}

// Key events that SDL hands over in one batch share one time stamp; every byte of them still
// reaches the program: of two keys pressed together each press counts, and two keys let go
// together leave no key held.
TEST_F(LiveWindow, KeyEventsOfOneBatchAllReachTheProgram) {
  // The menu with the bar on the first entry, and on the second, as the headless run shows
  // them.
  const std::vector<Image> shots = HeadlessShots(
      "100 tap n\n5000 shot menu.png\n+100 tap Down\n+300 shot second.png\n"
      "+100 tap Esc\n",
      "", {"menu.png", "second.png"});
  ASSERT_EQ(shots.size(), 2u);
  const Image& menu = shots[0];
  const Image& second = shots[1];
  const auto shows_menu = [&](std::chrono::milliseconds timeout) {
    return WaitToShow(x_, window_, {&menu}, timeout);
  };

  Start({"--no-aspect", "--scale=integer"});
  x_.Resize(window_, 1500, 870);
  x_.Keys("n");
  // The intro takes 4 s at the least; its fades step once per frame the host shows, and a
  // busy host shows fewer.
  std::this_thread::sleep_for(4s);
  ASSERT_TRUE(shows_menu(60s)) << "the intro ends in the menu";
  // Up and Down go down together and are let go together at once: Up steps against the
  // top, Down's press moves the bar one entry, and no key is left held to move it on.
  x_.Shell("xdotool keydown --delay 0 Up+Down keyup --delay 0 Down+Up");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(WaitToShow(x_, window_, {&second}, 3s)) << "the bar on the second entry";
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(WaitToShow(x_, window_, {&second}, 1s)) << "the bar stayed on the second entry";
  // The keys do reach the program: End moves the bar.
  x_.Shell("xdotool keydown End");
  EXPECT_TRUE(window_test::WaitUntil(
      [&] {
        const Image shot = x_.Screenshot(window_);
        return shot.width == 1500 && Mismatches(shot, second, 2, 30, 35) != 0;
      },
      5s));
  x_.Shell("xdotool keyup End");
  x_.RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// The line of a BitRowPicture on the first screen row of a window at 1500 x 870 showing the
// screen twice over (30 and 35 pixels from the edges), read from its bit cells; -1 when that
// row shows none (the menu, a slide).
int TopLine(const Image& shot) {
  if (shot.width != 1500 || shot.height != 870) return -1;
  int line = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const uint8_t* p = shot.Pixel(30 + (bit * 9 + 4) * 2, 35 + 8 * 2);
    if (p[0] == 0xAA && p[1] == 0xAA && p[2] == 0xAA) {
      line |= 1 << bit;
    } else if (p[0] != 0 || p[1] != 0 || p[2] != 0) {
      return -1;
    }
  }
  return line > 0 ? line : -1;
}

// A press of a viewer key moves the picture one step, however short it is (30, 80 or 150
// ms); a key held for a second moves on after the repeat delay, at most a step a pass of
// the loop (8 ms) for as long as it was down.
TEST_F(LiveWindow, AViewerKeyStepsOncePerPressAndRunsOnWhenHeld) {
  std::map<std::string, std::string> entries = testing_support::DefaultPackEntries();
  entries["MAIN.AL"] = "Steps\"STEPS.ANS";
  entries["STEPS.ANS"] = testing_support::BitRowPicture(200);  // lines 1 to 176 on top
  testing_support::WritePack(dir_, entries);
  Start({"--no-aspect", "--scale=integer"});
  x_.Resize(window_, 1500, 870);
  x_.Keys("n");
  const auto top_line = [&] { return TopLine(x_.Screenshot(window_)); };
  // The line on top once the view has stood still for 400 ms (-1 if it does not in 10 s).
  const auto settled_line = [&] {
    int line = -1;
    window_test::WaitUntil(
        [&] {
          const int before = top_line();
          std::this_thread::sleep_for(400ms);
          line = top_line();
          return line > 0 && line == before;
        },
        10s);
    return line;
  };
  // Enter opens the picture once the intro has handed over the keys (a busy host takes
  // longer than the 4 s of the intro).
  ASSERT_TRUE(window_test::WaitUntil(
      [&] {
        x_.Keys("Return");
        return window_test::WaitUntil([&] { return top_line() == 1; }, 2s);
      },
      60s))
      << "the picture never opened";

  // Held: Down no faster than a row a pass while it was down (what xdotool took, at the
  // most); PgDn to the bottom.
  const auto start = std::chrono::steady_clock::now();
  x_.Shell("xdotool keydown Down sleep 1 keyup Down");
  const auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  const int rows = settled_line() - 1;
  std::cout << "Down held 1 s (" << held_ms << " ms): " << rows << " rows\n";
  EXPECT_GE(rows, 10) << "it ran on once held";
  EXPECT_LE(rows, 1 + held_ms / 8) << "no faster than the loop, in " << held_ms << " ms";
  x_.Shell("xdotool keydown Next sleep 1 keyup Next");
  EXPECT_EQ(settled_line(), 176) << "PgDn held runs on to the bottom";

  // Tapped: one step a press.
  x_.Keys("Home");
  ASSERT_EQ(settled_line(), 1);
  int expected = 1;
  for (const auto& [key, step] : {std::pair{"Down", 1}, std::pair{"Next", 25}}) {
    for (const char* seconds : {"0.03", "0.08", "0.15"}) {
      SCOPED_TRACE(std::string(key) + " held " + seconds + " s");
      x_.Shell(std::string("xdotool keydown ") + key + " sleep " + seconds + " keyup " + key);
      expected += step;
      EXPECT_EQ(settled_line(), expected);
      expected = std::max(expected, top_line());  // after a wrong step, the next from there
    }
  }
  x_.RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// With square pixels at twice the size the window shows the headless shot of the same
// screen exactly, in either way of drawing. The warning's cursor blinks, so the shot is
// one of two (cursor on and off, 8 frames apart).
TEST_F(LiveWindow, TheWindowShowsTheHeadlessPictureScaledUp) {
  const std::vector<Image> shots =
      HeadlessShots("1000 shot on.png\n+114 shot off.png\n+100 tap Enter\n+300 tap Esc\n",
                    "--windows=4.0", {"on.png", "off.png"});
  ASSERT_EQ(shots.size(), 2u);
  for (const Image& shot : shots) {
    ASSERT_EQ(shot.width, 720);
    ASSERT_EQ(shot.height, 400);
  }
  ASSERT_NE(shots[0].rgb, shots[1].rgb) << "the cursor blinks";

  for (const char* drawing : {"surface", "texture"}) {
    SCOPED_TRACE(drawing);
    Start({"--windows=4.0", "--no-aspect", "--scale=integer"},
          {std::string("VELTRIX_WINDOW_DRAWING=") + drawing});
    x_.Resize(window_, 1500, 870);
    int64_t best = -1;
    const bool matched = WaitToShow(x_, window_, {&shots[0], &shots[1]}, 5s, &best);
    EXPECT_TRUE(matched) << best << " pixels differ from both shots";
    x_.RequestClose(window_);
    EXPECT_EQ(ExitCode(), 0) << Err();
  }
}

// An XBin picture with its own glyphs and colours: the window draws it as the headless shot
// does.
TEST_F(LiveWindow, AnXBinShowsInItsOwnGlyphsAsInTheHeadlessShot) {
  xbin_writer::XBinSource source;
  source.width = 100;
  source.height = 30;
  for (int i = 0; i < source.width * source.height; ++i) {
    source.cells.push_back(static_cast<uint8_t>(i * 7));
    source.cells.push_back(static_cast<uint8_t>(i * 13));
  }
  for (int i = 0; i < 48; ++i) source.palette.push_back(static_cast<uint8_t>(63 - i));
  source.font_height = 16;
  for (int g = 0; g < 256; ++g) {
    for (int y = 0; y < 16; ++y) source.font.push_back(static_cast<uint8_t>(g ^ (y * 37)));
  }
  const std::vector<uint8_t> xbin = xbin_writer::BuildXBin(source);
  std::map<std::string, std::string> entries = testing_support::DefaultPackEntries();
  entries["MAIN.AL"] = "Cells\"CELLS.XB";
  entries["CELLS.XB"] = std::string(xbin.begin(), xbin.end());
  testing_support::WritePack(dir_, entries);
  const std::vector<Image> shots = HeadlessShots(
      "100 tap n\n4400 shot menu.png\n+100 tap Enter\n+1000 shot cells.png\n"
      "+100 tap Esc\n+600 tap Esc\n",
      "", {"menu.png", "cells.png"});
  ASSERT_EQ(shots.size(), 2u);
  const Image& menu = shots[0];
  const Image& cells = shots[1];
  Start({"--no-aspect", "--scale=integer"});
  x_.Keys("n");
  x_.Resize(window_, 1500, 870);
  int64_t best = -1;
  const auto shows = [&](const Image& picture) {
    return WaitToShow(x_, window_, {&picture}, 15s, &best);
  };
  ASSERT_TRUE(shows(menu)) << best << " pixels differ from the headless menu";
  x_.Keys("Return");
  const bool matched = shows(cells);
  EXPECT_TRUE(matched) << best << " pixels differ from the headless shot";
  x_.RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// One picture of each of the scene's kinds, in a zipped release, opens in the window as the
// headless shots show it: its own palette and font (Artworx, iCE Draw), 24-bit colours
// (Tundra, ANSI), 512 glyphs, 160 columns, 8-dot letters (the 640-dot line), and the menu's
// look back after each.
TEST_F(LiveWindow, EachKindOfPictureShowsAsInTheHeadlessShots) {
  const std::vector<std::string> files = {"ARTWORX.ADF", "AVATAR.AVT",  "FONT512.XB",
                                          "ICEDRAW.IDF", "PCBOARD.PCB", "TRUECOL.ANS",
                                          "TUNDRA.TND",  "VGA50.BIN",   "WIDE.BIN"};
  std::vector<release_test::Item> items;
  for (const std::string& file : files) {
    items.push_back({"art/" + file, ReadFile(VELTRIX_TEST_DATA_DIR "/scene/" + file)});
  }
  ASSERT_TRUE(
      release_test::WriteRelease((dir_ / "art.zip").string(), release_test::Format::kZip, items));
  // For each picture in turn: it, the menu after Esc, the bar one further down.
  std::string script = "100 tap n\n4500 shot menu.png\n";
  std::vector<std::string> names = {"menu.png"};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i);
    script += "+100 tap Enter\n+1500 shot open" + n + ".png\n+100 tap Esc\n+1000 shot back" + n +
              ".png\n+100 tap Down\n+500 shot next" + n + ".png\n";
    for (const char* shot : {"open", "back", "next"}) names.push_back(shot + n + ".png");
  }
  const std::vector<Image> shots = HeadlessShots(script + "+100 tap Esc\n", "art.zip", names);
  ASSERT_EQ(shots.size(), names.size());
  // Each picture shows something of its own (not the menu, nor the one before).
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const Image& open = shots[1 + 3 * i];
    EXPECT_FALSE(open.width == shots[0].width && open.rgb == shots[0].rgb);
    if (i > 0) {
      EXPECT_FALSE(open.width == shots[3 * i - 2].width && open.rgb == shots[3 * i - 2].rgb);
    }
  }
  Start({"--no-aspect", "--scale=integer", "art.zip"});
  x_.Keys("n");
  x_.Resize(window_, 1500, 870);
  int64_t best = -1;
  ASSERT_TRUE(WaitToShow(x_, window_, {&shots[0]}, 15s, &best))
      << best << " pixels differ from the headless menu";
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    x_.Keys("Return");
    EXPECT_TRUE(WaitToShow(x_, window_, {&shots[1 + 3 * i]}, 15s, &best))
        << best << " pixels differ from the headless shot of the picture";
    x_.Keys("Escape");
    ASSERT_TRUE(WaitToShow(x_, window_, {&shots[2 + 3 * i]}, 15s, &best))
        << best << " pixels differ from the headless menu after it";
    x_.Keys("Down");
    ASSERT_TRUE(WaitToShow(x_, window_, {&shots[3 + 3 * i]}, 15s, &best))
        << best << " pixels differ from the headless menu a row further";
  }
  x_.RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// A picture in the VGA's 50-row font: the window shows its 50 rows of 8-line cells in the
// same 400 lines (the same window), as the headless shot does, and the menu after Esc.
TEST_F(LiveWindow, FiftyRowsShowInTheSameWindowAsInTheHeadlessShot) {
  std::map<std::string, std::string> entries = testing_support::DefaultPackEntries();
  entries["MAIN.AL"] = "Fifty\"TALL50.BIN";
  entries["TALL50.BIN"] = ReadFile(VELTRIX_TEST_DATA_DIR "/scene/TALL50.BIN");
  testing_support::WritePack(dir_, entries);
  const std::vector<Image> shots = HeadlessShots(
      "100 tap n\n4400 shot menu.png\n+100 tap Enter\n+1500 shot fifty.png\n"
      "+100 tap Esc\n+600 tap Esc\n",
      "", {"menu.png", "fifty.png"});
  ASSERT_EQ(shots.size(), 2u);
  ASSERT_EQ(shots[1].width, 720);
  ASSERT_EQ(shots[1].height, 400);
  Start({"--no-aspect", "--scale=integer"});
  x_.Keys("n");
  x_.Resize(window_, 1500, 870);
  int64_t best = -1;
  const auto shows = [&](const Image& picture) {
    return WaitToShow(x_, window_, {&picture}, 15s, &best);
  };
  ASSERT_TRUE(shows(shots[0])) << best << " pixels differ from the headless menu";
  x_.Keys("Return");
  EXPECT_TRUE(shows(shots[1])) << best << " pixels differ from the headless 50 rows";
  x_.Keys("Escape");
  EXPECT_TRUE(shows(shots[0])) << best << " pixels differ from the headless menu after Esc";
  x_.RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// Closing the window ends the run at once with exit code 0, at a prompt and with a song
// playing; the console text is left on the terminal.
TEST_F(LiveWindow, ClosingTheWindowEndsTheRunCleanly) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* keys;
    std::chrono::milliseconds wait;
    const char* out;
  } cases[] = {
      {"at the warning", {"--windows=4.0"}, nullptr, 300ms, kWarningLastLine},
      {"in the menu with music", {}, "t", 4000ms, "Adlib-muze? [T,Y|N]: T\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.args);
    if (c.keys) x_.Keys(c.keys);
    std::this_thread::sleep_for(c.wait);
    const auto before = std::chrono::steady_clock::now();
    x_.RequestClose(window_);
    EXPECT_EQ(ExitCode(), 0) << Err();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_EQ(Err(), "");
    EXPECT_NE(Out().find(c.out), std::string::npos) << Out();
  }
}

// Ctrl+C in the terminal the viewer was started from, or a SIGTERM or SIGHUP, ends the run
// as cleanly as closing the window, with 128 + the signal as exit code.
TEST_F(LiveWindow, SignalsEndTheRunCleanly) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Start({"--windows=4.0"});
    std::this_thread::sleep_for(300ms);
    ::kill(run_.Pid(), signal);
    EXPECT_EQ(ExitCode(), 128 + signal) << Err();
    EXPECT_EQ(Err(), "");
    EXPECT_NE(Out().find(kWarningLastLine), std::string::npos) << Out();
  }
}

TEST_F(LiveWindow, AltEnterTogglesFullScreenAndNeverReachesTheProgram) {
  const bool window_manager = x_.StartWindowManager(dir_.path());
  Start({"--windows=4.0"});
  const auto windowed = x_.Size(window_);
  x_.Type("ab");
  x_.Keys("alt+Return");
  if (window_manager) {
    EXPECT_TRUE(window_test::WaitUntil(
        [&] { return x_.Size(window_) == std::pair<int, int>(kScreenW, kScreenH); }, 3s));
  }
  x_.Type("c");
  x_.Keys("alt+KP_Enter");
  if (window_manager) {
    EXPECT_TRUE(window_test::WaitUntil([&] { return x_.Size(window_) == windowed; }, 3s));
  }
  x_.Keys("Return");
  std::this_thread::sleep_for(300ms);
  x_.Keys("Escape");
  EXPECT_EQ(ExitCode(), 0) << Err();
  EXPECT_NE(Out().find(std::string(kWarningLastLine) + "abc\n\nVeltrix by ZOK\n"),
            std::string::npos)
      << Out();
  if (!window_manager) {
    RecordProperty("full_screen", "not checked: no window manager (openbox) in the X server");
  }
}

// A zipped release, made into a pack in memory, opens in the window: its menu is the
// headless run's, pixel for pixel.
TEST_F(LiveWindow, AZippedReleaseShowsTheHeadlessMenu) {
  ASSERT_TRUE(release_test::WriteRelease(
      (dir_ / "release.zip").string(), release_test::Format::kZip,
      {{"art/sunset.ans",
        "\x1b[1;33mSun\r\n\x1a" + testing_support::SauceRecordBytes({.title = "Golden Sunset"})},
       {"art/logos/logo.ans", "\x1b[35mLOGO"}}));
  const std::vector<Image> shots =
      HeadlessShots("100 tap n\n4500 shot menu.png\n+100 tap Esc\n", "release.zip", {"menu.png"});
  ASSERT_EQ(shots.size(), 1u);
  const Image& menu = shots[0];
  Start({"--no-aspect", "--scale=integer", "release.zip"});
  x_.Keys("n");
  x_.Resize(window_, 1500, 870);
  int64_t best = -1;
  const bool matched = WaitToShow(x_, window_, {&menu}, 10s, &best);
  EXPECT_TRUE(matched) << best << " pixels differ from the headless menu";
  x_.RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0) << Err();
}

TEST_F(LiveWindow, ARunTimeErrorIsReportedAfterTheWindowHasClosed) {
  std::filesystem::remove(dir_ / "ansi.dat");
  // No pack here, and no demo pack beside the program to stand in for it.
  std::filesystem::create_directories(dir_ / "bin");
  std::filesystem::copy_file(program_, dir_ / "bin/veltrix");
  program_ = (dir_ / "bin/veltrix").string();
  Start({});
  x_.Keys("n");
  EXPECT_EQ(ExitCode(), 2);
  EXPECT_EQ(Err().rfind("Runtime error 2", 0), 0u) << Err();
  EXPECT_NE(Out().find(std::string(kPrompt) + "N\nRuntime error 2"), std::string::npos) << Out();
}

// Envelope of a sound: the root mean square level of 50 ms around every 10 ms. (SDL's disk
// driver paces itself in whole milliseconds, 1.6% fast, so its output runs a little long
// against the machine clock; 50 ms is coarse enough not to mind.)
std::vector<double> Envelope(const std::vector<int16_t>& samples, double rate_hz) {
  const auto step = static_cast<size_t>(rate_hz / 100);
  std::vector<double> out;
  for (size_t at = 0; at + 5 * step <= samples.size(); at += step) {
    double sum = 0;
    for (size_t i = at; i < at + 5 * step; ++i) sum += double(samples[i]) * samples[i];
    out.push_back(std::sqrt(sum / (5 * step)));
  }
  return out;
}

std::vector<int16_t> Samples(const std::string& bytes, size_t skip) {
  std::vector<int16_t> out(bytes.size() > skip ? (bytes.size() - skip) / 2 : 0);
  std::memcpy(out.data(), bytes.data() + skip, out.size() * 2);
  return out;
}

// What the device played (SDL's disk driver writes it to a file, at 48 kHz) is the --wav
// recording of the same run: the same rise and fall of the sound over 2.5 seconds of a song,
// a little later, and no gaps. (Pitch and timing to the sample are checked without a device,
// in the audio tests.)
TEST_F(LiveWindow, TheLiveSoundIsTheRecordedSound) {
  Start({"--wav=rec.wav"},
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir_ / "live.raw").string()});
  x_.Keys("t");
  std::this_thread::sleep_for(4000ms);
  x_.RequestClose(window_);
  ASSERT_EQ(ExitCode(), 0) << Err();

  const std::vector<int16_t> recorded = Samples(ReadFile(dir_ / "rec.wav"), 44);
  const std::vector<int16_t> live = Samples(ReadFile(dir_ / "live.raw"), 0);
  ASSERT_GT(live.size(), 48000u * 2) << "two seconds at least";
  const std::vector<double> want = Envelope(recorded, 49716), got = Envelope(live, 48000);
  // The live sound starts when the device opened (at the song's first write, before its
  // first note): line the two up where the sound begins, then within 30 ms by the envelope.
  const auto onset = [](const std::vector<double>& e) {
    return static_cast<size_t>(std::find_if(e.begin(), e.end(), [](double v) { return v > 100; }) -
                               e.begin());
  };
  const size_t want_onset = onset(want), got_onset = onset(got);
  ASSERT_LT(got_onset + 250, got.size()) << "2.5 s of sound";
  ASSERT_LT(want_onset + 253, want.size());
  constexpr size_t kSpan = 250;
  double best = -1;
  size_t best_shift = 0;  // recording frame of live frame got_onset
  for (size_t shift = std::max<size_t>(want_onset, 3) - 3; shift <= want_onset + 3; ++shift) {
    double dot = 0, a2 = 0, b2 = 0;
    for (size_t i = 0; i < kSpan; ++i) {
      dot += want[shift + i] * got[got_onset + i];
      a2 += want[shift + i] * want[shift + i];
      b2 += got[got_onset + i] * got[got_onset + i];
    }
    const double r = dot / std::sqrt(a2 * b2);
    if (r > best) {
      best = r;
      best_shift = shift;
    }
  }
  EXPECT_GT(best, 0.95) << "the rise and fall of the sound";
  for (size_t i = 5; i < kSpan; ++i) {  // from the end of the first 50 ms
    if (want[best_shift + i] > 300) {
      ASSERT_GT(got[got_onset + i], want[best_shift + i] / 3) << "a gap " << i * 10 << " ms in";
    }
  }
}

// Samples a 32 x 32 patch at the middle of a window as fast as the X server answers, on
// a connection of its own, until the window is gone or Stop.
class PatchProbe : public fade_timing::Probe {
 public:
  PatchProbe(const std::string& display, unsigned long window, std::vector<pid_t> watched)
      : Probe(std::move(watched)) {
    Start([this, display, window] { Run(display, window); });
  }
  ~PatchProbe() { Stop(); }

 private:
  void Run(const std::string& name, unsigned long window) {
    fade_timing::Favour(static_cast<pid_t>(::gettid()));
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return;
    std::vector<uint32_t> colours;
    while (!Stopping()) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display, window, &attributes)) break;
      const int size = 32;
      XImage* image = XGetImage(display, window, (attributes.width - size) / 2,
                                (attributes.height - size) / 2, size, size, AllPlanes, ZPixmap);
      if (!image) break;
      const double time_s = NowS();
      colours.clear();
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          colours.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
      }
      XDestroyImage(image);
      Add(time_s, colours);
    }
    XCloseDisplay(display);
  }
};

// In real time the title's fade and the outro take their frames, with the music playing
// and without (fewer timer interrupts to wake the machine). Measured as a user sees them:
// the window's pixels, sampled from outside.
TEST_F(LiveWindow, FadesTakeTheirFramesInRealTime) {
  // A host busy beyond its cores can hold the program, the X server or the probe back for
  // about a frame (fade_timing.h): such a run is measured again, and the first clean one is
  // judged. A program that loses frames by itself loses them in a clean run too.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
  // Unoptimised and under the sanitizers, scaling the picture for the window takes longer
  // than a frame, and each step takes as many frames as its drawing does: measured only.
  constexpr bool kTimed = false;
#else
  constexpr bool kTimed = true;
#endif
  constexpr int kRuns = kTimed ? 6 : 1;
  std::string unjudged;
  for (const bool music : {true, false}) {
    SCOPED_TRACE(music ? "music" : "no music");
    const std::vector<uint8_t> pack =
        archive_writer::BuildArchive(fade_timing::FadePackEntries(music ? ArpeggioSong() : ""));
    dir_.Write("ansi.dat", std::string(pack.begin(), pack.end()));
    std::optional<fade_timing::FadeTimes> judged;
    for (int run = 0; run < kRuns && !judged; ++run) {
      Start({});
      fade_timing::Favour(run_.Pid());
      fade_timing::Favour(x_.ServerPid());
      PatchProbe probe(x_.Name(), window_, {run_.Pid(), x_.ServerPid()});
      std::this_thread::sleep_for(300ms);
      const std::optional<fade_timing::FadeTimes> timed = fade_timing::TimeTheFades(
          probe, [&] { x_.Keys(music ? "t" : "n"); },
          [&] {
            x_.Keys("Escape");
            EXPECT_EQ(ExitCode(), 0) << Err();
          });
      ASSERT_TRUE(timed) << "the intro did not end; standard error: " << Err();
      std::cout << fade_timing::Report("window", music, *timed) << "\n";
      if (!kTimed || fade_timing::Clean(*timed)) judged = timed;
    }
    if (!judged) {
      unjudged += music ? " music" : " no-music";
      continue;
    }
    EXPECT_TRUE(judged->problem.empty()) << judged->problem;
    if (!kTimed) continue;
    EXPECT_EQ(fade_timing::FramesNotTaken(*judged), "");
  }
  if (!unjudged.empty()) {
    GTEST_SKIP() << fade_timing::HeldBackAll(kRuns, unjudged);
  }
}

// Watches the X server for windows mapped and destroyed at the top level, from before the
// run starts, on a connection of its own.
class MapWatch {
 public:
  explicit MapWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MapWatch() {
    if (display_) XCloseDisplay(display_);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // The events so far: windows mapped, windows destroyed.
  std::pair<int, int> Count() {
    if (!display_) return {-1, -1};
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify) ++maps_;
      if (event.type == DestroyNotify) ++destroys_;
    }
    return {maps_, destroys_};
  }

 private:
  Display* display_;
  int maps_ = 0, destroys_ = 0;
};

// One window, mapped once; the picture fills it at the largest 4:3 size, black only beside
// it: 1200 x 900 in a window of 1200 x 1000, from row 50 on.
TEST_F(LiveWindow, OneWindowMappedOnceFilledAtItsShape) {
  const std::vector<uint8_t> pack = archive_writer::BuildArchive(fade_timing::FadePackEntries(""));
  dir_.Write("ansi.dat", std::string(pack.begin(), pack.end()));
  MapWatch watch(x_.Name());
  Start({}, {"VELTRIX_WINDOW_DRAWING="});  // the way of drawing it picks itself
  x_.Keys("n");
  std::this_thread::sleep_for(4000ms);  // the intro, into the menu (full of light cyan)
  x_.Move(window_, 0, 0);               // all of it on the screen, for the screenshot
  x_.Resize(window_, 1200, 1000);
  const auto lit = [](const Image& shot, int x, int y) {
    const uint8_t* p = shot.Pixel(x, y);
    return p[0] + p[1] + p[2] > 60;
  };
  Image shot;
  const bool filled = window_test::WaitUntil(
      [&] {
        shot = x_.Screenshot(window_);
        return shot.width == 1200 && shot.height == 1000 && lit(shot, 0, 50) &&
               lit(shot, 1199, 949);
      },
      5s);
  ASSERT_TRUE(filled) << "the picture does not reach the window's sides";
  for (int x = 0; x < 1200; x += 7) {
    SCOPED_TRACE(x);
    EXPECT_FALSE(lit(shot, x, 49)) << "above the picture";
    EXPECT_FALSE(lit(shot, x, 950)) << "below the picture";
  }
  EXPECT_TRUE(lit(shot, 0, 500) && lit(shot, 1199, 500)) << "the picture's left and right edges";
  EXPECT_EQ(watch.Count(), std::make_pair(1, 0)) << "windows mapped, destroyed";
  x_.RequestClose(window_);
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// When the program ends by itself its last screen stays in the window for 2 s, or until a
// key is pressed, the window is closed or a signal comes (which gives its own exit code).
TEST_F(LiveWindow, TheLastScreenStaysTwoSecondsOrUntilAKey) {
  enum class Act { kNothing, kKey, kClose, kSignal };  // 500 ms after the program's end
  struct Case {
    const char* name;
    Act act;
    std::chrono::milliseconds ends_within;
    int exit_code;
  } cases[] = {
      {"left alone", Act::kNothing, 2500ms, 0},
      {"a key", Act::kKey, 700ms, 0},
      {"closed", Act::kClose, 700ms, 0},
      {"a signal", Act::kSignal, 700ms, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({});
    x_.Keys("Escape");  // at the music prompt: the program ends, "ESC pressed..." on screen
    std::this_thread::sleep_for(500ms);
    const Image shot = x_.Screenshot(window_);
    ASSERT_GT(shot.width, 0) << "the window is still there";
    int64_t lit = 0;
    for (int y = 0; y < shot.height / 8; ++y) {
      for (int x = 0; x < shot.width / 2; ++x) lit += shot.Pixel(x, y)[0] > 100;
    }
    EXPECT_GT(lit, 100) << "the console text on the last screen";
    const auto acted = std::chrono::steady_clock::now();
    if (c.act == Act::kKey) x_.Keys("space");
    if (c.act == Act::kClose) x_.RequestClose(window_);
    if (c.act == Act::kSignal) ::kill(run_.Pid(), SIGTERM);
    if (c.act == Act::kNothing) {
      std::this_thread::sleep_for(800ms);
      EXPECT_FALSE(run_.Wait(0ms).has_value()) << "gone after 1.3 s";
    }
    ASSERT_EQ(run_.Wait(c.ends_within + 1000ms).value_or(-1000), c.exit_code) << Err();
    EXPECT_LT(std::chrono::steady_clock::now() - acted, c.ends_within + 500ms);
    EXPECT_NE(Out().find("ESC pressed...\n"), std::string::npos) << Out();
  }
}

}  // namespace
