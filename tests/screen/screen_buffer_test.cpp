// The page on the emulated PC's heap: set-up, positioning, character output and FillRect.
#include "screen/screen_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pc/machine/machine.h"

namespace {

// The page lives on the emulated heap, so the machine and its binding are declared before the
// screen. The destructor calls Done, so a test that gives up the page must run Init again before
// it ends.
class ScreenBufferTest : public ::testing::Test {
 protected:
  ScreenBufferTest() { screen_.Init(80, 175); }
  ~ScreenBufferTest() override { screen_.Done(); }

  uint8_t Char(int x, int y) const { return screen_.Page[2 * (y * screen_.Columns + x)]; }
  uint8_t Attr(int x, int y) const { return screen_.Page[2 * (y * screen_.Columns + x) + 1]; }
  // Copies the whole page, so a test can compare before and after and notice a stray write
  // anywhere.
  std::vector<uint8_t> PageBytes() const {
    return {screen_.Page, screen_.Page + screen_.Columns * screen_.Rows * 2};
  }
  void Put(const std::string& bytes) {
    // The cast matters where char is signed: 0xFF must arrive as 255, not as a negative value.
    for (char ch : bytes) screen_.PutChar(static_cast<uint8_t>(ch));
  }

  machine::Machine m_;
  machine::Machine::Binding bind_{m_};
  ScreenBuffer screen_;
};

TEST_F(ScreenBufferTest, InitGivesAClearedPageWithFiftyExtraRows) {
  EXPECT_EQ(screen_.Columns, 80);
  EXPECT_EQ(screen_.Rows, 225);
  // 80 columns * (175 + 50) rows * 2 bytes per cell = 36000.
  EXPECT_EQ(m_.Probe().HeapInUse(), 36000u);
  EXPECT_EQ(PageBytes(), std::vector<uint8_t>(36000, 0));
  EXPECT_EQ(screen_.GetX(), 0);
  EXPECT_EQ(screen_.GetY(), 0);
  EXPECT_EQ(screen_.Attribute, 0x07);
  EXPECT_EQ(screen_.ScreenTop, 0);
  EXPECT_EQ(screen_.ScreenLeft, 0);
  EXPECT_EQ(screen_.MaxRow, 0);
}

TEST_F(ScreenBufferTest, HeapFormsAndReallocationReturnEveryByte) {
  // AllocatePage takes the rows as given, without the 50 extra that Init adds: 40 * 10 * 2 = 800
  // bytes.
  screen_.AllocatePage(40, 10);
  EXPECT_EQ(m_.Probe().HeapInUse(), 800u);  // the old page went back first
  screen_.Done();
  EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
  screen_.Init(80, 175);

  ScreenBuffer* heap_screen = NewScreenBuffer(80, 175);
  EXPECT_EQ(heap_screen->Rows, 225);
  // The fixture's page is still allocated, hence two pages, and the ScreenBuffer object itself
  // also comes from the emulated heap.
  EXPECT_EQ(m_.Probe().HeapInUse(), 2 * 36000u + sizeof(ScreenBuffer));
  DisposeScreenBuffer(heap_screen);
  EXPECT_EQ(m_.Probe().HeapInUse(), 36000u);
}

TEST_F(ScreenBufferTest, AFailedPageAllocationIsRunError203) {
  screen_.Done();
  // Makes the next allocation fail. 203 is Turbo Pascal's run-time error for heap overflow, and it
  // arrives here as a ProgramExit exception carrying that code.
  m_.Probe().FailAllocationAt(1);
  try {
    screen_.Init(80, 175);
    FAIL() << "no run-time error";
  } catch (const machine::ProgramExit& exit) {
    EXPECT_EQ(exit.exit_code, 203);
  }
  // Done returned the old page and the failed Init supplied no new one, so the pointer is cleared
  // before Init gives the destructor a page to return.
  screen_.Page = nullptr;
  screen_.Init(80, 175);
}

// A move is taken whole or not at all: (80, 0) leaves the cursor at (3, 4), with neither the
// column clamped to 79 nor the row changed alone. Valid positions are 0 to 79 and 0 to 224.
TEST_F(ScreenBufferTest, GotoXYMovesOnlyInsideThePage) {
  struct Case {
    int x, y;
    bool moves;
  };
  const Case cases[] = {{-1, 0, false},       {80, 0, false},  {0, 225, false},
                        {0, -1, false},       {79, 224, true}, {0, 0, true},
                        {79, 0, true},        {0, 224, true},  {INT32_MIN, 5, false},
                        {5, INT32_MAX, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    screen_.GotoXY(3, 4);
    screen_.GotoXY(c.x, c.y);
    EXPECT_EQ(screen_.GetX(), c.moves ? c.x : 3);
    EXPECT_EQ(screen_.GetY(), c.moves ? c.y : 4);
  }
}

TEST_F(ScreenBufferTest, ColoursChangeOnlyTheirOwnNibble) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    // Steps of 17 give 0x00, 0x11 and so on to 0xFF: all 16 colours, with the upper nibble set
    // too, so a setter that failed to mask it would spoil the other colour.
    for (int colour = 0; colour < 256; colour += 17) {
      screen_.Attribute = static_cast<uint8_t>(attribute);
      screen_.SetForeground(static_cast<uint8_t>(colour));
      ASSERT_EQ(screen_.Attribute, (attribute & 0xF0) | (colour & 0x0F));
      screen_.Attribute = static_cast<uint8_t>(attribute);
      screen_.SetBackground(static_cast<uint8_t>(colour));
      ASSERT_EQ(screen_.Attribute, ((colour & 0x0F) << 4) | (attribute & 0x0F));
    }
  }
  screen_.Attribute = 0x0F;
  // Background 8 sets the attribute's top bit, so backgrounds are not limited to 0 to 7.
  screen_.SetBackground(8);
  EXPECT_EQ(screen_.Attribute, 0x8F);
}

