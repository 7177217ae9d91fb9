// The whole program on a small pack: the prompt, the intro, the menu, the viewer, the outro.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/archive_writer/archive_writer.h"
#include "program/run_veltrix.h"
#include "program/test_pack.h"

namespace {

using testing_support::DumpRow;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::RunVeltrix;
using testing_support::ScratchDir;

// The intro has handed over the keyboard by then (prompt answered at 100 ms, two fades of
// 64 frames and the 1.3 s hold).
constexpr int kBrowserReadyMs = 4000;
const std::string kCredits = "Arts: Tolvin & Oska  Msx: Brannek  Code: Dovmire\n";

struct PackRun {
  ScratchDir dir;
  RunResult result;
  std::string Dump(const std::string& name) const { return ReadFile(dir / name); }
  std::string Row(const std::string& dump, int row) const {
    return DumpRow(Dump(dump), "text", row);
  }
};

// Answers the prompt with `answer`, then runs `script` from kBrowserReadyMs on (times in it
// are relative: "+N"), then leaves with Esc in the menu.
void RunPack(PackRun& run, const std::string& script, const std::string& answer = "y",
             const std::map<std::string, std::string>& overrides = {},
             const std::string& args = "") {
  auto entries = testing_support::DefaultPackEntries();
  for (const auto& [name, data] : overrides) entries[name] = data;
  testing_support::WritePack(run.dir, entries);
  run.result = RunVeltrix(run.dir, "--trace-opl=trace.log " + args,
                          "100 tap " + answer + "\n" + std::to_string(kBrowserReadyMs) +
                              " dump ready.txt\n" + script + "\n+500 tap Esc\n+2000 tap Esc\n");
  EXPECT_EQ(run.Row("ready.txt", 0).substr(0, 5), "PANEL") << "the menu page by then";
}

std::string Taps(const std::string& key, int count) {
  std::string taps;
  for (int i = 0; i < count; ++i) taps += "+200 tap " + key + "\n";
  return taps;
}

TEST(Browse, PromptAnswersInEitherCase) {
  struct Case {
    const char* key;
    char echo;
    bool music;
  } cases[] = {{"t", 'T', true}, {"Y", 'Y', true}, {"y", 'Y', true}, {"n", 'N', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PackRun run;
    RunPack(run, "", c.key);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.result.out, std::string("Veltrix by ZOK\n\nUwaga: Czy chcesz slyszec "
                                          "Adlib-muze? [T,Y|N]: ") +
                                  c.echo + "\n" + kCredits);
    const std::string trace = ReadFile(run.dir / "trace.log");
    EXPECT_EQ(trace.find("\nw ") != std::string::npos, c.music)
        << "the chip is touched only when music is wanted";
  }
}

// --no-adlib: a machine without a sound card. Music asked for, the chip is not found and
// nothing reaches it; the program runs on in silence.
TEST(Browse, WithoutASoundCardNothingReachesTheChip) {
  PackRun run;
  RunPack(run, Taps("Down", 3) + "+300 tap Enter\n", "t", {}, "--no-adlib");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("[T,Y|N]: T\n"), std::string::npos) << run.result.out;
  EXPECT_EQ(run.result.out.substr(run.result.out.size() - kCredits.size()), kCredits);
  EXPECT_EQ(ReadFile(run.dir / "trace.log").find("\nw "), std::string::npos);
}

TEST(Browse, WrongAnswersAndTypeAhead) {
  const std::string prompt = "Uwaga: Czy chcesz slyszec Adlib-muze? [T,Y|N]: ";
  const std::string wrong =
      "Zla odpowiedz... do wyboru: T lub Y na Tak lub N na Nie.\nSprobuj jeszcze raz! :P\n";
  struct Case {
    const char* name;
    const char* script;
    std::string out;  // after the title line
  } cases[] = {
      {"typed before the prompt: thrown away", "0 type x\n100 tap n\n+4000 tap Esc\n",
       prompt + "N\n" + kCredits},
      // Enter is echoed as a line end; the key after the two lines only brings the prompt
      // back (y is thrown away), and the next answer counts.
      {"Enter, then y and n", "100 tap Enter\n+200 tap y\n+200 tap n\n+4000 tap Esc\n",
       prompt + "\n" + wrong + prompt + "N\n" + kCredits},
      {"a digit, then an arrow, then Esc", "0 type x\n100 tap 5\n+200 tap Up\n+200 tap Esc\n",
       prompt + "5\n" + wrong + prompt + "\u2190\nESC pressed...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackRun run;
    testing_support::WritePack(run.dir, testing_support::DefaultPackEntries());
    run.result = RunVeltrix(run.dir, "", c.script);
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.out, "Veltrix by ZOK\n\n" + c.out);
  }
}

