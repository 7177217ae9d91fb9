// ConvertAnsi rule by rule: the bytes it writes, and where the viewer's interpreter then
// puts the picture's glyphs.
#include "formats/ansi_convert/ansi_convert.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/ansi_convert/ansi_cells.h"
#include "host/textmode/textmode.h"
#include "pc/machine/machine.h"
#include "pictures/ansi_interpreter.h"
#include "screen/screen_buffer.h"
#include "support/read_file.h"
#include "support/sauce_bytes.h"

namespace {

using ansi_convert::ConvertAnsi;
using Warnings = std::vector<std::string>;

// The body may run on past the command: E("5;10H@") is a whole sequence followed by the glyph "@".
std::string E(const std::string& body) { return "\x1B[" + body; }

// Eighty glyphs fill a row exactly, which is where the two readings part. In the source picture
// the cursor is on the next row at once, so a CR LF after it leaves a blank row. The viewer's
// interpreter holds the wrap back, so the converter has to write one more CR LF.
const std::string kFullRow(80, '#');

// The warning texts are compared whole, so rewording one in the converter means rewording it here
// too.
const std::string kBlink = "blinking dropped: the text stays steady";
const std::string kBrightBackground = "bright backgrounds dropped: shown in their dark colours";
const std::string kNearest = "24-bit and 256-colour colours shown as the nearest of the 16 colours";
const std::string kControls =
    "control characters drawn as symbols replaced by the nearest printable characters";
const std::string kMalformed = "malformed escape sequences dropped";
const std::string kTrailing = "bytes after the end-of-file mark (0x1A) dropped";

// A SAUCE record for a character picture: data type 1, file type 1.
std::string SauceRecord(uint8_t comments = 0, uint8_t flags = 0, uint16_t width = 80) {
  // The defaults describe a plain 80-column picture, which raises no warning. The comment count is
  // just declared here: a test that sets it must put the comment block before the record itself.
  return testing_support::SauceRecordBytes(
      {.width = width, .comment_lines = comments, .flags = flags});
}

// An empty warnings list is also a check: the rule then fails if the converter warns about
// anything.
struct Rule {
  const char* name;
  std::string input;
  std::string output;
  Warnings warnings;
};

// Each rule starts from a fresh ConvertAnsi call, so no cursor or colour carries over to the next.
// The checks are EXPECTs, so one broken rule does not hide those after it.
void CheckRules(const std::vector<Rule>& rules) {
  for (const Rule& rule : rules) {
    SCOPED_TRACE(rule.name);
    const ansi_convert::ConvertResult result = ConvertAnsi(rule.input);
    EXPECT_EQ(result.output, rule.output);
    EXPECT_EQ(result.warnings, rule.warnings);
  }
}

// The viewer takes column before row and counts both from 0, so row 5, column 10 turns into 9;4.
// Column 200 is first held to 80 and then written as 79.
TEST(ConvertAnsi, CursorPositionBecomesColumnFirstFromTheOrigin) {
  CheckRules({
      {"row 5, column 10", E("5;10H") + "x", E("9;4H") + "x", {}},
      {"f is the same command", E("5;10f"), E("9;4H"), {}},
      {"no parameters: home", E("H"), E("0;0H"), {}},
      {"row only", E("7H"), E("0;6H"), {}},
      {"column only", E(";12H"), E("11;0H"), {}},
      {"0 counts as 1", E("0;0H"), E("0;0H"), {}},
      {"columns stop at the last", E("3;200H"), E("79;2H"), {}},
  });
}

// The expected counts follow from where the cursor stands. After 78 glyphs it is in column 78
// counted from 0, so a move of 5 shrinks to the one step left before 79. A move that shrinks to
// nothing is left out altogether. The rule for up without a parameter starts with a line end
// because on the top row it would vanish in the same way.
TEST(ConvertAnsi, CursorMovesGetTheirParameterAndStopAtThePictureEdges) {
  CheckRules({
      {"forward without parameter", E("C"), E("1C"), {}},
      {"forward by 0 is by 1", E("0C"), E("1C"), {}},
      {"down without parameter", E("B"), E("1B"), {}},
      {"up without parameter", "\r\n" + E("A"), "\r\n" + E("1A"), {}},
      {"back without parameter", "ab" + E("D"), "ab" + E("1D"), {}},
      {"second parameter dropped", E("3;4C"), E("3C"), {}},
      {"forward stops at column 80",
       std::string(78, 'x') + E("5C"),
       std::string(78, 'x') + E("1C"),
       {}},
      {"forward from the last column: nothing",
       std::string(79, 'x') + E("C"),
       std::string(79, 'x'),
       {}},
      {"long forward", E("100C"), E("79C"), {}},
      {"back stops at column 1", "abc" + E("9D"), "abc" + E("3D"), {}},
      {"up stops at the top row", "\r\n\r\n" + E("9A"), "\r\n\r\n" + E("2A"), {}},
      {"up on the top row: nothing", "ab" + E("A"), "ab", {}},
  });
}

// A colour change does not settle the held-back wrap, so the extra CR LF still comes after it. An
// absolute position needs none, as it does not depend on the current row. Tabs become forward
// moves to the next multiple of 8: from column 1 that is 7 steps, and from column 75 it is 4,
// since 80 lies past the last column.
TEST(ConvertAnsi, LineEndsAndFullRows) {
  CheckRules({
      {"bare LF", "a\nb\n", "a\r\nb\r\n", {}},
      {"empty lines", "\n\n", "\r\n\r\n", {}},
      {"CR LF stays", "a\r\nb", "a\r\nb", {}},
      {"lone CR stays", "ab\rc", "ab\rc", {}},
      {"79 columns and a line end",
       std::string(79, 'x') + "\r\ny",
       std::string(79, 'x') + "\r\ny",
       {}},
      {"full row and a line end: a blank row", kFullRow + "\r\ny", kFullRow + "\r\n\r\ny", {}},
      {"full row, colour, line end",
       kFullRow + E("31m") + "\r\n",
       kFullRow + E("31m") + "\r\n\r\n",
       {}},
      {"full row and a bare LF", kFullRow + "\n", kFullRow + "\r\n\r\n", {}},
      {"full row continued by glyphs", kFullRow + "more", kFullRow + "more", {}},
      {"full row, then a move", kFullRow + E("3C") + "x", kFullRow + "\r\n" + E("3C") + "x", {}},
      {"full row, then up", kFullRow + E("A") + "x", kFullRow + "\r\n" + E("1A") + "x", {}},
      {"full row, then a position", kFullRow + E("H"), kFullRow + E("0;0H"), {}},
      {"tab", "a\tb", "a" + E("7C") + "b", {}},
      {"tab near the end stops at the last column",
       std::string(75, 'x') + "\t",
       std::string(75, 'x') + E("4C"),
       {}},
      {"tab in the last column", std::string(79, 'x') + "\t", std::string(79, 'x'), {}},
  });
}

TEST(ConvertAnsi, SauceAndTheEndOfFileMark) {
  // One comment line is 64 bytes after the COMNT tag, matching the count of 1 given to SauceRecord
  // below.
  const std::string comment = "COMNT" + std::string(64, 'c');
  // The input with padding passes its length because it holds a zero byte. "cd" is joined at run
  // time because both letters are hex digits and would otherwise be read as part of the \x1A
  // escape.
  CheckRules({
      {"record and mark", "ab\x1A" + SauceRecord(), "ab", {}},
      {"with a comment block", "ab\x1A" + comment + SauceRecord(1), "ab", {}},
      {"record without mark", "ab" + SauceRecord(), "ab", {}},
      {"mark without record", "ab\x1A", "ab", {}},
      {"padding after the mark", std::string("ab\x1A\x1A\0", 5), "ab", {}},
      {"text after the mark", std::string("ab\x1A") + "cd", "ab", {kTrailing}},
      {"SAUCE00 inside the text is text", "SAUCE00", "SAUCE00", {}},
      {"wider picture",
       "ab\x1A" + SauceRecord(0, 0, 160),
       "ab",
       {"picture drawn 160 columns wide: lines wrap at 80"}},
      {"iCE colours: blink is a bright background",
       E("5;44m") + "x\x1A" + SauceRecord(0, 1),
       E("44m") + "x",
       {kBrightBackground}},
  });
}

// The converter keeps track of the colours in force and writes just what changes, beginning from
// grey on black, so 0;37;40 at the start yields nothing. Turning bold off takes a 0, which also
// loses the background, so that has to be written again: reversing 1;33;44 gives 0;34;43.
TEST(ConvertAnsi, GraphicRendition) {
  // The colour 250,10,10 lies nearer dark red 170,0,0 (80+10+10 = 100 off, channel by channel)
  // than bright red 255,85,85 (5+75+75 = 155), hence plain 31. Conceal is shown by giving the text
  // its background's colour. Dropped renditions are listed once each in ascending order, so 4, 3,
  // 4 is reported as "3, 4".
  CheckRules({
      {"ESC[m resets", E("1;31m") + "a" + E("m") + "b", E("1;31m") + "a" + E("0m") + "b", {}},
      {"ESC[m at the start changes nothing", E("m") + "b", "b", {}},
      {"empty parameter resets", E("1;31m") + E(";33m"), E("1;31m") + E("0;33m"), {}},
      {"repeated colours write nothing", E("0;37;40m") + E("33m") + E("33m"), E("33m"), {}},
      {"normal intensity", E("1;33m") + E("22m"), E("1;33m") + E("0;33m"), {}},
      {"default colours", E("31;44m") + E("39;49m"), E("31;44m") + E("37;40m"), {}},
      {"bold keeps the background", E("1;44m"), E("1;44m"), {}},
      {"24-bit exact", E("38;2;255;85;85m"), E("1;31m"), {}},
      {"24-bit nearest", E("38;2;250;10;10m"), E("31m"), {kNearest}},
      {"24-bit background", E("48;2;0;0;170m"), E("44m"), {}},
      {"24-bit bright background", E("48;2;255;255;255m"), E("47m"), {kBrightBackground}},
      {"24-bit with colons", E("38:2:0:170:0m"), E("32m"), {}},
      {"24-bit editor form", E("1;255;255;85t") + E("0;0;0;170t"), E("1;33m") + E("44m"), {}},
      {"256 colours: the 16", E("38;5;9m"), E("1;31m"), {}},
      {"256 colours: cube", E("38;5;196m"), E("31m"), {kNearest}},
      {"256 colours: grey", E("38;5;232m"), E("30m"), {kNearest}},
      {"exact colours ignore bold", E("1;38;5;1m"), E("31m"), {}},
      {"bright foregrounds", E("94m"), E("1;34m"), {}},
      {"bright backgrounds", E("101m"), E("41m"), {kBrightBackground}},
      {"reverse", E("33;44m") + E("7m") + E("27m"), E("33;44m") + E("34;43m") + E("33;44m"), {}},
      {"reverse of a bold foreground",
       E("1;33;44m") + E("7m"),
       E("1;33;44m") + E("0;34;43m"),
       {kBrightBackground}},
      {"conceal", E("33;44m") + E("8m"), E("33;44m") + E("34m"), {}},
      {"blink", E("5m") + "x", "x", {kBlink}},
      {"blink among colours", E("0;5;33m"), E("33m"), {kBlink}},
      {"others dropped",
       E("4;31m") + E("3m") + E("4m"),
       E("31m"),
       {"graphic renditions dropped: 3, 4"}},
      {"extended colour without its parts",
       E("38;5m") + E("38m"),
       "",
       {"graphic renditions dropped: 38"}},
  });
}

// The viewer's K leaves its cursor past the end of the row, at 80, so a move back must follow: 80
// - 5 = 75 after "abcde", and 80 on an empty row. Saved positions are tracked by the converter and
// come out as absolute positions; no s or u is written.
TEST(ConvertAnsi, EraseAndSavedPositions) {
  // Erasing to the start includes the cursor's own cell: with the cursor in column 5 that is six
  // blanks, then one step back. Clearing the screen becomes one K per drawn row with colours reset
  // first, so the rows turn black, and the red returns before the next glyph.
  CheckRules({
      {"to the end of the row", "abcde" + E("K"), "abcde" + E("K") + E("75D"), {}},
      {"explicit 0", "abcde" + E("0K"), "abcde" + E("K") + E("75D"), {}},
      {"to the start of the row", "abcde" + E("1K"), "abcde\r      " + E("1D"), {}},
      {"the whole row", "abcde" + E("2K"), "abcde\r" + E("K") + E("75D"), {}},
      {"after a full row: the next row",
       kFullRow + E("K"),
       kFullRow + "\r\n" + E("K") + E("80D"),
       {}},
      {"clear at the start: nothing", E("2J") + "x", "x", {}},
      {"clear at the start, cursor elsewhere", "\r\n" + E("2J"), "\r\n" + E("0;0H"), {}},
      {"clear after drawing",
       E("31m") + "ab\r\nc" + E("2J") + "x",
       E("31m") + "ab\r\nc" + E("0m") + E("0;0H") + E("K") + "\r\n" + E("K") + E("0;0H") +
           E("31m") + "x",
       {}},
      {"clear below",
       "ab\r\ncd\r\nef" + E("2;2H") + E("J"),
       "ab\r\ncd\r\nef" + E("1;1H") + E("K") + E("0;2H") + E("K") + E("1;1H"),
       {}},
      {"clear above",
       "ab\r\ncd" + E("2;2H") + E("1J"),
       "ab\r\ncd" + E("1;1H") + E("0;0H") + E("K") + "\r\n\r  " + E("1;1H"),
       {}},
      {"save and restore",
       "ab" + E("s") + "\r\ncd" + E("u") + "X" + E("u"),
       "ab\r\ncd" + E("2;0H") + "X" + E("2;0H"),
       {}},
      {"restore without save", "ab" + E("u"), "ab", {}},
      {"save after a full row",
       kFullRow + E("s") + "\r\n" + E("u"),
       kFullRow + "\r\n\r\n" + E("0;1H"),
       {}},
  });
}

TEST(ConvertAnsi, WhatCannotBeShown) {
  // Nine different sequences, one more than the warning lists by name, so the last shows as "...".
  std::string many;
  for (int i = 1; i <= 9; ++i) many += E("?" + std::to_string(i) + "h");
  // After the 200th line end the cursor stands on row 201, but a row with nothing drawn on it does
  // not count. The single "x" added later makes it 201 rows.
  std::string tall;
  for (int i = 0; i < 200; ++i) tall += "x\r\n";
  // Unsupported sequences are listed once each in the order first met, unlike the sorted
  // renditions. The order of the warnings themselves is fixed: the last rule meets 6n first, yet
  // reports it last. A glyph that breaks off a sequence is still drawn.
  CheckRules({
      {"control glyph", "\x03", "\xFE", {kControls}},
      {"glyph 0 is a blank", std::string("a\0b", 3), "a b", {}},
      {"lone escape", "\x1Bx", "-x", {kControls}},
      {"unsupported sequences",
       E("?7h") + "a" + E("6n") + E("?7h") + E("3J"),
       "a",
       {"unsupported sequences dropped: ESC[?7h, ESC[6n, ESC[3J"}},
      {"many unsupported sequences",
       many,
       "",
       {"unsupported sequences dropped: ESC[?1h, ESC[?2h, ESC[?3h, ESC[?4h, ESC[?5h, ESC[?6h, "
        "ESC[?7h, ESC[?8h, ..."}},
      {"broken off by a glyph", E("12") + "\xDB", "\xDB", {kMalformed}},
      {"broken off by the end", "a" + E("12"), "a", {kMalformed}},
      {"200 rows fit", tall, tall, {}},
      {"201 rows do not",
       tall + "x",
       tall + "x",
       {"picture of 201 rows: the viewer shows the first 200"}},
      {"warnings come in a fixed order",
       E("6n") + "\x01" + E("5m") + E("4m"),
       "Z",
       {kBlink, kControls, "graphic renditions dropped: 4",
        "unsupported sequences dropped: ESC[6n"}},
  });
}

// Whatever comes in, what goes out is glyphs, CR, LF and sequences of the one form the
// interpreter reads as written: ESC [ digits and semicolons, then one of its letters.
TEST(ConvertAnsi, WritesOnlyTheDialectWhateverItReads) {
  // ESC and "[" are repeated so that random picks form sequences more often. The second string is
  // given its length of 7 because it contains a zero byte.
  const std::string alphabet = std::string("\x1B\x1B\x1B[[[;;0123456789?:= HABCDJKmsuftnh") +
                               std::string("\r\n\t\x01\0\xDB\xFF", 7);
  // The fixed seed gives the same inputs on each run. The raw numbers are reduced with % because
  // the library's distributions may differ between implementations.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const size_t length = random() % 200;
    for (size_t i = 0; i < length; ++i) input += alphabet[random() % alphabet.size()];
    const std::string out = ConvertAnsi(input).output;
    SCOPED_TRACE(::testing::PrintToString(input));
    for (size_t i = 0; i < out.size(); ++i) {
      // Where char is signed, a glyph such as 0xDB would be negative and fail the test for 0x20
      // and above.
      const auto ch = static_cast<uint8_t>(out[i]);
      if (ch != 0x1B) {
        ASSERT_TRUE(ch >= 0x20 || ch == '\r' || ch == '\n') << "byte " << int{ch} << " at " << i;
        continue;
      }
      // The shortest sequence is ESC, "[" and a letter. These are ASSERTs because the reads that
      // follow would otherwise run past the end of the output.
      ASSERT_LT(i + 2, out.size());
      ASSERT_EQ(out[++i], '[');
      // For ESC[9;4H with ESC at index 0, this loop leaves i on the "4" at index 4, and the letter
      // is read at 5.
      while (i + 1 < out.size() &&
             (std::isdigit(static_cast<uint8_t>(out[i + 1])) || out[i + 1] == ';')) {
        ++i;
      }
      ASSERT_LT(i + 1, out.size());
      // J, s, u and f are missing on purpose: the converter expresses them through H, K and moves.
      // The index stays on the letter, and the outer loop steps past it.
      ASSERT_NE(std::string("ABCDHKm").find(out[++i]), std::string::npos) << out[i];
    }
  }
}