TEST_F(ScreenBufferTest, ClearResetsContentsPositionAndColoursButNotMaxRow) {
  Put("hello\r\n\n\n");
  screen_.SetBackground(4);
  screen_.ScreenTop = -25;
  screen_.ScreenLeft = 3;
  // MaxRow outlives Clear, so code that starts a new picture and needs a fresh count must reset it
  // itself.
  screen_.MaxRow = 99;
  screen_.Clear();
  EXPECT_EQ(PageBytes(), std::vector<uint8_t>(36000, 0));
  EXPECT_EQ(screen_.Attribute, 0x07);
  EXPECT_EQ(screen_.GetX(), 0);
  EXPECT_EQ(screen_.GetY(), 0);
  EXPECT_EQ(screen_.ScreenTop, 0);
  EXPECT_EQ(screen_.ScreenLeft, 0);
  EXPECT_EQ(screen_.MaxRow, 99);
}

// Wrapping is delayed: a glyph in column 79 leaves the cursor at column 80, and only the next
// glyph moves to a new row. So 100 glyphs fill row 0, put 20 on row 1 and end at (20, 1).
TEST_F(ScreenBufferTest, PutCharWrapsDropsAndCountsRows) {
  struct Cell {
    int x, y;
    uint8_t ch;
  };
  struct Case {
    const char* name;
    int start_x, start_y;  // via GotoXY, or (80, y) by writing into column 79
    std::string bytes;
    int end_x, end_y, max_row;
    // A character of 0 means the cell must still be blank, as at (20, 1) just after the 100-glyph
    // line.
    std::vector<Cell> cells;  // cells that must hold these characters
  };
  const Case cases[] = {
      {"glyph in the last column stands past it", 79, 0, "a", 80, 0, 0, {{79, 0, 'a'}}},
      {"next glyph wraps to the next row", 79, 0, "ab", 1, 1, 1, {{79, 0, 'a'}, {0, 1, 'b'}}},
      {"CR LF starts the next row", 5, 3, "x\r\ny", 1, 4, 4, {{5, 3, 'x'}, {0, 4, 'y'}}},
      {"lone LF goes straight down", 5, 3, "x\ny", 7, 4, 4, {{5, 3, 'x'}, {6, 4, 'y'}}},
      {"lone CR returns on the same row", 5, 3, "xy\rz", 1, 3, 3, {{0, 3, 'z'}, {6, 3, 'y'}}},
      {"a 100-glyph line continues",
       0,
       0,
       std::string(100, 'q'),
       20,
       1,
       1,
       {{79, 0, 'q'}, {19, 1, 'q'}, {20, 1, 0}}},
      {"glyph past the last cell is dropped", 79, 224, "ab", 80, 224, 224, {{79, 224, 'a'}}},
      {"CR LF below the page, glyphs stay dropped",
       79,
       224,
       "a\r\nbc",
       0,
       225,
       225,
       {{79, 224, 'a'}, {0, 0, 0}}},
      {"LF on the last row raises cursor and MaxRow", 0, 224, "\n\n\n", 0, 227, 227, {}},
      {"control bytes do nothing", 10, 10, "\t\b\x1A\x1B\x07\x00", 10, 10, 10, {{10, 10, 0}}},
      {"every byte from 0x20 up is a glyph",
       0,
       0,
       " \x7F\x80\xFF",
       4,
       0,
       0,
       {{0, 0, 0x20}, {1, 0, 0x7F}, {2, 0, 0x80}, {3, 0, 0xFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.Clear();
    // Needed besides Clear, which keeps MaxRow; the highest row of an earlier case would otherwise
    // carry over.
    screen_.MaxRow = 0;
    screen_.GotoXY(c.start_x, c.start_y);
    Put(c.bytes);
    EXPECT_EQ(screen_.GetX(), c.end_x);
    EXPECT_EQ(screen_.GetY(), c.end_y);
    EXPECT_EQ(screen_.MaxRow, c.max_row);
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(Char(cell.x, cell.y), cell.ch) << "at " << cell.x << "," << cell.y;
      // Cells never written have attribute 0 after Clear, so the default 0x07 is expected only
      // where a glyph went.
      if (cell.ch != 0) {
        EXPECT_EQ(Attr(cell.x, cell.y), 0x07);
      }
    }
  }
}

TEST_F(ScreenBufferTest, DroppedGlyphsChangeNothingAtAll) {
  screen_.GotoXY(79, 224);
  screen_.PutChar('a');  // cursor now at (80, 224)
  // Set below the cursor row on purpose: any update of MaxRow would lift it to 224 and show.
  screen_.MaxRow = 7;
  const std::vector<uint8_t> before = PageBytes();
  screen_.PutChar('b');
  EXPECT_EQ(PageBytes(), before);
  EXPECT_EQ(screen_.GetX(), 80);
  EXPECT_EQ(screen_.GetY(), 224);
  EXPECT_EQ(screen_.MaxRow, 7);  // not raised by a dropped glyph

  // A line feed still moves the cursor when glyphs are dropped, and it raises MaxRow, which is why
  // the 7 is set again.
  screen_.PutChar('\n');  // now below the page
  screen_.MaxRow = 7;
  screen_.PutChar('c');
  EXPECT_EQ(PageBytes(), before);
  EXPECT_EQ(screen_.GetY(), 225);
  EXPECT_EQ(screen_.MaxRow, 7);
}

// Tab, backspace and escape are included: PutChar gives them no meaning, so the cursor neither
// jumps nor steps back.
TEST_F(ScreenBufferTest, EveryOtherControlByteLeavesPageAndCursorAlone) {
  screen_.GotoXY(40, 12);
  const std::vector<uint8_t> before = PageBytes();
  for (int ch = 0; ch < 0x20; ++ch) {
    if (ch == 0x0D || ch == 0x0A) continue;
    screen_.PutChar(static_cast<uint8_t>(ch));
    ASSERT_EQ(screen_.GetX(), 40) << ch;
    ASSERT_EQ(screen_.GetY(), 12) << ch;
  }
  EXPECT_EQ(PageBytes(), before);
  EXPECT_EQ(screen_.MaxRow, 12);  // raised to the cursor row, as after every byte
}

// Feeds random text to PutChars on one screen and byte by byte to PutChar on another, then
// compares cursor, MaxRow and page. The pages are not cleared between rounds, so later rounds
// write over old contents.
TEST_F(ScreenBufferTest, PutCharsIsPutCharForEveryByte) {
  ScreenBuffer reference;
  reference.Init(80, 175);
  // A fixed seed makes a failing round repeatable. The low 8 bits are dropped because in a
  // generator modulo 2^32 they repeat after short periods.
  uint32_t state = 99;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  // The explicit length of 10 keeps the embedded zero byte, which would otherwise end the string.
  // The line feed is listed twice to come up more often.
  const std::string alphabet("\r\n\n\t\x1A\x00 ab\xFF", 10);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(next() % 300, '\0');
    for (char& ch : bytes) ch = alphabet[next() % alphabet.size()];
    // Start anywhere, past the last column and below the page included.
    const int x = static_cast<int>(next() % 81);
    const int y = static_cast<int>(next() % 230);
    for (ScreenBuffer* s : {&screen_, &reference}) {
      // The fields are set directly because GotoXY would refuse column 80 and rows from 225 on.
      s->CursorX = x;
      s->CursorY = y;
      s->MaxRow = static_cast<int32_t>(next() % 2 ? 0 : 300);
      s->Attribute = static_cast<uint8_t>(round);
    }
    // The loop draws a separate random MaxRow for each screen, so they are made equal here before
    // the comparison. The values 0 and 300 lie below and above most cursor rows, testing both
    // raising and keeping it.
    reference.MaxRow = screen_.MaxRow;
    screen_.PutChars(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (char ch : bytes) reference.PutChar(static_cast<uint8_t>(ch));
    ASSERT_EQ(screen_.CursorX, reference.CursorX) << round;
    ASSERT_EQ(screen_.CursorY, reference.CursorY) << round;
    ASSERT_EQ(screen_.MaxRow, reference.MaxRow) << round;
    ASSERT_EQ(std::memcmp(screen_.Page, reference.Page, 36000), 0) << round;
  }
  // The destructor of the fixture returns only its own page, so this second one is given back
  // here.
  reference.Done();
}

TEST_F(ScreenBufferTest, WriteStringAndWriteLine) {
  screen_.GotoXY(3, 2);
  screen_.SetForeground(14);
  screen_.WriteString(PString("ab"));
  // The two strings join up: "ab" takes columns 3 and 4, "cd" columns 5 and 6, and then the cursor
  // goes to the start of row 3.
  screen_.WriteLine(PString32("cd"));
  EXPECT_EQ(Char(3, 2), 'a');
  EXPECT_EQ(Char(6, 2), 'd');
  EXPECT_EQ(Attr(6, 2), 0x0E);
  EXPECT_EQ(screen_.GetX(), 0);
  EXPECT_EQ(screen_.GetY(), 3);

  const std::vector<uint8_t> before = PageBytes();
  screen_.GotoXY(7, 9);
  // An empty line writes no cell but still moves the cursor to the start of the next row.
  screen_.WriteLine(PString());
  EXPECT_EQ(PageBytes(), before);
  EXPECT_EQ(screen_.GetX(), 0);
  EXPECT_EQ(screen_.GetY(), 10);
}

TEST_F(ScreenBufferTest, FillRectBlanksThePictureArea) {
  // The last two arguments are foreground and background: 15 and 8 give 0x8F. The fill leaves that
  // attribute set and the cursor just past its last blank, at (80, 199), so callers must set both
  // again before writing.
  screen_.FillRect(0, 25, 79, 199, 15, 8);
  for (int y = 0; y < 225; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool inside = y >= 25 && y <= 199;
      ASSERT_EQ(Char(x, y), inside ? 0x20 : 0) << x << "," << y;
      ASSERT_EQ(Attr(x, y), inside ? 0x8F : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(screen_.Attribute, 0x8F);
  EXPECT_EQ(screen_.GetX(), 80);
  EXPECT_EQ(screen_.GetY(), 199);
}

// FillRect goes row by row: GotoXY to x1, then x2 - x1 + 1 blanks through PutChar. From 70 to 89
// that is 20 blanks, 10 on row 0 and 10 wrapped onto row 1, ending at (10, 1).
TEST_F(ScreenBufferTest, FillRectIsClippedOnlyByGotoXYAndPutChar) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    // For rows 223 to 230, two rows give 160 blanks and leave the cursor at (80, 224). The later
    // GotoXY calls are refused, so the remaining blanks are dropped there.
    int end_x, end_y;
    int blanks;  // cells that became blanks
  };
  const Case cases[] = {
      {"x1 > x2 writes nothing, cursor at (x1, y2)", 10, 3, 5, 6, 10, 6, 0},
      {"y1 > y2 writes nothing", 0, 6, 79, 3, 7, 7, 0},
      {"blanks beyond the right edge wrap", 70, 0, 89, 0, 10, 1, 20},
      // GotoXY(-5, r) is refused: each row's 10 blanks go where the cursor stands.
      {"refused rows write at the cursor", -5, 0, 4, 1, 27, 7, 20},
      {"rows below the page are dropped", 0, 223, 79, 230, 80, 224, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.Clear();
    // A known start for refused moves: two rows of 10 blanks written from (7, 7) end at (27, 7).
    screen_.GotoXY(7, 7);
    screen_.FillRect(c.x1, c.y1, c.x2, c.y2, 2, 1);
    EXPECT_EQ(screen_.Attribute, 0x12);
    EXPECT_EQ(screen_.GetX(), c.end_x);
    EXPECT_EQ(screen_.GetY(), c.end_y);
    int blanks = 0;
    for (int y = 0; y < 225; ++y) {
      // Cleared cells hold 0 in both bytes, so a match on blank and 0x12 counts only cells this
      // fill wrote, each once even if written twice.
      for (int x = 0; x < 80; ++x) blanks += (Char(x, y) == 0x20 && Attr(x, y) == 0x12);
    }
    EXPECT_EQ(blanks, c.blanks);
  }
}

}  // namespace
