// Draw: the visible entries in the page, the selection bar, the ".." cut, captions with
// line controls, and the window presented in text memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "menu_test_support.h"
#include "pc/platform.h"
#include "screen/screen_buffer.h"

namespace {

using menu_test::kWinLeft;
using menu_test::kWinTop;
using menu_test::kWinWidth;
using menu_test::Parse;

constexpr uint8_t kBarAttribute = 0x5F;    // white on magenta
constexpr uint8_t kEntryAttribute = 0x0D;  // light magenta on black

class MenuDrawTest : public menu_test::MenuTest {
 protected:
  MenuDrawTest() { screen_.Init(80, 175); }
  ~MenuDrawTest() override { screen_.Done(); }

  uint8_t PageChar(int x, int y) const { return screen_.Page[2 * (y * 80 + x)]; }
  uint8_t PageAttr(int x, int y) const { return screen_.Page[2 * (y * 80 + x) + 1]; }
  // `width` characters of page row y from column x.
  std::string PageText(int x, int y, int width) const {
    std::string text;
    for (int i = 0; i < width; ++i) text += static_cast<char>(PageChar(x + i, y));
    return text;
  }
  std::vector<uint8_t> Snapshot() const {
    return std::vector<uint8_t>(screen_.Page, screen_.Page + 80 * 225 * 2);
  }

  ScreenBuffer screen_;
};

TEST_F(MenuDrawTest, SelectedRowIsAWhiteOnMagentaBarOnTheScreen) {
  Parse(list_, menu_test::NumberedList(3));
  list_.Selected = 1;
  list_.Draw(screen_);
  EXPECT_FALSE(list_.Changed);

  const machine::Frame frame = m_.CaptureFrame();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const std::string caption = menu_test::Padded("Entry " + std::to_string(row));
    for (int i = 0; i < kWinWidth; ++i) {
      EXPECT_EQ(frame.Char(kWinLeft + i, kWinTop + row), static_cast<uint8_t>(caption[i]));
      EXPECT_EQ(frame.Attr(kWinLeft + i, kWinTop + row),
                row == 1 ? kBarAttribute : kEntryAttribute);
    }
    // Nothing beside the window.
    EXPECT_EQ(frame.Attr(kWinLeft - 1, kWinTop + row), 0x07);
    EXPECT_EQ(frame.Attr(kWinLeft + kWinWidth, kWinTop + row), 0x07);
  }
  // The cursor ends at the window's left column below the last row, in that row's colours.
  EXPECT_EQ(screen_.GetX(), kWinLeft);
  EXPECT_EQ(screen_.GetY(), kWinTop + 3);
  EXPECT_EQ(screen_.Attribute, kEntryAttribute);
}

TEST_F(MenuDrawTest, CaptionsWiderThanTheWindowAreCutWithTwoDots) {
  struct Case {
    std::string caption;
    std::string shown;
  };
  const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUV";  // 32 characters
  const Case cases[] = {
      {digits.substr(0, 17), digits.substr(0, 17) + " "},
      {digits.substr(0, 18), digits.substr(0, 18)},
      {digits.substr(0, 19), digits.substr(0, 16) + ".."},
      {digits, digits.substr(0, 16) + ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    std::memset(screen_.Page, 0, 80 * 225 * 2);
    Parse(list_, c.caption + "\"T.ANS");
    list_.Draw(screen_);
    EXPECT_EQ(PageText(kWinLeft, kWinTop, kWinWidth), c.shown);
    EXPECT_EQ(PageChar(kWinLeft + kWinWidth, kWinTop), 0) << "written past the window";
  }
}

TEST_F(MenuDrawTest, ShowsTheEntriesFromFirstVisibleForTheWindowHeight) {
  Parse(list_, menu_test::NumberedList(30));
  KeyDown[kScanEnd] = 1;
  list_.HandleKeys();
  KeyDown[kScanEnd] = 0;
  list_.Draw(screen_);
  for (int row = 0; row < menu_test::kWinHeight; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(PageText(kWinLeft, kWinTop + row, kWinWidth),
              menu_test::Padded("Entry " + std::to_string(7 + row)));
    EXPECT_EQ(PageAttr(kWinLeft, kWinTop + row), row == 22 ? kBarAttribute : kEntryAttribute);
  }
  EXPECT_EQ(PageChar(kWinLeft, kWinTop + menu_test::kWinHeight), 0) << "drawn below the window";
}

TEST_F(MenuDrawTest, RowsBelowAShortListAreLeftAlone) {
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 80; ++x) {
      screen_.Page[2 * (y * 80 + x)] = 'x';
      screen_.Page[2 * (y * 80 + x) + 1] = 0x1E;
    }
  }
  Parse(list_, menu_test::NumberedList(2));
  const std::vector<uint8_t> before = Snapshot();
  list_.Draw(screen_);
  const std::vector<uint8_t> after = Snapshot();
  for (int y = 0; y < 225; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool drawn =
          (y == kWinTop || y == kWinTop + 1) && x >= kWinLeft && x < kWinLeft + kWinWidth;
      if (drawn) continue;
      const size_t at = 2 * (static_cast<size_t>(y) * 80 + x);
      ASSERT_EQ(after[at], before[at]) << x << "," << y;
      ASSERT_EQ(after[at + 1], before[at + 1]) << x << "," << y;
    }
  }
  // The screen shows the window's rows below the list as the page holds them.
  const machine::Frame frame = m_.CaptureFrame();
  EXPECT_EQ(frame.Char(kWinLeft, kWinTop + 2), 'x');
  EXPECT_EQ(frame.Char(kWinLeft - 1, kWinTop + 2), ' ') << "presented outside the window";
}

TEST_F(MenuDrawTest, AnEmptyListWritesAndPresentsNothing) {
  const std::vector<uint8_t> page = Snapshot();
  const machine::Frame screen = m_.CaptureFrame();
  for (const bool parsed_before : {false, true}) {
    SCOPED_TRACE(parsed_before);
    if (parsed_before) {
      Parse(list_, "A\"A.ANS");
      Parse(list_, "");
      list_.Changed = true;
    }
    list_.Draw(screen_);
    EXPECT_EQ(Snapshot(), page);
    EXPECT_EQ(m_.CaptureFrame().cells, screen.cells);
    EXPECT_TRUE(list_.Changed) << "the browser tries again on the next pass";
  }
}

TEST_F(MenuDrawTest, LineControlsInACaptionMoveTheCursor) {
  // The first line has no quote, so its CR LF open the first caption's second half; the
  // tab is stored nowhere and takes no cell.
  Parse(list_, "AB\r\nCD\"ONE.ANS\r\nE\tF\"TWO.ANS");
  list_.Draw(screen_);
  // "AB" in the window, then CR LF: the rest of the caption at column 0 of the next row.
  EXPECT_EQ(PageText(kWinLeft, kWinTop, 3), std::string("AB") + '\0');
  EXPECT_EQ(PageText(0, kWinTop + 1, 15), "CD" + std::string(12, ' ') + '\0');
  EXPECT_EQ(PageAttr(0, kWinTop + 1), kBarAttribute);
  // The next entry starts at the window's column on the row below the moved cursor.
  EXPECT_EQ(PageText(kWinLeft, kWinTop + 2, 17), "EF" + std::string(15, ' '));
  EXPECT_EQ(PageAttr(kWinLeft, kWinTop + 2), kEntryAttribute);
  EXPECT_EQ(PageChar(kWinLeft + 17, kWinTop + 2), 0) << "the tab took a cell";
}

}  // namespace