TEST(Browse, IntroTimeline) {
  PackRun run;
  testing_support::WritePack(run.dir, testing_support::DefaultPackEntries());
  // Prompt answered at 100 ms; the title fade starts at the next retrace.
  run.result = RunVeltrix(run.dir, "",
                          "100 tap n\n+50 dump black.txt\n+950 dump title.txt\n"
                          "2350 dump white0.txt\n+10 dump white1.txt\n+10 dump white2.txt\n"
                          "+10 dump white3.txt\n+10 dump white4.txt\n+10 dump white5.txt\n"
                          "3600 dump menu.txt\n+500 tap Esc\n");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  const std::string black = run.Dump("black.txt");
  EXPECT_NE(black.find("palette\n0 0 0 0\n1 0 0 0\n"), std::string::npos);
  EXPECT_NE(black.find("15 0 0 0\n"), std::string::npos) << "all colours black";
  EXPECT_EQ(run.Row("title.txt", 2).substr(0, 13), "VELTRIX TITLE") << "two rows down";
  EXPECT_EQ(run.Row("title.txt", 0).find_first_not_of(' '), std::string::npos);
  EXPECT_NE(run.Dump("title.txt").find("\n15 63 63 63\n"), std::string::npos)
      << "faded in after 64 frames";
  // The flash lasts a few frames: one of the dumps taken 10 ms apart around it is white.
  bool white = false;
  for (int i = 0; i < 6; ++i) {
    white |= run.Dump("white" + std::to_string(i) + ".txt").find("\n0 63 63 63\n1 63 63 63\n") !=
             std::string::npos;
  }
  EXPECT_TRUE(white);
  const std::string menu = run.Dump("menu.txt");
  EXPECT_EQ(run.Row("menu.txt", 0).substr(0, 5), "PANEL");
  EXPECT_EQ(run.Row("menu.txt", 1).substr(7, 7), "Picture");
  EXPECT_NE(menu.find("\n6 42 21 0\n"), std::string::npos) << "normal colours at the end";
  EXPECT_EQ(DumpRow(menu, "attr", 1).substr(14, 2), "5F") << "white on magenta bar";
}

TEST(Browse, OpeningEachKindOfEntry) {
  struct Case {
    const char* name;
    int downs;
    int row;
    const char* text;  // what screen row `row` starts with after Enter
  } cases[] = {
      {"ansi picture", 0, 0, "Line 1"},
      {"text picture", 1, 0, "A text picture"},
      {"sub-list", 2, 1, "       Back"},
      {"lower-case extension does nothing", 4, 1, "       Picture"},
      {"unknown extension does nothing", 5, 1, "       Picture"},
      {"missing picture", 6, 0, "Error reading ANS..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackRun run;
    RunPack(run, Taps("Down", c.downs) + "+300 tap Enter\n+600 dump after.txt\n" +
                     (c.downs == 2 || c.downs >= 4 ? "" : "+10 tap Esc\n"));
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.Row("after.txt", c.row).substr(0, std::string(c.text).size()), c.text)
        << run.Dump("after.txt");
  }
}

// The menu entry under the selection bar (white on magenta from column 7) in a dump, or -1.
int SelectedEntry(const std::string& dump) {
  for (int row = 1; row < 24; ++row) {
    if (DumpRow(dump, "attr", row).substr(14, 2) == "5F") return row - 1;
  }
  return -1;
}

TEST(Browse, KeyEventsOfOneMomentAllCount) {
  // From the fourth entry. A step waits 100 ms before the next pass; each case keeps its
  // events 50 ms away from a pass. Each press moves the bar once; a key held on past a pass
  // moves it again only if no other key was pressed after it (Up held while Down is
  // pressed: up and back).
  struct Case {
    const char* name;
    const char* keys;
    int entry;
  } cases[] = {
      {"release and press: Down then Up",
       "+200 press Down\n+150 release Down\n+0 press Up\n+100 release Up\n", 4},
      {"two presses, then two releases",
       "+200 press Up\n+0 press Down\n+150 release Up\n+0 release Down\n", 3},
      {"two releases", "+200 press Up\n+20 press Down\n+130 release Down\n+0 release Up\n", 3},
      {"press and release of one key", "+200 press Down\n+0 release Down\n", 4},
      {"press and release of one key, press of another",
       "+200 press Down\n+0 release Down\n+0 press Up\n+150 release Up\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackRun run;
    RunPack(run, Taps("Down", 3) + "+200 dump before.txt\n" + c.keys + "+500 dump after.txt\n");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(SelectedEntry(run.Dump("before.txt")), 3);
    EXPECT_EQ(SelectedEntry(run.Dump("after.txt")), c.entry);
  }
}

// Enter tapped while the menu waits after a step of the bar (100 ms), pressed and released
// within the wait, opens the entry under the bar, once.
TEST(Browse, EnterTappedWhileTheMenuWaitsAfterAStepOpensTheEntry) {
  PackRun run;
  RunPack(run,
          "+200 press Down\n+30 release Down\n+10 press Enter\n+30 release Enter\n+900 dump "
          "after.txt\n+10 tap Esc\n");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.Row("after.txt", 0).substr(0, 14), "A text picture") << run.Dump("after.txt");
}

