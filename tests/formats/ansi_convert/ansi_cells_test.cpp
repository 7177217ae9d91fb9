// DrawAnsiCells case by case: where a standard ANSI picture's cells land and in which
// attributes, and whether the viewer's dialect could show it instead.
#include "formats/ansi_convert/ansi_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sauce_bytes.h"

namespace {

using ansi_convert::DrawAnsiCells;

// Puts ESC [ before the body: E("3;5H") is the sequence that moves the cursor to row 3, column 5.
std::string E(const std::string& body) { return "\x1B[" + body; }

// The leading 0x1A ends the picture's text, so the record behind it is not drawn. Flag bit 0 is
// the iCE flag that turns blink into bright backgrounds.
std::string Sauce(uint16_t width, uint8_t flags) {
  return "\x1A" + testing_support::SauceRecordBytes({.width = width, .flags = flags});
}

// Column and row count from 0, unlike the positions in the escape sequences. The attribute holds
// the background in its high four bits and the foreground in the low four: 0x17 is light grey on
// blue.
struct Cell {
  int x, y;
  uint8_t ch, attr;
};

TEST(DrawAnsiCells, TableOfCases) {
  const std::string blink_dropped = "blinking dropped: the text stays steady";
  struct Case {
    const char* name;
    std::string input;
    int width, height;
    // Only the cells worth checking; the others in the picture are not compared.
    std::vector<Cell> cells;
    // False in the rows with a bright background, more than 200 rows, text past column 80 or a
    // line wrapped at 40.
    bool fits;
    std::vector<std::string> warnings;
  };
  // Attributes use the PC colour order, not the ANSI one: 41 is red, PC colour 4, and blink under
  // iCE adds 8, giving 0xC7. Bold red on black is 0x0C, and reverse swaps the halves to 0xC0. In
  // the full-line case the 80th x already wraps to row 1, so CR LF moves on to row 2 and row 1
  // stays blank. In the last case the line feeds cannot go below row 65534, so q replaces the
  // first x there.
  const Case cases[] = {
      {"plain text fits the dialect", "AB", 80, 1, {{1, 0, 'B', 0x07}}, true, {}},
      {"a full line leaves a blank row",
       std::string(80, 'x') + "\r\ny",
       80,
       3,
       {{79, 0, 'x', 0x07}, {0, 1, ' ', 0x07}, {0, 2, 'y', 0x07}},
       true,
       {}},
      {"the SAUCE width: a line of 100 on one row",
       std::string(100, 'w') + Sauce(160, 0),
       160,
       1,
       {{99, 0, 'w', 0x07}},
       false,
       {}},
      {"the SAUCE width, but no line reaches column 80",
       "short" + Sauce(160, 0),
       160,
       1,
       {{4, 0, 't', 0x07}},
       true,
       {}},
      {"40 columns wide: lines wrap at 40",
       std::string(40, 'n') + "z" + Sauce(40, 0),
       40,
       2,
       {{0, 1, 'z', 0x07}},
       false,
       {}},
      {"blink with the iCE flag is a bright background",
       E("5;41m") + "I" + Sauce(80, 1),
       80,
       1,
       {{0, 0, 'I', 0xC7}},
       false,
       {}},
      {"ESC[?33h turns bright backgrounds on, ESC[?33l off",
       E("?33h") + E("5;42m") + "on" + E("?33l") + "off",
       80,
       1,
       {{0, 0, 'o', 0xA7}, {2, 0, 'o', 0x27}},
       false,
       {blink_dropped}},
      {"blink without it is dropped",
       E("5m") + "x",
       80,
       1,
       {{0, 0, 'x', 0x07}},
       true,
       {blink_dropped}},
      {"background colours 100-107 are bright",
       E("104;30m") + "x",
       80,
       1,
       {{0, 0, 'x', 0x90}},
       false,
       {}},
      {"reverse with bold", E("1;31;7m") + "r", 80, 1, {{0, 0, 'r', 0xC0}}, false, {}},
      {"positions are row;column from 1", E("3;5H") + "p", 80, 3, {{4, 2, 'p', 0x07}}, true, {}},
      {"K blanks the row in the background colour",
       E("44m") + "ab\r" + E("K"),
       80,
       1,
       {{0, 0, ' ', 0x17}, {79, 0, ' ', 0x17}},
       true,
       {}},
      {"ESC[2J empties the picture and homes the cursor",
       "abc" + E("2J") + "d",
       80,
       1,
       {{0, 0, 'd', 0x07}, {1, 0, ' ', 0x07}},
       true,
       {}},
      {"control characters stay glyphs",
       "\x01\x7F",
       80,
       1,
       {{0, 0, 0x01, 0x07}, {1, 0, 0x7F, 0x07}},
       true,
       {}},
      {"as many rows as the viewer's page",
       std::string(199, '\n') + "z",
       80,
       200,
       {{0, 199, 'z', 0x07}},
       true,
       {}},
      {"more rows than the viewer's page",
       std::string(200, '\n') + "z",
       80,
       201,
       {{0, 200, 'z', 0x07}},
       false,
       {}},
      {"the end-of-file mark ends the text",
       "a\x1A"
       "b",
       80,
       1,
       {{0, 0, 'a', 0x07}},
       true,
       {"bytes after the end-of-file mark (0x1A) dropped"}},
      {"an empty picture", "", 80, 0, {}, true, {}},
      {"nothing below the last row an XBin holds",
       E("65535;1H") + std::string(80, 'x') + E("s") + E("u") + "z\r\n\nq",
       80,
       65535,
       {{0, 65534, 'q', 0x07}, {1, 65534, 'x', 0x07}},
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ansi_convert::AnsiCells picture = DrawAnsiCells(c.input);
    EXPECT_EQ(picture.width, c.width);
    // Height and size are asserted, not just expected, because the loop below indexes the cells by
    // them.
    ASSERT_EQ(picture.height, c.height);
    ASSERT_EQ(picture.cells.size(), 2 * static_cast<size_t>(c.width) * c.height);
    for (const Cell& cell : c.cells) {
      // Two bytes per cell, character then attribute, row by row: cell 0, 2 at width 80 starts at
      // byte 320.
      const size_t at = 2 * (static_cast<size_t>(cell.y) * c.width + cell.x);
      EXPECT_EQ(picture.cells[at], cell.ch) << "cell " << cell.x << ", " << cell.y;
      EXPECT_EQ(picture.cells[at + 1], cell.attr) << "cell " << cell.x << ", " << cell.y;
    }
    EXPECT_EQ(ansi_convert::FitsTheDialect(picture), c.fits);
    EXPECT_EQ(picture.warnings, c.warnings);
  }
}

// Erasing blanks whole spans at once: every cell of the span in the colours then selected,
// 24-bit ones too, cells outside it kept, the columns drawn counted, and a row beyond the
// canvas's bound left out whole.
TEST(DrawAnsiCells, ErasedSpansTakeTheSelectedColours) {
  // The six letters leave the cursor at column 6, ESC[3D takes it back to 3, and ESC[1K erases
  // from the row's start through the cursor: columns 0 to 3, leaving e and f.
  const auto picture = DrawAnsiCells("abcdef" + E("48;2;1;2;3m") + E("3D") + E("1K"));
  ASSERT_EQ(picture.height, 1);
  // Two values per cell, foreground then background, with -1 where no 24-bit colour was set.
  ASSERT_EQ(picture.true_colours.size(), 2u * 80);
  for (int x = 0; x < 80; ++x) {
    SCOPED_TRACE(x);
    const bool erased = x <= 3;
    // Columns 6 to 79 were never written and hold spaces as well, but without the 24-bit
    // background that marks an erased cell.
    EXPECT_EQ(picture.cells[2 * x], erased ? ' ' : x < 6 ? "abcdef"[x] : ' ');
    EXPECT_EQ(picture.true_colours[2 * x + 1], erased ? 0x010203 : -1);
    EXPECT_EQ(picture.true_colours[2 * x], -1);
  }
  // A count, not an index: f is in column 5. The erased span ends before it and does not raise the
  // count.
  EXPECT_EQ(picture.furthest_column, 6);

  // ESC[2K clears the whole row, so the count reaches the SAUCE width of 40 although only one
  // letter was typed.
  const auto narrow = DrawAnsiCells("a" + E("44m") + E("2K") + Sauce(40, 0));
  ASSERT_EQ(narrow.height, 1);
  EXPECT_EQ(narrow.furthest_column, 40);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(narrow.cells[2 * x + 1], 0x17) << x;

  // Two rows of 80 allowed: the third is cut, K and J on it store nothing.
  const auto cut = DrawAnsiCells("a\r\n" + E("2;5H") + E("1J") + E("3;9H") + E("K"), 160);
  EXPECT_EQ(cut.height, 2);
  // Row 3 would start at cell 160, the first one past the bound.
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cut.cells[0], ' ');  // ESC[1J blanked the first row through the cursor's row
  EXPECT_EQ(cut.cells.size(), 2u * 160);
}

}  // namespace
