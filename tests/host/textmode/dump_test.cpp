/*
 * Checks the text FormatDump makes of a frame, mostly by building the whole expected string and
 * comparing it exactly. SampleFrame fills a frame with telling values, and ExpectedDump writes the
 * matching sections in their order: text, attr, palette, then a tail for blink, cursor and time.
 * The table test applies one change to a fresh sample for each case, so a case states only its
 * tail and whether the palette is blanked. The 50-row test builds its own frame and cuts the dump
 * apart at the section headings instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

#include "host/textmode/textmode.h"

namespace textmode {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Light grey blanks, some text on row 0, a coloured cell at the bottom right.
machine::Frame SampleFrame() {
  machine::Frame frame;
  // 2000 cells are 80 columns by 25 rows, two bytes each: the character at the even offset, its
  // attribute at the odd one.
  for (size_t i = 0; i < 2000; ++i) {
    frame.cells[2 * i] = 0x20;
    frame.cells[2 * i + 1] = 0x07;
  }
  // Bytes outside plain ASCII, whose glyphs ExpectedDump spells out: 0x00 becomes a space, 0x7F
  // U+2302, 0xFF U+00A0.
  const uint8_t row0[] = {'H', 'i', 0x00, 0x01, 0xDB, 0xC4, 0x7F, 0xFF};
  for (size_t x = 0; x < 8; ++x) {
    frame.cells[2 * x] = row0[x];
    // The high digit counts the columns, 0A, 1A up to 7A, so an attribute dumped at the wrong
    // place shows.
    frame.cells[2 * x + 1] = static_cast<uint8_t>(0x10 * x + 0x0A);
  }
  frame.cells[3998] = 'z';  // the last cell
  frame.cells[3999] = 0xCF;
  for (int i = 0; i < 16; ++i) {
    // The three components differ in nearly every entry, so swapped channels show: entry 3 is
    // dumped as "3 3 6 60", unscaled.
    frame.colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i),
                        static_cast<uint8_t>(63 - i)};
  }
  frame.blink_enabled = false;
  frame.cursor_x = 12;
  frame.cursor_y = 3;
  // Just under 1235 ms: the dump must cut down to 1234, not round.
  frame.time_ns = 1'234'999'999;
  return frame;
}

// A blanked screen keeps its 16 palette lines but with zeros; text and attributes are expected
// unchanged.
std::string Palette(bool blanked) {
  std::string out = "palette\n";
  for (int i = 0; i < 16; ++i) {
    out += blanked ? std::to_string(i) + " 0 0 0\n"
                   : std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(2 * i) +
                         " " + std::to_string(63 - i) + "\n";
  }
  return out;
}

// Rows keep their trailing blanks: row 0 is 8 sample cells and 72 blanks, the last row 79 blanks
// and the z.
std::string ExpectedDump(bool blanked, const std::string& tail) {
  const std::string blank_row(80, ' ');
  return "text\n"
         "Hi \u263A\u2588\u2500\u2302\u00A0" +
         std::string(72, ' ') + "\n" + Repeat(blank_row + "\n", 23) + std::string(79, ' ') +
         "z\n"
         "attr\n"
         "0A1A2A3A4A5A6A7A" +
         Repeat("07", 72) + "\n" + Repeat(Repeat("07", 80) + "\n", 23) + Repeat("07", 79) + "CF\n" +
         Palette(blanked) + tail;
}

TEST(FormatDump, SampleFrame) {
  EXPECT_EQ(FormatDump(SampleFrame()), ExpectedDump(false, "blink off\ncursor 12 3\ntime 1234\n"));
}

TEST(FormatDump, ShowsWhatTheUserSeesAndStaysStableOverBlinkPhases) {
  struct Case {
    const char* name;
    // Changes the sample in place before it is dumped. Blink phases must leave the dump alone,
    // while a cursor with no visible line or off the screen must read "hidden".
    std::function<void(machine::Frame&)> change;
    bool blanked;
    const char* tail;
  } cases[] = {
      {"blink on", [](machine::Frame& f) { f.blink_enabled = true; }, false,
       "blink on\ncursor 12 3\ntime 1234\n"},
      {"character blink phase off",
       [](machine::Frame& f) { f.blink_enabled = true, f.blink_visible = false; }, false,
       "blink on\ncursor 12 3\ntime 1234\n"},
      {"cursor blink phase off", [](machine::Frame& f) { f.cursor_visible_phase = false; }, false,
       "blink off\ncursor 12 3\ntime 1234\n"},
      {"cursor disabled", [](machine::Frame& f) { f.cursor_enabled = false; }, false,
       "blink off\ncursor hidden\ntime 1234\n"},
      {"cursor start after end", [](machine::Frame& f) { f.cursor_start = 15, f.cursor_end = 2; },
       false, "blink off\ncursor hidden\ntime 1234\n"},
      {"cursor start below the cell", [](machine::Frame& f) { f.cursor_start = f.cursor_end = 16; },
       false, "blink off\ncursor hidden\ntime 1234\n"},
      {"cursor off the screen", [](machine::Frame& f) { f.cursor_y = 25; }, false,
       "blink off\ncursor hidden\ntime 1234\n"},
      {"cursor in the last cell", [](machine::Frame& f) { f.cursor_x = 79, f.cursor_y = 24; },
       false, "blink off\ncursor 79 24\ntime 1234\n"},
      {"blanked", [](machine::Frame& f) { f.blanked = true; }, true,
       "blink off\ncursor 12 3\ntime 1234\n"},
      {"time zero", [](machine::Frame& f) { f.time_ns = 999'999; }, false,
       "blink off\ncursor 12 3\ntime 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Frame frame = SampleFrame();
    c.change(frame);
    EXPECT_EQ(FormatDump(frame), ExpectedDump(c.blanked, c.tail));
  }
}

// A screen of 50 rows dumps 50 lines of text and of attributes; a cursor is shown on any
// of them, within the 8 lines of its cell.
TEST(FormatDump, FiftyRowsOfEightLineCells) {
  machine::Frame frame;
  frame.rows = 50;
  frame.cell_lines = 8;
  frame.blink_enabled = false;
  // Row 49, column 79 is cell 3999, so its bytes are 7998 and 7999. The other cells keep their
  // initial zeros, dumped as blanks with attribute 00.
  frame.cells[2 * (49 * 80 + 79)] = 'z';
  frame.cells[2 * (49 * 80 + 79) + 1] = 0x1E;
  // The first element names std::tuple so that the list's type can be deduced. Cell lines run from
  // 0 to 7 and rows from 0 to 49, so start 8 and row 50 are each the first value out of range.
  for (const auto& [y, start, cursor] :
       {std::tuple{49, 6, "cursor 5 49"}, {49, 8, "cursor hidden"}, {50, 6, "cursor hidden"}}) {
    SCOPED_TRACE(cursor);
    frame.cursor_x = 5;
    frame.cursor_y = y;
    frame.cursor_start = static_cast<uint8_t>(start);
    frame.cursor_end = 7;
    const std::string dump = FormatDump(frame);
    const size_t text = dump.find("text\n"), attr = dump.find("attr\n"),
                 palette = dump.find("palette\n");
    ASSERT_EQ(text, 0u);
    // 5 is the length of "text\n", and of "attr\n" below.
    const std::string rows = dump.substr(5, attr - 5);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 50);
    EXPECT_EQ(rows.substr(rows.size() - 3), " z\n");
    EXPECT_EQ(dump.substr(attr + 5, palette - attr - 5),
              Repeat(Repeat("00", 80) + "\n", 49) + Repeat("00", 79) + "1E\n");
    // The newlines on both sides make the cursor text match a whole line.
    EXPECT_NE(dump.find(std::string("\n") + cursor + "\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace textmode