TEST(Browse, TextPictureIsBrightWhiteOnDarkGrey) {
  PackRun run;
  RunPack(run, "+200 tap Down\n+300 tap Enter\n+600 dump text.txt\n+10 tap Esc\n");
  EXPECT_EQ(DumpRow(run.Dump("text.txt"), "attr", 0).substr(0, 4), "8F8F");
}

TEST(Browse, ScrollingTheViewerByThePressAndWhileHeld) {
  // LONG.ANS: 300 lines from page row 25, the page ends at row 224; the view's first line
  // goes from line 1 to line 176. A press moves the view one step (a row, or 25 for PgUp
  // and PgDn) however long the key is down, up to the repeat delay (300 ms); a key held
  // longer moves on by a step every pass of the loop (8 ms).
  struct Case {
    const char* name;
    const char* keys;
    int top;  // the line on the first screen row afterwards
  } cases[] = {
      {"Down pressed and released in one moment", "+100 press Down\n+0 release Down\n", 2},
      {"Down held 8 ms", "+100 press Down\n+8 release Down\n", 2},
      {"a tap of Down (50 ms)", "+100 tap Down\n", 2},
      {"Down held 30 ms", "+100 press Down\n+30 release Down\n", 2},
      {"Down held 150 ms", "+100 press Down\n+150 release Down\n", 2},
      {"Down held 280 ms", "+100 press Down\n+280 release Down\n", 2},
      {"three taps of Down", "+100 tap Down\n+100 tap Down\n+100 tap Down\n", 4},
      {"PgDn held 80 ms", "+100 press PgDn\n+80 release PgDn\n", 26},
      {"two taps of PgDn, a tap of Up", "+100 tap PgDn\n+100 tap PgDn\n+100 tap Up\n", 50},
      {"a tap of PgDn, then of PgUp", "+100 tap PgDn\n+100 tap PgUp\n", 1},
      {"Down and PgDn held together",
       "+100 press Down\n+0 press PgDn\n+100 release Down\n"
       "+0 release PgDn\n",
       27},
      {"PgDn held 1 s: to the bottom", "+100 press PgDn\n+1000 release PgDn\n", 176},
      {"End", "+100 tap End\n", 176},
      {"End, then Home", "+100 tap End\n+200 tap Home\n", 1},
      {"a tap of Up at the top", "+100 tap Up\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackRun run;
    RunPack(run, Taps("Down", 7) + "+300 tap Enter\n+400 dump in.txt\n" + c.keys +
                     "+300 dump moved.txt\n+10 tap Esc\n+1000 dump back.txt\n");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.Row("in.txt", 0), "Line 1" + std::string(74, ' '));
    const std::string top = "Line " + std::to_string(c.top) + " ";
    EXPECT_EQ(run.Row("moved.txt", 0).substr(0, top.size()), top);
    EXPECT_EQ(run.Row("back.txt", 0).substr(0, 5), "PANEL") << "Esc slides back to the menu";
  }
}