// Converted pictures drawn by the viewer's interpreter at the origin the browser uses,
// below a menu screen that must stay as it is.
class ConvertedPicture : public ::testing::Test {
 protected:
  static constexpr int kOrigin = 25;
  ConvertedPicture() {
    // Rows 25 to 399 leave 375 for the picture, enough for the case that draws on row 299.
    screen_.AllocatePage(80, 400);
    for (size_t i = 0; i < size_t{80} * kOrigin; ++i) {
      screen_.Page[2 * i] = 'M';
      screen_.Page[2 * i + 1] = 0x1F;
    }
  }
  ~ConvertedPicture() override { screen_.Done(); }

  void Render(const std::string& input) {
    const std::string out = ConvertAnsi(input).output;
    RenderAnsi(reinterpret_cast<const uint8_t*>(out.data()), static_cast<int32_t>(out.size()),
               screen_, 0, kOrigin);
  }
  // Each cell is two bytes, glyph then attribute. Char(9, 4) reads cell (4 + 25) * 80 + 9 = 2329,
  // byte 4658. Nothing checks the range, so x must stay below 80 and y below 375.
  uint8_t Char(int x, int y) const {
    return screen_.Page[2 * (static_cast<size_t>(y + kOrigin) * 80 + x)];
  }
  uint8_t Attribute(int x, int y) const {
    return screen_.Page[2 * (static_cast<size_t>(y + kOrigin) * 80 + x) + 1];
  }
  bool MenuUntouched() const {
    for (size_t i = 0; i < size_t{80} * kOrigin; ++i) {
      if (screen_.Page[2 * i] != 'M' || screen_.Page[2 * i + 1] != 0x1F) return false;
    }
    return true;
  }

