// Present and ZoomPresent against text video memory of the emulated PC. The page is filled
// so that every cell tells where it came from: character = column, attribute = row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "screen/screen_buffer.h"

namespace {

// 0xEE is 238, above the largest column (79) and the largest row (224) stored in the page, so a
// copied byte can never look like an untouched one.
constexpr uint8_t kUntouched = 0xEE;  // video bytes Present must not write

// Members are built in order: the machine, its binding, then the screen. Init takes the page from
// the bound machine's heap, and Done in the destructor body gives it back before the binding and
// machine are destroyed.
class PresentTest : public ::testing::Test {
 protected:
  PresentTest() {
    // Init adds 50 rows to the 175 asked for, so the loop fills 225. Row 224 still fits in a byte,
    // which keeps every row's attribute unique.
    screen_.Init(80, 175);
    for (int y = 0; y < screen_.Rows; ++y) {
      for (int x = 0; x < screen_.Columns; ++x) {
        screen_.Page[2 * (y * 80 + x)] = static_cast<uint8_t>(x);
        screen_.Page[2 * (y * 80 + x) + 1] = static_cast<uint8_t>(y);
      }
    }
    video_ = platform::TextVideoMemory();
    std::memset(video_, kUntouched, platform::kTextBytes);
  }
  ~PresentTest() override { screen_.Done(); }

  // u and v are screen coordinates, as opposed to x and y on the page. A cell is two bytes,
  // character then attribute.
  uint8_t VideoChar(int u, int v) const { return video_[2 * (v * 80 + u)]; }
  uint8_t VideoAttr(int u, int v) const { return video_[2 * (v * 80 + u) + 1]; }