// A last line without a line end stands in row MaxRow itself: End, PgDn and Down reach it,
// and stop there, for an ANSI picture and a text picture alike; with the line end the
// same view is the lowest.
TEST(Browse, TheLastLineIsReachedWithOrWithoutItsLineEnd) {
  const std::string last = "Last line, signed";
  std::string text;
  for (int i = 1; i <= 39; ++i) text += "Line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* name;
    const char* entry;
    std::string data;
  } cases[] = {
      {"ANSI, no line end", "PIC.ANS", "\x1b[1;33m" + text + last},
      {"ANSI, a line end", "PIC.ANS", "\x1b[1;33m" + text + last + "\r\n"},
      {"ANSI, no line end, the cursor moved up", "PIC.ANS",
       "\x1b[1;33m" + text + last + "\x1b[0;0H"},
      {"text, no line end", "NOTE.ASC", text + last},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string open = std::string(c.entry) == "NOTE.ASC" ? "+200 tap Down\n" : "";
    PackRun run;
    RunPack(run,
            open + "+200 tap Enter\n+400 tap End\n+300 dump end.txt\n" + Taps("PgDn", 2) +
                Taps("Down", 2) + "+300 dump further.txt\n+10 tap Esc\n",
            "y", {{c.entry, c.data}});
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.Row("end.txt", 24).substr(0, last.size()), last);
    EXPECT_EQ(run.Row("end.txt", 23).substr(0, 8), "Line 39 ");
    EXPECT_EQ(run.Row("further.txt", 24).substr(0, last.size()), last) << "and no further";
  }
}

TEST(Browse, AViewerKeyHeldMovesOnEveryPassAfterTheRepeatDelay) {
  // Held 1 s: one row at the press, then one a pass (8 ms) from 300 ms on, give or take the
  // pass in which the press falls; the keyboard's own typematic repeats change nothing.
  PackRun run;
  RunPack(run, Taps("Down", 7) +
                   "+300 tap Enter\n+400 press Down\n+1000 release Down\n"
                   "+300 dump moved.txt\n+10 tap Esc\n");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  const std::string row = run.Row("moved.txt", 0);
  ASSERT_EQ(row.substr(0, 5), "Line ");
  const int rows_moved = std::stoi(row.substr(5)) - 1;
  constexpr int kExpected = 1 + (1000 - 300) / 8;
  EXPECT_GE(rows_moved, kExpected - 2);
  EXPECT_LE(rows_moved, kExpected + 1);
}

TEST(Browse, ShortPictureCannotScrollAndLongOneStopsAtThePageEnd) {
  PackRun run;
  RunPack(run, "+200 tap Down\n+300 tap Enter\n+400 tap PgDn\n+300 dump short.txt\n+10 tap Esc\n" +
                   Taps("Down", 6) +
                   "+300 tap Enter\n+400 tap End\n+300 dump long.txt\n+10 tap Esc\n");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.Row("short.txt", 0).substr(0, 14), "A text picture");
  // LONG.ANS has 300 lines from page row 25: the page ends at row 224 (line 200).
  EXPECT_EQ(run.Row("long.txt", 24).substr(0, 9), "Line 200 ");
  EXPECT_EQ(run.Row("long.txt", 0).substr(0, 9), "Line 176 ");
}

TEST(Browse, EnterInTheViewerReloadsAndSlidesToTheTop) {
  PackRun run;
  RunPack(run, "+200 tap Enter\n+400 tap PgDn\n+300 tap Enter\n+400 dump top.txt\n+10 tap Esc\n");
  EXPECT_EQ(run.Row("top.txt", 0).substr(0, 7), "Line 1 ");
}

