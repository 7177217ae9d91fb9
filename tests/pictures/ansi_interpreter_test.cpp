// RenderAnsi into an 80 x 225 page: the dialect, its quirks and its bad input.
#include "pictures/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pc/machine/machine.h"

namespace {

// ANSI numbers colours with red in bit 0 and blue in bit 2, a PC attribute the other way round, so
// red (1) becomes 4, yellow (3) becomes 6 and magenta (5) stays 5. Expected values come from this
// table and not from AnsiColorMap, so a mistake in that map shows.
constexpr uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour n as a PC colour

// Supplies only the ESC and the "["; the parameters and the closing letter must be in the body.
// Without a letter the sequence stays open and goes on into whatever text follows.
std::string Esc(const std::string& body) { return "\x1B[" + body; }

class AnsiTest : public ::testing::Test {
 protected:
  AnsiTest() { screen_.Init(80, 175); }
  ~AnsiTest() override { screen_.Done(); }

  // Nothing is cleared here: cells of an earlier call stay in the page, so a test that needs an
  // empty page calls Clear first. The default origin is row 25, which is why a picture's first row
  // is checked as row 25.
  void Render(const std::string& bytes, int16_t x = 0, int16_t y = 25) {
    RenderAnsi(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
               screen_, x, y);
  }
  // A cell is two bytes, character then attribute, in rows of 80 cells: (2, 26) has its character
  // at byte 4164 and its attribute at 4165. The 80 is fixed, so these two helpers do not fit a
  // page of another width, and they check no bounds.
  uint8_t Char(int x, int y) const { return screen_.Page[2 * (y * 80 + x)]; }
  uint8_t Attr(int x, int y) const { return screen_.Page[2 * (y * 80 + x) + 1]; }

  // The order of these members matters: the machine is bound before the screen buffer is
  // constructed and stays bound until after it is destroyed, so Init and Done both run on a bound
  // machine.
  machine::Machine m_;
  machine::Machine::Binding bind_{m_};
  ScreenBuffer screen_;
};

TEST_F(AnsiTest, ColorMapExchangesRedAndBlue) {
  const uint8_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // Bit 3 is brightness and passes through unchanged, so the upper eight entries are the lower
  // eight plus 8: entry 1 is 4 and entry 9 is 12.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(AnsiColorMap[i], expected[i]) << i;
}

TEST_F(AnsiTest, EveryColourAndBoldCombination) {
  for (int bold = 0; bold < 2; ++bold) {
    for (int fg = 0; fg < 8; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const std::string sgr = std::to_string(30 + fg) + ";" + std::to_string(40 + bg);
        // Bold before and after the colours gives the same attribute.
        for (const std::string& body :
             {(bold ? "1;" : "") + sgr + "m", sgr + (bold ? ";1" : "") + "m"}) {
          Render(Esc(body) + "A");
          // Background goes to bits 4 to 6, foreground to bits 0 to 2 and bold to bit 3. Bold with
          // foreground 3 on background 4 gives 1 << 4 | (6 + 8) = 0x1E.
          const int attribute = kPc[bg] << 4 | (kPc[fg] + 8 * bold);
          ASSERT_EQ(Attr(0, 25), attribute) << body;
        }
      }
    }
  }
}

