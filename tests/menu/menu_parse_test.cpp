// The .AL parser: where every byte goes, the 32-character fields, the 255-line-end limit,
// padding and the heap blocks it keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "menu/menu_list.h"
#include "menu_test_support.h"
#include "pc/machine/machine.h"

namespace {

using menu_test::MenuTest;
using menu_test::Padded;
using menu_test::Parse;

// Expected captions are given unpadded and padded here, while targets are compared as they are. A
// wrong count leaves this helper before the loop can index past the array, but the calling test
// carries on.
void ExpectEntries(const MenuList& list,
                   const std::vector<std::pair<std::string, std::string>>& expected) {
  ASSERT_EQ(list.Count, static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(list.Entries[i].Caption.View(), Padded(expected[i].first));
    EXPECT_EQ(list.Entries[i].Target.View(), expected[i].second);
  }
}

TEST_F(MenuTest, InitGivesAnEmptyListWithoutSelection) {
  // The fixture's window spans columns 7 to 24 and rows 1 to 23, both ends included, so it is 18
  // cells wide and 23 rows high.
  EXPECT_EQ(list_.WinLeft, 7);
  EXPECT_EQ(list_.WinTop, 1);
  EXPECT_EQ(list_.WinRight, 24);
  EXPECT_EQ(list_.WinBottom, 23);
  EXPECT_EQ(list_.Count, 0);
  EXPECT_EQ(list_.Entries, nullptr);
  // -1 stands only until the first Parse, which sets the selection to 0 even when the data is
  // empty.
  EXPECT_EQ(list_.Selected, -1);
  EXPECT_EQ(list_.FirstVisible, 0);
  EXPECT_TRUE(list_.Changed);
  EXPECT_TRUE(list_.SelectedTarget.Empty());
}

TEST_F(MenuTest, ParseFollowsTheFormatTable) {
  // Both strings fill a 32-character field exactly, so the text that their case appends to each
  // must be dropped.
  const std::string c32(32, 'c');
  const std::string t32(32, 'T');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> entries;  // caption before padding
  };
  // Texts with a zero byte append it as a separate one-character string, because a plain literal
  // would end there. In the case without a quote, the line ends count towards the 32 bytes: 13 + 2
  // + 8 + 2 = 25, so the caption ends with the 7 characters "nor any".
  const std::vector<Case> cases = {
      {"two lines, no final line end",
       "Pictures\"PICS.AL\r\nSong\"ZOVUZO.AMD",
       {{"Pictures", "PICS.AL"}, {"Song", "ZOVUZO.AMD"}}},
      {"final CR LF adds an empty entry",
       "Pictures\"PICS.AL\r\nSong\"ZOVUZO.AMD\r\n",
       {{"Pictures", "PICS.AL"}, {"Song", "ZOVUZO.AMD"}, {"", ""}}},
      {"LF alone ends a line", "A\"X.ANS\nB\"Y.ANS", {{"A", "X.ANS"}, {"B", "Y.ANS"}}},
      {"caption and target keep their first 32", c32 + "cut\"" + t32 + "CUT", {{c32, t32}}},
      {"a second quote belongs to the target", "Cap\"X\"Y.AL", {{"Cap", "X\"Y.AL"}}},
      {"spaces are kept on both sides", "  Cap  \" T.AL \n", {{"  Cap  ", " T.AL "}, {"", ""}}},
      {"a line without a quote runs on into the next caption",
       "Header\r\nCap\"T.AL",
       {{"Header\r\nCap", "T.AL"}}},
      {"an empty line becomes the start of the next caption",
       "A\"X.AL\r\n\r\nB\"Y.AL",
       {{"A", "X.AL"}, {"\r\nB", "Y.AL"}}},
      {"CR, TAB and other control bytes stay in a caption",
       std::string("C\r\t\x01\x1A\x1B", 6) + std::string(1, '\0') + "\"T",
       {{std::string("C\r\t\x01\x1A\x1B", 6) + std::string(1, '\0'), "T"}}},
      {"CR and control bytes are dropped from a target",
       std::string("C\"T\r.\t\x1A") + std::string(1, '\0') + "AL\r\n",
       {{"C", "T.AL"}, {"", ""}}},
      {"upper-half bytes stay in a caption and leave a target",
       "\xB0\xDB\xFF\"T\x80\xC4.A\xFFL",
       {{"\xB0\xDB\xFF", "T.AL"}}},
      {"0x7F and 0x20 are target bytes", "C\"A\x7F B", {{"C", "A\x7F B"}}},
      {"no quote at all: one caption of the first 32 bytes",
       "no quote here\r\nnor here\r\nnor anywhere at all",
       {{std::string("no quote here\r\nnor here\r\nnor anywhere at all").substr(0, 32), ""}}},
      {"a single LF", "\n", {{"\n", ""}}},
      {"a single quote", "\"", {{"", ""}}},
      {"a quote and a line end", "\"\n", {{"", ""}, {"", ""}}},
      {"a caption of exactly the window width",
       std::string(18, 'w') + "\"W",
       {{std::string(18, 'w'), "W"}}},
      {"a caption wider than the window is not padded",
       std::string(25, 'w') + "\"W",
       {{std::string(25, 'w'), "W"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same list is parsed again for each case, so every result must also be free of the
    // entries and selection of the case before.
    Parse(list_, c.text);
    ExpectEntries(list_, c.entries);
    EXPECT_EQ(list_.Selected, 0);
    EXPECT_EQ(list_.FirstVisible, 0);
    EXPECT_TRUE(list_.Changed);
    // Parse itself copies the first entry's target, without a call of HandleKeys. Every case has
    // at least one entry, so index 0 exists.
    EXPECT_EQ(list_.SelectedTarget.View(), c.entries[0].second);
  }
}

TEST_F(MenuTest, EveryByteValueGoesWhereTheTableSays) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const char b = static_cast<char>(value);
    // The quote is left out because it would end the caption at once: the text would give an empty
    // caption, and the second quote would fall into the target.
    if (value != 0x22) {
      // In the caption state every byte but the quote is kept.
      Parse(list_, std::string{b, b, '"', 'T'});
      ExpectEntries(list_, {{std::string{b, b}, "T"}});
    }
    // In the target state: LF ends the entry, 0x20-0x7F are kept, the rest is dropped.
    Parse(list_, std::string{'C', '"', 'T', b, 'U'});
    if (value == 0x0A) {
      // The U opens a second entry as its caption, and with no quote after it that entry's target
      // stays empty.
      ExpectEntries(list_, {{"C", "T"}, {"U", ""}});
    } else if (value >= 0x20 && value <= 0x7F) {
      // The quote, 0x22, is in this range too: once in the target it is an ordinary byte.
      ExpectEntries(list_, {{"C", std::string{'T', b, 'U'}}});
    } else {
      ExpectEntries(list_, {{"C", "TU"}});
    }
  }
}

TEST_F(MenuTest, ReadingStopsAtThe255thLineEnd) {
  struct Case {
    int lines;
    bool final_line_end;
    int count;
  };
  const Case cases[] = {
      {254, true, 255},   // the 254 lines and the empty entry after them
      {255, false, 255},  // the last line has no line end
      {255, true, 256},   // the 255th line end: the entry begun there stays empty
      {256, false, 256},  // the 256th line is ignored
      {300, true, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + (c.final_line_end ? " lines with LF" : " lines"));
    // The numbered list has line ends between its lines but none after the last, so 256 lines hold
    // 255 line ends and the last line is never read.
    std::string text = menu_test::NumberedList(c.lines);
    if (c.final_line_end) text += "\r\n";
    Parse(list_, text);
    // A wrong count ends the test here, before the loops below index the array.
    ASSERT_EQ(list_.Count, c.count);
    // At most 255 lines can become named entries. For 300 lines, entries 0 to 254 are named and
    // entry 255 is the empty one begun by the last line end read.
    const int named = std::min(c.lines, kMaxMenuLineEnds);
    for (int i = 0; i < named; ++i) {
      ASSERT_EQ(list_.Entries[i].Caption.View(), Padded("Entry " + std::to_string(i)));
      ASSERT_EQ(list_.Entries[i].Target.View(), "E" + std::to_string(i) + ".ANS");
    }
    for (int i = named; i < c.count; ++i) {
      // An empty entry still has a caption padded with blanks to the window's width.
      EXPECT_EQ(list_.Entries[i].Caption.View(), Padded(""));
      EXPECT_TRUE(list_.Entries[i].Target.Empty());
    }
  }
}

TEST_F(MenuTest, ParseKeepsAnArrayOfExactlyCountEntriesAndReleasesTheOldOne) {
  // The list has no array yet, so each difference below is the memory that the list itself keeps.
  const uint64_t baseline = m_.Probe().HeapInUse();
  Parse(list_, menu_test::NumberedList(30));
  EXPECT_EQ(m_.Probe().HeapInUse() - baseline,
            30 * sizeof(MenuEntry));  // the scratch array is gone
  Parse(list_, menu_test::NumberedList(2));
  EXPECT_EQ(m_.Probe().HeapInUse() - baseline, 2 * sizeof(MenuEntry));
  Parse(list_, "");
  // An empty list keeps no block at all, not even one of size zero.
  EXPECT_EQ(m_.Probe().HeapInUse(), baseline);
}

TEST_F(MenuTest, DataOfSizeZeroOrLessLeavesAnEmptyList) {
  for (const int32_t size : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(size);
    // The list is filled again for each size, because the round before left it empty.
    Parse(list_, menu_test::NumberedList(5));
    // None of these values is what a normal Parse leaves, so the checks can tell the fields that
    // are reset from the fields that are left alone.
    list_.Selected = 3;
    list_.FirstVisible = 2;
    list_.SelectedTarget = "E3.ANS";
    list_.Changed = false;
    const std::string text = "A\"B.AL";
    // The pointer leads to a valid one-entry text, so only the size can be the reason that the
    // list ends up empty.
    list_.Parse(reinterpret_cast<const uint8_t*>(text.data()), size);
    EXPECT_EQ(list_.Count, 0);
    EXPECT_EQ(list_.Entries, nullptr);
    EXPECT_EQ(list_.Selected, 0);
    EXPECT_EQ(list_.FirstVisible, 0);
    // Neither marked for drawing nor given a new target.
    EXPECT_FALSE(list_.Changed);
    EXPECT_EQ(list_.SelectedTarget.View(), "E3.ANS");
  }
}

TEST_F(MenuTest, ArbitraryBytesAlwaysGiveAWellFormedList) {
  // Deterministic noise, biased towards the bytes the parser treats specially.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The low eight bits are dropped because they repeat with short periods in a generator that
    // wraps at a power of two.
    return seed >> 8;
  };
  const uint64_t baseline = m_.Probe().HeapInUse();
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Lengths run from 0 to 5999, so the empty text can occur and is handled apart below.
    std::string text(next() % 6000, '\0');
    for (char& ch : text) {
      const uint32_t pick = next() % 8;
      // Quote, LF and CR each get one pick in eight. The other five picks take a fresh random
      // byte, which may be one of the three again.
      ch = pick == 0 ? '"' : pick == 1 ? '\n' : pick == 2 ? '\r' : static_cast<char>(next());
    }
    Parse(list_, text);
    if (text.empty()) {
      EXPECT_EQ(list_.Count, 0);
      continue;
    }
    // Any text of at least one byte gives an entry; even a single LF becomes a caption.
    ASSERT_GE(list_.Count, 1);
    ASSERT_LE(list_.Count, kMaxMenuEntries);
    // The baseline was taken before the first round, so a block left behind by any earlier round
    // would show here.
    EXPECT_EQ(m_.Probe().HeapInUse() - baseline, list_.Count * sizeof(MenuEntry));
    for (int i = 0; i < list_.Count; ++i) {
      const MenuEntry& entry = list_.Entries[i];
      // Padding sets the lower bound, the window's 18 cells, and the field's size sets the upper
      // bound of 32.
      ASSERT_GE(entry.Caption.Length, menu_test::kWinWidth);
      ASSERT_LE(entry.Caption.Length, 32);
      ASSERT_LE(entry.Target.Length, 32);
      for (const char ch : entry.Target.View()) {
        // The cast matters where char is signed: bytes from 0x80 up would otherwise compare as
        // negative numbers.
        ASSERT_TRUE(static_cast<uint8_t>(ch) >= 0x20 && static_cast<uint8_t>(ch) <= 0x7F);
      }
    }
    EXPECT_EQ(list_.SelectedTarget, list_.Entries[0].Target);
  }
}

}  // namespace