TEST(Browse, SongEntrySwitchesTheMusic) {
  PackRun run;
  RunPack(run, Taps("Down", 3) + "+300 tap Enter\n");
  EXPECT_EQ(run.result.exit_code, 0);
  const std::string trace = ReadFile(run.dir / "trace.log");
  // Each start and stop of a song resets the chip, ending with register 0x01 := 0x20:
  // ZOVUZO.AMD started, stopped, SONG.AMD started, stopped by the outro.
  size_t starts = 0;
  for (size_t at = trace.find("w 01 20"); at != std::string::npos;
       at = trace.find("w 01 20", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 4u);
}

TEST(Browse, EscPressedBrieflyIsSeenAndTheOutroEndsWithTheCredits) {
  PackRun run;
  RunPack(run, "+300 tap Esc\n+450 dump zoom.txt\n+2000 dump end.txt\n");
  EXPECT_EQ(run.result.exit_code, 0);
  const std::string out = run.result.out;
  EXPECT_EQ(out.substr(out.size() - kCredits.size()), kCredits);
  EXPECT_EQ(run.Row("end.txt", 0),
            "Arts: Tolvin & Oska  Msx: Brannek  Code: Dovmire" + std::string(32, ' '))
      << "the credits on the cleared screen";
  EXPECT_NE(run.Dump("end.txt").find("cursor 0 1"), std::string::npos) << "cursor back";
  EXPECT_NE(run.Dump("end.txt").find("\n6 42 21 0\n"), std::string::npos) << "BIOS palette";
  // 450 ms after the tap the outro is halfway: bright white faded part of the way.
  std::istringstream white(DumpRow(run.Dump("zoom.txt"), "palette", 15));
  int colour = -1, r = -1, g = -1, b = -1;
  white >> colour >> r >> g >> b;
  EXPECT_EQ(colour, 15);
  EXPECT_GT(r, 0);
  EXPECT_LT(r, 63);
  EXPECT_EQ(g, r);
  EXPECT_EQ(b, r);
}

TEST(Browse, MissingIntroEntriesLeaveErrorLinesAndSilence) {
  PackRun run;
  RunPack(run, "", "y", {{"MAIN.AL", ""}, {"ZOVUZO.AMD", "not a module"}});
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(ReadFile(run.dir / "trace.log").find("w 01 20"), std::string::npos);

  // No ./ansi.dat and no demo pack beside the program or installed: the run-time error on
  // the console and on standard error, but once where both are one file.
  PackRun no_pack;
  std::filesystem::create_directories(no_pack.dir.path() / "bin");
  std::filesystem::copy_file(VELTRIX_BINARY_DIR "/veltrix", no_pack.dir.path() / "bin/veltrix");
  no_pack.dir.Write("script.keys", "100 tap n\n");
  const std::string command = "bin/veltrix --display=headless --keys=script.keys";
  const std::string line = "Runtime error 2: ansi.dat: cannot open the archive\n";
  no_pack.result = testing_support::RunInFolder(no_pack.dir.path(), command);
  EXPECT_EQ(no_pack.result.exit_code, 2);
  EXPECT_EQ(no_pack.result.err, line);
  EXPECT_NE(no_pack.result.out.find(line), std::string::npos) << no_pack.result.out;
  const RunResult together = testing_support::RunInFolder(no_pack.dir.path(), command, "2>&1");
  EXPECT_EQ(together.exit_code, 2);
  const size_t first = together.out.find("Runtime error 2");
  ASSERT_NE(first, std::string::npos) << together.out;
  EXPECT_EQ(together.out.find("Runtime error 2", first + 1), std::string::npos) << together.out;
}

// A directory record with a negative offset is acted on only when its entry is loaded: the
// viewer starts and runs, and opening that entry from the menu is run-time error 100; the
// entry's name in the message on standard error is escaped.
TEST(Browse, ABadRecordStopsTheViewerOnlyWhenItsEntryIsLoaded) {
  const struct {
    bool open_it;
    std::string name;
    std::string shown;
  } cases[] = {
      {false, "GONE.ANS", ""},
      {true, "GONE.ANS", "GONE.ANS"},
      {true, "GO\x7fNE.ANS", "GO\\x7FNE.ANS"},  // a menu target keeps 0x20-0x7F
  };
  for (const auto& [open_it, name, shown] : cases) {
    SCOPED_TRACE(shown.empty() ? "never opened" : shown);
    std::vector<archive_writer::SourceEntry> sources;
    for (auto [entry, data] : testing_support::DefaultPackEntries()) {
      if (entry == "MAIN.AL") data.replace(data.find("GONE.ANS"), 8, name);
      sources.push_back({entry, data});
    }
    std::vector<uint8_t> pack = archive_writer::BuildArchive(sources);
    // One more record in front of the others (their offsets count from the data area).
    std::vector<uint8_t> bad;
    archive_writer::AppendRecord(bad, name, -20, 5);
    pack.insert(pack.begin() + 10, bad.begin(), bad.end());
    pack[6] = static_cast<uint8_t>(pack[6] + 1);
    PackRun run;
    run.dir.Write("ansi.dat", std::string(pack.begin(), pack.end()));
    // The menu's seventh entry opens the bad record.
    run.result = RunVeltrix(run.dir, "",
                            "100 tap n\n4000 dump menu.txt\n" +
                                (open_it ? Taps("Down", 6) + "+300 tap Enter\n" : "") +
                                "+500 tap Esc\n+2000 tap Esc\n");
    EXPECT_EQ(run.Row("menu.txt", 1).substr(7, 7), "Picture");
    if (open_it) {
      EXPECT_EQ(run.result.exit_code, 100);
      EXPECT_NE(run.result.err.find("Runtime error 100: ansi.dat: entry \"" + shown +
                                    "\" has a negative offset (-20)\n"),
                std::string::npos)
          << run.result.err;
    } else {
      EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
      EXPECT_EQ(run.result.out.substr(run.result.out.size() - kCredits.size()), kCredits);
    }
  }
}

}  // namespace