  machine::Machine m_;
  machine::Machine::Binding bind_{m_};
  ScreenBuffer screen_;
  uint8_t* video_ = nullptr;
};

TEST_F(PresentTest, CopiesExactlyThePartInsideThePageAndOnTheScreen) {
  struct Case {
    const char* name;
    // ScreenTop and ScreenLeft are the screen position of the page's cell (0, 0). With top = -25,
    // page row 25 lands on screen row 0, so rows 25 to 49 are visible.
    int top, left;
    int x1, y1, x2, y2;
    // Page rectangle that must appear (inclusive); copied = false: nothing at all.
    bool copied;
    int px1, py1, px2, py2;
  };
  const Case cases[] = {
      {"menu page", 0, 0, 0, 0, 79, 24, true, 0, 0, 79, 24},
      {"corners in either order", 0, 0, 79, 24, 0, 0, true, 0, 0, 79, 24},
      {"picture scrolled in", -25, 0, 0, 0, 79, 174, true, 0, 25, 79, 49},
      {"only the last picture row", -174, 0, 0, 0, 79, 174, true, 0, 174, 79, 174},
      {"top row would land below the screen", 25, 0, 0, 0, 79, 174, false, 0, 0, 0, 0},
      {"wider than the screen", 0, 0, 0, 0, 100, 24, true, 0, 0, 79, 24},
      {"list window", 0, 0, 7, 1, 24, 23, true, 7, 1, 24, 23},
      {"half off the top", 10, 0, 0, 0, 79, 174, true, 0, 0, 79, 14},
      {"shifted right", 0, 5, 0, 0, 79, 3, true, 0, 0, 74, 3},
      {"shifted left", 0, -5, 0, 0, 79, 3, true, 5, 0, 79, 3},
      {"negative corners clipped to the page", 0, 0, -10, -10, 2, 2, true, 0, 0, 2, 2},
      {"below the page", -200, 0, 0, 225, 79, 300, false, 0, 0, 0, 0},
      {"right of the page", 0, 0, 80, 0, 90, 5, false, 0, 0, 0, 0},
      {"left of the screen", 0, -80, 0, 0, 79, 5, false, 0, 0, 0, 0},
      {"scrolled past the page's last row", -224, 0, 0, 0, 79, 300, true, 0, 224, 79, 224},
      {"far corners do not wrap", INT32_MIN + 10, 0, 0, INT32_MAX - 5, 79, INT32_MAX, false, 0, 0,
       0, 0},
      {"extreme rectangle still clips", 0, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true, 0,
       0, 79, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiped for each case, or cells copied by the previous one would count as written by this one.
    std::memset(video_, kUntouched, platform::kTextBytes);
    screen_.ScreenTop = c.top;
    screen_.ScreenLeft = c.left;
    screen_.Present(c.x1, c.y1, c.x2, c.y2);
    for (int v = 0; v < 25; ++v) {
      for (int u = 0; u < 80; ++u) {
        const int64_t px = int64_t{u} - c.left;
        // Works back from the screen cell to its page cell: with top = 10, screen row 24 shows
        // page row 14. 64 bits are needed because 24 - (INT32_MIN + 10) is 2147483662, beyond the
        // int range.
        const int64_t py = int64_t{v} - c.top;
        const bool inside = c.copied && px >= c.px1 && px <= c.px2 && py >= c.py1 && py <= c.py2;
        if (inside) {
          ASSERT_EQ(VideoChar(u, v), px) << "screen " << u << "," << v;
          ASSERT_EQ(VideoAttr(u, v), py) << "screen " << u << "," << v;
        } else {
          // Cells outside the expected rectangle must keep the fill, so Present may neither clear
          // the rest of the screen nor write past its clipped edges.
          ASSERT_EQ(VideoChar(u, v), kUntouched) << "screen " << u << "," << v;
          ASSERT_EQ(VideoAttr(u, v), kUntouched) << "screen " << u << "," << v;
        }
      }
    }
  }
}

// Only the edges are probed: characters give the source columns and attributes the source rows. At
// 2.0 the middle 40 columns, 20 to 59, stretch over all 80; at 32.0 four columns and the single
// row 12 fill the screen.
TEST_F(PresentTest, ZoomPresentMagnifiesAboutTheCentre) {
  struct Case {
    const char* name;
    float factor;
    int first_column, last_column;  // source of screen columns 0 and 79
    int first_row, last_row;        // source of screen rows 0 and 24
  };
  const Case cases[] = {
      {"1.0", 1.0f, 0, 79, 0, 24},     {"64/63 as a float", 64.0f / 63.0f, 0, 77, 0, 23},
      {"2.0", 2.0f, 20, 59, 6, 18},    {"32.0", 32.0f, 38, 41, 12, 12},
      {"64.0", 64.0f, 39, 40, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.ZoomPresent(c.factor);
    EXPECT_EQ(VideoChar(0, 0), c.first_column);
    EXPECT_EQ(VideoChar(79, 0), c.last_column);
    EXPECT_EQ(VideoAttr(0, 0), c.first_row);
    EXPECT_EQ(VideoAttr(0, 24), c.last_row);
  }
}

TEST_F(PresentTest, ZoomAtOneIsAnExactCopyWhateverTheScreenPosition) {
  // These offsets would shift a Present, but ZoomPresent must ignore them and show the page's top
  // left 80 by 25 cells. Both buffers are 80 columns wide, so a flat byte comparison works.
  screen_.ScreenTop = -25;
  screen_.ScreenLeft = 7;
  screen_.ZoomPresent(1.0f);
  EXPECT_EQ(std::memcmp(video_, screen_.Page, platform::kTextBytes), 0);
}

TEST_F(PresentTest, EveryOutroFactorReadsOnlyTheMenuRowsAndFillsTheScreen) {
  for (int i = 0; i >= -63; --i) {
    // i runs from 0 to -63, so the factor grows from 64/64 = 1 to 64/1 = 64.
    const float factor = 64.0f / static_cast<float>(64 + i);
    SCOPED_TRACE(factor);
    std::memset(video_, kUntouched, platform::kTextBytes);
    screen_.ZoomPresent(factor);
    int previous_row = -1;
    for (int v = 0; v < 25; ++v) {
      int previous_column = -1;
      for (int u = 0; u < 80; ++u) {
        // These limits do two jobs: they keep the source within the first 25 rows, and they catch
        // cells never written, since the fill value 238 exceeds both.
        ASSERT_LE(VideoChar(u, v), 79);
        ASSERT_LE(VideoAttr(u, v), 24);
        ASSERT_GE(VideoChar(u, v), previous_column);  // magnified, so never backwards
        previous_column = VideoChar(u, v);
      }
      ASSERT_GE(VideoAttr(0, v), previous_row);
      previous_row = VideoAttr(0, v);
    }
  }
}

TEST_F(PresentTest, FactorsOutsideTheRangeAreHeldAtItsEnds) {
  struct Case {
    const char* name;
    float factor;
    float same_as;
  };
  // NaN compares false with everything, so a clamp written as plain comparisons can let it
  // through; it must end up as 1.0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{"0.5", 0.5f, 1.0f},  {"0", 0.0f, 1.0f},      {"-3", -3.0f, 1.0f},
                        {"NaN", nan, 1.0f},   {"-inf", -inf, 1.0f},   {"1e30", 1e30f, 256.0f},
                        {"inf", inf, 256.0f}, {"300", 300.0f, 256.0f}};
  uint8_t expected[platform::kTextBytes];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.ZoomPresent(c.same_as);
    std::memcpy(expected, video_, sizeof expected);
    // Without this wipe, a call that wrote nothing would pass on the picture left by the reference
    // call.
    std::memset(video_, kUntouched, platform::kTextBytes);
    screen_.ZoomPresent(c.factor);
    EXPECT_EQ(std::memcmp(video_, expected, sizeof expected), 0);
  }
  // Even at the upper limit the view stays centred, on columns 39 and 40 and row 12.
  screen_.ZoomPresent(256.0f);
  EXPECT_EQ(VideoChar(0, 0), 39);
  EXPECT_EQ(VideoChar(79, 0), 40);
  EXPECT_EQ(VideoAttr(0, 0), 12);
  EXPECT_EQ(VideoAttr(0, 24), 12);
}

}  // namespace