  // Members are built in this order, so the machine exists and is bound before the constructor
  // body allocates the page.
  machine::Machine m_;
  machine::Machine::Binding bind_{m_};
  ScreenBuffer screen_;
};

TEST_F(ConvertedPicture, GlyphsLandWhereCommonViewersPutThem) {
  struct Case {
    const char* name;
    std::string input;  // ends with the marker "@"
    int x, y;           // where common viewers draw the marker
    int visible;        // non-blank cells of the picture, the marker included
  };
  // The marker may land on an existing glyph and then adds nothing to the count: "full row, then
  // up" covers the first "#" and stays at 80, while "full row continued" has 81. Row 299 checks a
  // saved row too large for one byte.
  const Case cases[] = {
      {"position", E("5;10H@"), 9, 4, 1},
      {"full row and a line end", kFullRow + "\r\n@", 0, 2, 81},
      {"full row, colour, line end", kFullRow + E("31m\r\n@"), 0, 2, 81},
      {"full row, then a move", kFullRow + E("3C@"), 3, 1, 81},
      {"full row, then up", kFullRow + E("A@"), 0, 0, 80},
      {"full row continued", kFullRow + "@", 0, 1, 81},
      {"long forward", E("100C@"), 79, 0, 1},
      {"up past the top", "a\r\n\r\n" + E("9A@"), 0, 0, 1},
      {"back past the start", "abc" + E("9D@"), 0, 0, 3},
      {"bare LF", "ab\n@", 0, 1, 3},
      {"tab", "a\t@", 8, 0, 2},
      {"control glyph keeps its cell", "\x01@", 1, 0, 2},
      {"erase keeps the cursor", "abcdefgh" + E("4D") + E("K@"), 4, 0, 5},
      {"erase the whole row", "abcdefgh" + E("4D") + E("2K@"), 4, 0, 1},
      {"clear", "abc\r\nde" + E("2J@"), 0, 0, 1},
      {"restore on a row past 255", E("300;3H") + E("s") + "\r\n" + E("u@"), 2, 299, 1},
      {"restore twice", "ab" + E("s") + "\r\n" + E("u") + "c" + E("u@"), 2, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the picture area so glyphs of the previous case are not counted. The menu rows are
    // not refilled, so damage to them would show in the later cases as well.
    screen_.FillRect(0, kOrigin, 79, 399, 0, 0);
    Render(c.input);
    EXPECT_EQ(Char(c.x, c.y), '@');
    int visible = 0;
    for (int y = 0; y < 400 - kOrigin; ++y) {
      // A cell never drawn holds 0 and an erased one a space; both count as blank.
      for (int x = 0; x < 80; ++x) visible += Char(x, y) != ' ' && Char(x, y) != 0;
    }
    EXPECT_EQ(visible, c.visible);
    EXPECT_TRUE(MenuUntouched());
  }
}

// The converter and DrawAnsiCells read a picture alike: wherever the dialect can show it,
// the viewer's interpreter draws the converted picture into the cells DrawAnsiCells draws
// (a blank in its background, since the page starts out blank in black). Over the sample
// pictures, cases that touch each rule, and random pictures of sequences and text.
TEST_F(ConvertedPicture, ShowsTheCellsDrawAnsiCellsDraws) {
  std::vector<std::pair<std::string, std::string>> pictures;
  for (const char* file : {"bs-alove.ans", "cl!-al02.ans", "n-silove.ans"}) {
    pictures.push_back(
        {file, testing_support::ReadFile(std::string(VELTRIX_TEST_DATA_DIR "/pictures/") + file)});
    // An empty picture would leave nothing to compare and could pass unnoticed.
    ASSERT_FALSE(pictures.back().second.empty()) << file;
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"colours", E("1;31mA") + E("0;44mB") + E("7mC") + E("8mD") + E("38;5;200mE") +
                      E("48;2;0;170;0mF") + E("1;22;39;49mG")},
      {"moves", E("3;5HA") + E("2AB") + E("9DC") + E("99CD") + E("fE") + E("B\tF")},
      {"wraps", kFullRow + "x" + kFullRow + "\r\n" + kFullRow + E("3C") + "y"},
      {"erase", "abcdefgh\r\nijklmnop" + E("3D") + E("1;41mK") + E("5D") + E("1K") + E("A") +
                    E("2K") + "\r\nq" + E("0J")},
      {"erase above", "a\r\nb\r\nc" + E("A") + E("1J") + "d"},
      {"clear and home", "abc" + E("35m") + "\r\nde" + E("2J") + "f"},
      {"saved position", "ab" + E("s") + "\r\n\r\ncd" + E("u") + "e" + E("u") + "f"},
      {"a line end of LF alone", "ab\ncd\n\nef"},
  };
  pictures.insert(pictures.end(), cases.begin(), cases.end());
  // Whole fragments rather than single bytes, so that sequences with parameters, broken sequences
  // and full rows all turn up often.
  const std::vector<std::string> pieces = {
      "\x1B[", ";",     "0",     "1",  "2",  "3",  "5", "7",    "9",     "31", "42",
      "22",    "38;5;", "48;2;", "A",  "B",  "C",  "D", "H",    "J",     "K",  "m",
      "s",     "u",     "f",     "\r", "\n", "\t", "x", "\xDB", kFullRow};
  std::mt19937 random(18);
  for (int round = 0; round < 400; ++round) {
    std::string input;
    for (size_t length = random() % 80; length > 0; --length) {
      input += pieces[random() % pieces.size()];
    }
    pictures.push_back({"random " + std::to_string(round), input});
  }

  for (const auto& [name, input] : pictures) {
    const ansi_convert::AnsiCells cells = ansi_convert::DrawAnsiCells(input);
    // A picture the dialect cannot hold, such as one of 383 rows, would differ by rule and not by
    // mistake.
    if (!ansi_convert::FitsTheDialect(cells)) continue;
    // A random picture appears nowhere in the source, so its bytes are printed with the failure;
    // for the others the name is enough.
    SCOPED_TRACE(name.starts_with("random") ? name + ": " + ::testing::PrintToString(input) : name);
    screen_.FillRect(0, kOrigin, 79, 399, 0, 0);
    Render(input);
    int differing = 0;
    for (int y = 0; y < cells.height; ++y) {
      for (int x = 0; x < cells.width; ++x) {
        const uint8_t* want = &cells.cells[2 * (static_cast<size_t>(y) * cells.width + x)];
        const uint8_t shown = Char(x, y) == 0 ? ' ' : Char(x, y);
        // The high four bits are the background. For a blank they alone are compared, as the text
        // colour of a blank is invisible: 0x41 and 0x47 both pass as red. For a control glyph the
        // attribute alone is compared.
        const uint8_t attribute = Attribute(x, y);
        // A control glyph is drawn as its symbol in the cells and as a substitute in the
        // dialect.
        const bool same = want[0] == ' '   ? shown == ' ' && (attribute >> 4) == (want[1] >> 4)
                          : want[0] < 0x20 ? attribute == want[1]
                                           : shown == want[0] && attribute == want[1];
        // The counter goes up just for cells that differ, and three reports per picture keep one
        // early slip from flooding the log.
        if (!same && ++differing <= 3) {
          ADD_FAILURE() << "column " << x << " row " << y << ": shown '" << shown << "' in "
                        << int{attribute} << ", drawn '" << want[0] << "' in " << int{want[1]};
        }
      }
    }
  }
}