TEST_F(AnsiTest, SequencesAsTheStoredPicturesUseThem) {
  // Coordinates are those of the page, not counted from the picture's origin.
  struct Cell {
    int x, y;
    uint8_t ch, attr;
  };
  // The cursor and attribute are the state after the whole input, in page coordinates. A cursor
  // column of 80 is valid: it is where the cursor stands after column 79 was written. An empty
  // cell list leaves only the cursor and attribute to be checked.
  struct Case {
    const char* name;
    std::string input;
    int cursor_x, cursor_y;
    uint8_t attribute;
    std::vector<Cell> cells;
  };
  // A bare ESC, for the cases that leave out the "[" or repeat it, which Esc cannot build.
  const std::string e = "\x1B";
  // Many inputs start with "ab" so that the cursor stands at column 2: a sequence that does
  // nothing is then told apart from one that goes to the origin. Positions add to the origin, so
  // 5;10H from (0, 25) ends at (5, 35). In the swallowing case the "h" of "hello" closes the open
  // sequence as an unknown letter, so only "ello" is drawn, the cursor ends at column 4 and the
  // colours 1;31 are never applied.
  const Case cases[] = {
      // Colours.
      {"bold yellow", Esc("1;33m") + "A", 1, 25, 0x0E, {{0, 25, 'A', 0x0E}}},
      {"reset", Esc("1;33m") + "A" + Esc("0m") + "B", 2, 25, 0x07, {{1, 25, 'B', 0x07}}},
      {"ESC[m changes nothing", Esc("1;33m") + Esc("m") + "A", 1, 25, 0x0E, {}},
      {"blue background keeps the foreground", Esc("31m") + Esc("44m") + "A", 1, 25, 0x14, {}},
      {"blink and reverse are ignored",
       Esc("5m") + Esc("7m") + Esc("22;39;49m") + "A",
       1,
       25,
       0x07,
       {}},
      {"value in its low 16 bits", Esc("65567m") + "A", 1, 25, 0x04, {}},  // 65567 = 65536 + 31
      {"eighth digit dropped: reset, not bold",
       Esc("1;32m") + Esc("00000001m") + "A",
       1,
       25,
       0x07,
       {}},
      {"seven digits still read", Esc("0000031m") + "A", 1, 25, 0x04, {}},
      // Cursor position: column first, 0-based from the origin.
      {"position", Esc("5;10H"), 5, 35, 0x07, {}},
      {"f positions too", Esc("5;10f"), 5, 35, 0x07, {}},
      {"0;0 is the origin", "ab" + Esc("0;0H"), 0, 25, 0x07, {}},
      {"1;1 is one right, one down", Esc("1;1H") + "x", 2, 26, 0x07, {{1, 26, 'x', 0x07}}},
      {"one parameter does nothing", "ab" + Esc("10H"), 2, 25, 0x07, {}},
      {"none does nothing", "ab" + Esc("H"), 2, 25, 0x07, {}},
      {"three do nothing", "ab" + Esc("5;10;1H") + Esc("5;10;1f"), 2, 25, 0x07, {}},
      {"empty parameters do not count", "ab" + Esc(";5H"), 2, 25, 0x07, {}},
      {"doubled separator", Esc("5;;10H"), 5, 35, 0x07, {}},
      {"outside the page does nothing", "ab" + Esc("80;0H") + Esc("0;200H"), 2, 25, 0x07, {}},
      // Relative moves.
      {"forward", Esc("3C"), 3, 25, 0x07, {}},
      {"forward without parameter does nothing", Esc("C"), 0, 25, 0x07, {}},
      {"forward off the page does nothing", Esc("75;0H") + Esc("10C"), 75, 25, 0x07, {}},
      {"back", Esc("9;0H") + Esc("4D"), 5, 25, 0x07, {}},
      {"back off the page does nothing", Esc("3;0H") + Esc("4D"), 3, 25, 0x07, {}},
      {"up may leave the picture", Esc("5A"), 0, 20, 0x07, {}},
      {"up off the page does nothing", Esc("26A"), 0, 25, 0x07, {}},
      {"down", Esc("7B"), 0, 32, 0x07, {}},
      {"two parameters do nothing", Esc("2;2B"), 0, 25, 0x07, {}},
      // Erase.
      {"ESC[J does nothing",
       "ab" + Esc("J") + Esc("0J") + Esc("1J"),
       2,
       25,
       0x07,
       {{0, 25, 'a', 0x07}}},
      {"erase line from column 70",
       Esc("41m") + Esc("70;0H") + Esc("K") + "\r\nX",
       1,
       26,
       0x47,
       {{69, 25, 0, 0}, {70, 25, ' ', 0x47}, {79, 25, ' ', 0x47}, {0, 26, 'X', 0x47}}},
      {"erase line past the last column",
       Esc("79;0H") + "Z" + Esc("K"),
       80,
       25,
       0x07,
       {{79, 25, 'Z', 0x07}, {0, 26, 0, 0}}},
      {"erase line ignores parameters",
       Esc("78;0H") + Esc("2K"),
       80,
       25,
       0x07,
       {{78, 25, ' ', 0x07}}},
      // Save and restore.
      {"restore", Esc("2;3H") + Esc("s") + Esc("9;9H") + Esc("u"), 2, 28, 0x07, {}},
      {"nested, last saved first restored",
       Esc("2;3H") + Esc("s") + Esc("5;6H") + Esc("s") + Esc("0;0H") + Esc("u"),
       5,
       31,
       0x07,
       {}},
      {"restore twice",
       Esc("2;3H") + Esc("s") + Esc("5;6H") + Esc("s") + Esc("u") + Esc("u"),
       2,
       28,
       0x07,
       {}},
      {"restore from an empty stack does nothing", Esc("4;4H") + Esc("u"), 4, 29, 0x07, {}},
      {"saved column 80 is refused",
       Esc("79;0H") + "Z" + Esc("s") + Esc("0;3H") + Esc("u"),
       0,
       28,
       0x07,
       {}},
      // Parser quirks.
      {"the [ is optional", e + "31mA", 1, 25, 0x04, {}},
      {"the [ may repeat", e + "[[[31mA", 1, 25, 0x04, {}},
      {"ESC inside a sequence is ignored", e + e + "[31mA", 1, 25, 0x04, {}},
      {"control bytes inside a sequence are ignored", Esc("3\x1A\r\n1m") + "A", 1, 25, 0x04, {}},
      {"0x1A is an ignored control byte",
       "A\x1A"
       "B",
       2,
       25,
       0x07,
       {{0, 25, 'A', 0x07}, {1, 25, 'B', 0x07}}},
      {"a sequence swallows text up to a letter",
       Esc("1;31 ") + "hello",
       4,
       25,
       0x07,
       {{0, 25, 'e', 0x07}}},
      {"letters are case-sensitive", "ab" + Esc("2;3h") + Esc("1;1F"), 2, 25, 0x07, {}},
      {"R does nothing", "ab" + Esc("6n") + Esc("3;3R"), 2, 25, 0x07, {}},
      {"question mark and space ignored", Esc("?3 1m") + "A", 1, 25, 0x04, {}},
      {"data ending inside a sequence drops it",
       "A" + Esc("31"),
       1,
       25,
       0x07,
       {{0, 25, 'A', 0x07}}},
      {"CR and LF act", "ab\r\ncd\nx", 3, 27, 0x07, {{0, 26, 'c', 0x07}, {2, 27, 'x', 0x07}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, cells drawn by the previous case could satisfy the checks of this one, or
    // break those that expect a zero cell.
    screen_.Clear();
    Render(c.input);
    EXPECT_EQ(screen_.GetX(), c.cursor_x);
    EXPECT_EQ(screen_.GetY(), c.cursor_y);
    // This is the attribute the next character would get, so it also tests cases that draw nothing
    // after changing colours.
    EXPECT_EQ(screen_.Attribute, c.attribute);
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(Char(cell.x, cell.y), cell.ch) << "at " << cell.x << "," << cell.y;
      EXPECT_EQ(Attr(cell.x, cell.y), cell.attr) << "at " << cell.x << "," << cell.y;
    }
  }
}

TEST_F(AnsiTest, ParametersAfterTheThirtySecondAreDropped) {
  std::string zeros;
  // A 0 resets the colours, so the zeros fill up the parameter list without leaving a trace, and
  // the last parameter that is kept decides the attribute: 31 gives 0x04, while a dropped 31
  // leaves the 0x07 of the resets.
  for (int i = 0; i < 31; ++i) zeros += "0;";
  Render(Esc(zeros + "31m") + "A");  // 31 is the 32nd parameter
  EXPECT_EQ(Attr(0, 25), 0x04);
  Render(Esc(zeros + "0;31m") + "A");  // now the 33rd
  EXPECT_EQ(Attr(0, 25), 0x07);
}

TEST_F(AnsiTest, ThirtyThreeSavesKeepTheFirstThirtyTwo) {
  std::string input;
  // Save number i stands at column i, so the column restored tells which save it came from.
  for (int i = 0; i < 33; ++i) input += Esc(std::to_string(i) + ";0H") + Esc("s");
  input += Esc("u");
  Render(input);
  EXPECT_EQ(screen_.GetX(), 31);  // the 33rd save (column 32) was ignored
  // The saves are rendered again along with the two added restores, because a new call starts with
  // nothing saved. Three restores then step through columns 31, 30 and 29.
  input += std::string(Esc("u")) + Esc("u");
  Render(input);
  EXPECT_EQ(screen_.GetX(), 29);
}

TEST_F(AnsiTest, SavedPositionsKeepTheLowEightBits) {
  screen_.AllocatePage(80, 300);  // tall enough for rows above 255
  // Row 240 is counted from the origin row 25, so the saved row is 265, or 0x109. Its low byte is
  // 9, and the restore therefore lands above the picture's own origin.
  Render(Esc("3;240H") + Esc("s") + Esc("0;0H") + Esc("u"));
  EXPECT_EQ(screen_.GetX(), 3);
  EXPECT_EQ(screen_.GetY(), 265 - 256);
}

TEST_F(AnsiTest, EraseDisplayClearsTheWholePageAndKeepsTheColourIndices) {
  screen_.GotoXY(5, 3);
  screen_.PutChar('m');  // part of the menu page, above the origin
  screen_.ScreenTop = -25;
  screen_.ScreenLeft = 2;
  // Green on red is set first, then the clear resets the attribute to 0x07 without touching the
  // interpreter's colour indices. "A" is therefore light grey, but ESC[1m builds the attribute
  // anew from the indices: green 2 plus 8 on red 4 gives 0x4A.
  Render(Esc("32;41m") + "xx\r\nyy" + Esc("2J") + "A" + Esc("1m") + "B");
  EXPECT_EQ(Char(5, 3), 0);
  EXPECT_EQ(Char(0, 26), 0);  // the picture's own row 26 went too
  EXPECT_EQ(screen_.ScreenTop, 0);
  EXPECT_EQ(screen_.ScreenLeft, 0);
  EXPECT_EQ(Char(0, 25), 'A');
  EXPECT_EQ(Attr(0, 25), 0x07);  // Clear set light grey on black
  EXPECT_EQ(Char(1, 25), 'B');
  EXPECT_EQ(Attr(1, 25), 0x4A);  // bright green on red: the indices survived
}

// Animations clear the page frame after frame, and a clear after the first zeroes only the
// rows stored in since: whatever the frames stored, each clear must leave the page as a
// full clear leaves it.
TEST_F(AnsiTest, ClearsAfterClearsLeaveOnlyTheLastFrame) {
  const std::string long_line(200, 'w');  // wraps over three rows
  struct Case {
    const char* what;
    std::string frames;  // each begins with ESC[2J
  };
  const Case cases[] = {
      {"tall, then short", Esc("2J") + std::string(120, '\n') + "t" + Esc("2J") + "ab\r\nc"},
      {"a wrapped line", Esc("2J") + Esc("2J") + Esc("0;40H") + long_line + Esc("2J") + "x"},
      {"blanks of K far down", Esc("2J") + Esc("1;44m") + Esc("90B") + Esc("K") + Esc("2J") + "k"},
      {"stored low, then moved up", Esc("2J") + std::string(100, '\n') + "low" + Esc("60A") +
                                        "high" + Esc("2J") + Esc("2J") + "y"},
      {"line feeds past the page", Esc("2J") + std::string(400, '\n') + "gone" + Esc("2J") + "z"},
      {"no clear before the text",
       std::string(30, '\n') + "pre" + Esc("2J") + "q" + Esc("2J") + "r"},
  };
  for (const Case& c : cases) {
    // The fill makes a row that a clear wrongly skips visible as "d" bytes; on a page of zeros
    // such a row would look cleared.
    std::memset(screen_.Page, 'd', 80 * 175 * 2);  // the page written everywhere before
    Render(c.frames);
    const std::vector<uint8_t> got(screen_.Page, screen_.Page + 80 * 175 * 2);
    // The reference is the last frame alone on a fully cleared page. Every case has a clear in it,
    // so rfind always finds one; in the last case it leaves ESC[2J and "r".
    const size_t last = c.frames.rfind(Esc("2J"));
    screen_.Clear();
    Render(c.frames.substr(last));
    EXPECT_EQ(got, std::vector<uint8_t>(screen_.Page, screen_.Page + 80 * 175 * 2)) << c.what;
  }
}

// What is stored in the page between two parts is not the interpreter's: the next part's
// first clear zeroes it too.
TEST_F(AnsiTest, AClearInALaterPartZeroesWhatWasStoredBetweenParts) {
  AnsiInterpreter interpreter;
  const std::string first = Esc("2J") + "a", second = Esc("2J") + "b";
  interpreter.Begin(screen_, 0, 25);
  interpreter.Feed(reinterpret_cast<const uint8_t*>(first.data()),
                   static_cast<int32_t>(first.size()));
  // This store goes straight to the screen buffer, while the interpreter is between two parts and
  // has already cleared once. It also moves the shared cursor, which does no harm to the check of
  // "b", since the second part's clear takes the cursor back to the origin.
  screen_.GotoXY(3, 160);
  screen_.PutChar('Z');
  interpreter.Feed(reinterpret_cast<const uint8_t*>(second.data()),
                   static_cast<int32_t>(second.size()));
  interpreter.End();
  EXPECT_EQ(Char(3, 160), 0);
  EXPECT_EQ(Char(0, 25), 'b');
}

// ESC[K stores blanks through column 79 as PutChar would one by one: on a narrow page
// they wrap onto the next row, on the last row they stop at its end, off the page they
// store nothing; the cursor and the rows it leaves are PutChar's too.
TEST_F(AnsiTest, EraseLineStoresWhatPutCharStores) {
  // A line feed keeps the column and goes down one row, so from row 0 these lead to row 29.
  const std::string rows29(29, '\n');
  const std::string prefixes[] = {
      "",
      "abc",
      std::string(79, 'x'),
      std::string(80, 'x'),
      rows29 + "a",
      rows29 + std::string(40, 'y'),
      std::string(30, '\n'),
      std::string(500, '\n'),
      Esc("44m") + "\n\n" + std::string(45, 'z'),
  };
  for (const int32_t columns : {40, 80}) {
    for (const std::string& prefix : prefixes) {
      ScreenBuffer want, got;
      want.Init(columns, 30);
      got.Init(columns, 30);
      // Both pages start from the same non-zero bytes, so a blank stored in one page and not in
      // the other shows up in the comparison.
      std::memset(want.Page, 'd', static_cast<size_t>(columns) * 30 * 2);
      std::memcpy(got.Page, want.Page, static_cast<size_t>(columns) * 30 * 2);
      const std::string erased = prefix + Esc("K");
      RenderAnsi(reinterpret_cast<const uint8_t*>(prefix.data()),
                 static_cast<int32_t>(prefix.size()), want, 0, 0);
      // The start column is read once and fixes the number of blanks; wrapping does not change it.
      // After "abc" that is 77 blanks: on 40 columns 37 finish the first row and 40 fill the
      // second. From column 80 there are none.
      for (int32_t column = want.GetX(); column <= 79; ++column) want.PutChar(0x20);
      RenderAnsi(reinterpret_cast<const uint8_t*>(erased.data()),
                 static_cast<int32_t>(erased.size()), got, 0, 0);
      const std::string what =
          std::to_string(columns) + " columns, after " + std::to_string(prefix.size()) + " bytes";
      EXPECT_EQ(std::vector<uint8_t>(got.Page, got.Page + columns * 30 * 2),
                std::vector<uint8_t>(want.Page, want.Page + columns * 30 * 2))
          << what;
      EXPECT_EQ(got.GetX(), want.GetX()) << what;
      EXPECT_EQ(got.GetY(), want.GetY()) << what;
      EXPECT_EQ(got.MaxRow, want.MaxRow) << what;
      EXPECT_EQ(got.LastGlyphRow, want.LastGlyphRow) << what;
      // The checks above are EXPECT and not ASSERT, so a mismatch still reaches these calls and
      // both buffers are finished before the next pair is made.
      want.Done();
      got.Done();
    }
  }
}

TEST_F(AnsiTest, StartOfACallResetsItsStateAndMaxRow) {
  // Leaves a higher MaxRow and another background behind, so the next call has something to reset.
  screen_.MaxRow = 150;
  screen_.SetBackground(3);
  Render(Esc("1;31m") + Esc("s"), 0, 25);
  EXPECT_EQ(screen_.MaxRow, 25);      // set to the origin row, even downwards
  Render(Esc("u") + "A\n\n", 4, 30);  // nothing saved carries over; bold and colours reset
  EXPECT_EQ(Char(4, 30), 'A');
  EXPECT_EQ(Attr(4, 30), 0x07);
  EXPECT_EQ(screen_.MaxRow, 32);
  // Even an empty input places the cursor at the origin and sets MaxRow to its row.
  Render("", 7, 40);
  EXPECT_EQ(screen_.GetX(), 7);
  EXPECT_EQ(screen_.GetY(), 40);
  EXPECT_EQ(screen_.MaxRow, 40);
  // A negative size counts as no input. Nothing earlier in this test drew at (0, 25), so a
  // non-zero character there could only come from this call.
  RenderAnsi(reinterpret_cast<const uint8_t*>("AB"), -5, screen_, 0, 25);  // no byte
  EXPECT_EQ(Char(0, 25), 0);
}

TEST_F(AnsiTest, ArbitraryBytesNeverLeaveThePageOrSetBit7) {
  // Bytes drawn mostly from what sequences are made of, so the parser's paths all run.
  const std::string alphabet = "\x1B\x1B[[;;0123456789HfABCDJKsumRnh?\r\n\x1A\x09 x\xFF";
  // The seed is fixed, so every run tests the same inputs and a failure can be repeated. The low 8
  // bits are dropped because in a generator of this kind, modulo a power of two, they repeat after
  // short periods.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string input(next() % 400, '\0');
    // One byte in eight is any value at all; the others come from the alphabet, where a character
    // listed twice is drawn twice as often.
    for (char& ch : input)
      ch = next() % 8 == 0 ? static_cast<char>(next()) : alphabet[next() % alphabet.size()];
    const int16_t y = static_cast<int16_t>(next() % 225);
    Render(input, static_cast<int16_t>(next() % 80), y);
    ASSERT_GE(screen_.GetX(), 0);
    ASSERT_LE(screen_.GetX(), 80);
    // There is no upper limit to check here: line feeds may carry the cursor below the page, where
    // nothing is stored.
    ASSERT_GE(screen_.GetY(), 0);
    ASSERT_GE(screen_.MaxRow, y);
    // Bit 7 would be blink or a bright background. Bold only brightens the foreground and
    // background indices end at 7, so it must stay clear.
    ASSERT_EQ(screen_.Attribute & 0x80, 0);
  }
}

}  // namespace

