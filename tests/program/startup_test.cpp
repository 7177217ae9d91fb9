// Start-up: the Windows test and its warning, the exit code, and the command line.
#include <gtest/gtest.h>

#include <sstream>

#include "program/run_veltrix.h"
#include "tools/png_reader.h"

namespace {

using testing_support::DumpRow;
using testing_support::ReadFile;
using testing_support::RunVeltrix;
using testing_support::ScratchDir;

// Opens with a newline, which agrees with "Uwaga!" being looked for on row 1, and ends with one,
// so whatever is typed while the program waits begins a line of its own.
const char* const kWarning =
    "\n"
    "Uwaga! Program zostal uruchomiony pod Windowsem - wszystko bedzie\n"
    "prawdopodobnie dzialac ok, ale mozliwe, ze zostal on uruchomiony w oknie.\n"
    "Jezeli tak sie stalo to nacisnij w tej chwili LEWY ALT+ENTER.\n"
    "Nacisnij ENTER by kontynuowac...\n";

// The same keys serve both outcomes. Under a warning the typed line is echoed and used up by the
// wait, so it appears between kWarning and the title; otherwise the title comes first and the line
// goes to the music prompt.
TEST(Startup, WarningOnlyUnderWindowsFourOrLater) {
  // The versions sit on both sides of the limit: 3.1 just below, 4.0 on it. 10.0 would fail if
  // versions were compared as text, where "10" sorts before "4". No option at all means plain DOS.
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
      // Cutting at the first "Veltrix" isolates what was printed before the title; kWarning itself
      // does not contain that word.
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
  // Each cell's attribute is two hex digits, background first: 4 is red and F is bright white, so
  // this covers the first two cells.
  EXPECT_EQ(DumpRow(still, "attr", 1).substr(0, 4), "4F4F");
  const std::string before = ReadFile(dir / "before.txt");
  // Only the part before the time entry can match, because the dumps are taken seconds apart.
  EXPECT_EQ(before.substr(0, before.find("time")), still.substr(0, still.find("time")))
      << "nothing moves while the warning waits for Enter";
  EXPECT_NE(still.find("\ntime 50"), std::string::npos) << still.substr(still.find("time"));
}

TEST(Startup, SameScriptGivesIdenticalDumps) {
  std::string dumps[2];
  for (std::string& dump : dumps) {
    // A new folder for each run keeps the second from finding files left by the first.
    ScratchDir dir;
    RunVeltrix(dir, "--windows=4.0", "50 type abc\n+333 dump d.txt\n+10 tap Enter\n+50 tap Esc\n");
    dump = ReadFile(dir / "d.txt");
  }
  // Two missing or empty dumps would also compare equal, so the comparison means something only
  // after this check.
  EXPECT_FALSE(dumps[0].empty());
  EXPECT_EQ(dumps[0], dumps[1]);
}

TEST(Startup, BadCommandLinesAndScriptsExitWithTwo) {
  struct Case {
    const char* args;
    const char* script;
    // Only the start of the line is matched, so the text after "missing.psf: " or "time 100 is
    // before" may vary.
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
      // Refused as the window refuses it, whether or not the script takes a shot.
      {"--font=missing.psf", "100 dump a.txt\n", "veltrix: missing.psf: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    const auto result = RunVeltrix(dir, c.args, c.script);
    EXPECT_EQ(result.exit_code, 2);
    // A line of its own (the build tree's demo pack may be announced before it).
    EXPECT_NE(("\n" + result.err).find("\n" + std::string(c.message)), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "") << "the program does not start";
  }
}

// Without --until a run stops 60 s of machine time after the script's last event (a tap
// ends with its release).
TEST(Startup, ARunStopsAMinuteAfterTheLastEventOfItsScript) {
  struct Case {
    const char* script;
    // For the tap, the release comes 50 ms after the press, so 1000 + 50 + 60000 = 61050. A dump
    // has no duration, hence 2500 + 60000 = 62500, and an empty script counts from 0.
    const char* stop;
  } cases[] = {
      {"", "still running at 60000 ms"},
      {"1000 tap Enter\n", "still running at 61050 ms"},
      {"100 dump a.txt\n2500 dump b.txt\n", "still running at 62500 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScratchDir dir;
    const auto result = RunVeltrix(dir, "--windows=4.0", c.script);
    // 124 marks a run cut off by its time limit, distinct from 0 for a normal end and 2 for bad
    // input.
    EXPECT_EQ(result.exit_code, 124);
    EXPECT_NE(result.err.find(c.stop), std::string::npos) << result.err;
  }
}

// --font draws the shots with another PSF font: here every glyph is a solid block, so each
// cell shows only its text colour (but in its ninth column, the gap between characters) and
// the warning's red background is gone.
TEST(Startup, ShotsAreDrawnWithTheFontGiven) {
  ScratchDir dir;
  // A PSF version 1 header: two magic bytes, mode 0 for 256 glyphs without a Unicode table, and 16
  // bytes per glyph. The brace list keeps the zero byte, which would end a C string.
  std::string solid = {0x36, 0x04, 0x00, 16};
  solid.append(256 * 16, '\xFF');
  dir.Write("solid.psf", solid);
  const std::string script = "1000 shot warning.png\n+100 tap Enter\n+200 tap Esc\n";
  // Both runs share the folder, so the second shot replaces the first; each is read before the
  // next run begins.
  const auto red_pixels = [&](const std::string& args) {
    const auto result = RunVeltrix(dir, "--windows=4.0 " + args, script);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    textmode::Image shot;
    EXPECT_TRUE(test_png::ReadPng((dir / "warning.png").string(), &shot));
    int red = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const uint8_t* p = shot.Pixel(x, y);
        // Cells are nine pixels wide, so x % 9 == 8 is the gap column, which keeps the background
        // even with solid glyphs. Counting it would make the expected zero impossible. Red 170 is
        // the VGA palette's dark red.
        red += x % 9 != 8 && p[0] == 170 && p[1] == 0 && p[2] == 0;
      }
    }
    return red;
  };
  EXPECT_GT(red_pixels(""), 1000) << "the VGA font leaves the background between strokes";
  EXPECT_EQ(red_pixels("--font=solid.psf"), 0);
}

// An empty script would otherwise run to 60000 ms, so stopping at 1500 shows that --until replaces
// the default limit.
TEST(Startup, UntilStopsARunThatIsStillGoing) {
  ScratchDir dir;
  const auto result = RunVeltrix(dir, "--windows=4.0 --until=1500", "");
  EXPECT_EQ(result.exit_code, 124);
  EXPECT_NE(result.err.find("still running at 1500 ms"), std::string::npos) << result.err;
}

}  // namespace