// The substitutes for control glyphs are the nearest printable glyphs of the VGA font.
TEST(ConvertAnsi, ControlGlyphsBecomeTheNearestPrintableGlyphs) {
  if (!std::filesystem::exists(std::string(textmode::kDefaultFontPath))) {
    GTEST_SKIP() << textmode::kDefaultFontPath << " is not installed (console-data)";
  }
  textmode::Font font;
  std::string err;
  ASSERT_TRUE(textmode::LoadDefaultFont(&font, &err)) << err;
  // Counts the pixels in which two glyphs differ: rows 0x18 and 0x3C give 0x24 under exclusive or,
  // which is 2 pixels.
  const auto distance = [&](int a, int b) {
    int bits = 0;
    for (int y = 0; y < font.height; ++y) {
      bits += __builtin_popcount(font.Glyph(static_cast<uint8_t>(a))[y] ^
                                 font.Glyph(static_cast<uint8_t>(b))[y]);
    }
    return bits;
  };
  for (int ch = 0; ch < 0x20; ++ch) {
    // Tab, LF and CR move the cursor, and 0x1A ends the picture.
    if (ch == 0x09 || ch == 0x0A || ch == 0x0D || ch == 0x1A) continue;  // not glyphs
    SCOPED_TRACE(ch);
    // A lone ESC is drawn as a glyph when no "[" follows.
    const std::string input = std::string(1, static_cast<char>(ch)) + "x";
    const std::string out = ConvertAnsi(input).output;
    // One substitute and the "x": a control byte must keep exactly one cell, or the rest of its
    // row would shift.
    ASSERT_EQ(out.size(), 2u);
    const int chosen = static_cast<uint8_t>(out[0]);
    ASSERT_GE(chosen, 0x20);
    int best = 0x20;
    for (int k = 0x20; k < 0x100; ++k) {
      // The strict comparison keeps the lowest code on a tie, so the converter's choice must
      // follow the same rule to match.
      if (distance(ch, k) < distance(ch, best)) best = k;
    }
    EXPECT_EQ(chosen, best);
  }
}

}  // namespace