// Fed in two parts cut anywhere, inside a sequence's digits or between an escape and its
// "[" included, a picture draws what it draws in one piece: cells, cursor, colours, MaxRow.
TEST_F(AnsiTest, PartsCutAnywhereDrawWhatTheWholeDraws) {
  // The picture mixes state that must survive a cut: colours, a saved position, seven-digit
  // parameters, a doubled ESC, and at the end a sequence that never closes. The restore and ESC[2A
  // lead back from row 29 to row 27, where "y" is drawn at column 5 and "z" after it.
  const std::string picture = Esc("1;33mAB") + Esc("12;3H") + "x\r\n" + Esc("s") + Esc("44m") +
                              "  " + Esc("K") + Esc("u") + Esc("2A") + Esc("0000005C") + "y" +
                              Esc("0;37m") + "\x1b\x1b[31mz" + Esc("1");
  const auto* bytes = reinterpret_cast<const uint8_t*>(picture.data());
  const auto size = static_cast<int32_t>(picture.size());
  Render(picture);
  const std::vector<uint8_t> whole(screen_.Page, screen_.Page + 80 * 225 * 2);
  // Taken before the loop clears the screen. Only the cursor, attribute and MaxRow are read from
  // it; the cells are compared with the vector above.
  const ScreenBuffer drawn = screen_;
  // Both ends are included, so the first or the second part is also fed empty.
  for (int32_t cut = 0; cut <= size; ++cut) {
    SCOPED_TRACE(cut);
    screen_.Clear();
    // A new interpreter for each cut, so that an unfinished sequence or a saved position cannot
    // pass from one cut to the next.
    AnsiInterpreter interpreter;
    interpreter.Begin(screen_, 0, 25);
    interpreter.Feed(bytes, cut);
    interpreter.Feed(bytes + cut, size - cut);
    interpreter.End();
    ASSERT_EQ(std::vector<uint8_t>(screen_.Page, screen_.Page + whole.size()), whole);
    EXPECT_EQ(screen_.CursorX, drawn.CursorX);
    EXPECT_EQ(screen_.CursorY, drawn.CursorY);
    EXPECT_EQ(screen_.Attribute, drawn.Attribute);
    EXPECT_EQ(screen_.MaxRow, drawn.MaxRow);
  }
}
