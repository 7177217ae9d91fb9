// Layout, sharp scaling taps, and which rows of a frame changed.
#include "host/window/view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/textmode/textmode.h"

namespace {

using window::ChangedRows;
using window::ComputeLayout;
using window::Layout;
using window::Rect;
using window::RowSpan;
using window::SharpTaps;
using window::Tap;

// Sharp and smooth scaling fill the output at the picture's shape; integer scaling takes
// whole multiples, the vertical one as near the 4:3 shape as whole numbers allow; all shrink
// a picture that does not fit.
TEST(Layout, EachScalingFillsTheOutputItsWay) {
  using window::Scaling;
  struct Case {
    const char* name;
    int w, h;
    bool aspect;
    Scaling scaling;
    Rect picture;
    bool exact;
    int prescale_x, prescale_y;
  } cases[] = {
      {"natural size", 720, 400, false, Scaling::kSharp, {0, 0, 720, 400}, true, 1, 1},
      {"height decides", 1000, 500, false, Scaling::kSharp, {50, 0, 900, 500}, false, 2, 2},
      {"4:3 on 1280 x 1024", 1280, 1024, true, Scaling::kSharp, {0, 32, 1280, 960}, false, 2, 3},
      {"4:3 on 1920 x 1080", 1920, 1080, true, Scaling::kSharp, {240, 0, 1440, 1080}, false, 2, 3},
      {"4:3 natural", 720, 540, true, Scaling::kSharp, {0, 0, 720, 540}, false, 1, 2},
      {"narrow: width decides", 360, 400, false, Scaling::kSharp, {0, 100, 360, 200}, false, 1, 1},
      {"smooth on 1280 x 1024",
       1280,
       1024,
       true,
       Scaling::kSmooth,
       {0, 32, 1280, 960},
       false,
       1,
       1},
      {"integer twice", 1500, 870, false, Scaling::kInteger, {30, 35, 1440, 800}, true, 1, 1},
      {"integer 4:3: 2 x 3", 1920, 1200, true, Scaling::kInteger, {240, 0, 1440, 1200}, true, 1, 1},
      {"integer 4:3, 3 rows too high",
       1920,
       1080,
       true,
       Scaling::kInteger,
       {240, 140, 1440, 800},
       true,
       1,
       1},
      {"integer 4:3 on 3840 x 2160",
       3840,
       2160,
       true,
       Scaling::kInteger,
       {480, 80, 2880, 2000},
       true,
       1,
       1},
      {"integer, smaller than the picture",
       360,
       200,
       false,
       Scaling::kInteger,
       {0, 0, 360, 200},
       false,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout = ComputeLayout(c.w, c.h, 720, 400, c.aspect, c.scaling);
    EXPECT_EQ(layout.picture, c.picture);
    EXPECT_EQ(layout.exact, c.exact);
    EXPECT_EQ(layout.prescale_x, c.prescale_x);
    EXPECT_EQ(layout.prescale_y, c.prescale_y);
  }
  EXPECT_EQ(ComputeLayout(0, 0, 720, 400, true).picture, Rect{}) << "a window of no size";
}

TEST(Layout, ScalingNames) {
  window::Scaling scaling = window::Scaling::kSmooth;
  EXPECT_TRUE(window::ParseScaling("sharp", &scaling));
  EXPECT_EQ(scaling, window::Scaling::kSharp);
  EXPECT_TRUE(window::ParseScaling("integer", &scaling));
  EXPECT_EQ(scaling, window::Scaling::kInteger);
  EXPECT_TRUE(window::ParseScaling("smooth", &scaling));
  EXPECT_EQ(scaling, window::Scaling::kSmooth);
  EXPECT_FALSE(window::ParseScaling("Sharp", &scaling));
  EXPECT_FALSE(window::ParseScaling("", &scaling));
}

TEST(Layout, NewWindowsTakeTheLargestMultipleInNineTenthsOfTheScreen) {
  struct Case {
    int screen_w, screen_h;
    bool aspect;
    Rect size;
  } cases[] = {
      {1920, 1080, true, {0, 0, 720, 540}},   {1920, 1080, false, {0, 0, 1440, 800}},
      {2560, 1440, true, {0, 0, 1440, 1080}}, {3840, 2160, true, {0, 0, 2160, 1620}},
      {800, 600, true, {0, 0, 720, 540}},     {640, 480, false, {0, 0, 720, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h));
    EXPECT_EQ(window::DefaultWindowSize(c.screen_w, c.screen_h, 720, 400, c.aspect), c.size);
  }
}

TEST(SharpTaps, WholeMultiplesArePlainCopies) {
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE(factor);
    const std::vector<Tap> taps = SharpTaps(400, 400 * factor);
    ASSERT_EQ(taps.size(), 400u * factor);
    for (int i = 0; i < 400 * factor; ++i) {
      EXPECT_EQ(taps[i], (Tap{i / factor, i / factor, 0})) << i;
    }
  }
}

// Any other size: output pixels in order, each a copy of one source pixel or a mix of two
// neighbours. Enlarged, every source pixel is shown and each edge between two source
// pixels is mixed into one output pixel at most: the picture stays sharp.
TEST(SharpTaps, OtherSizesMixOnlyNeighboursAtTheEdges) {
  struct Case {
    int src, dst;
  } cases[] = {{400, 540}, {400, 1080}, {400, 1620}, {720, 1000}, {400, 300}, {400, 51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    const std::vector<Tap> taps = SharpTaps(c.src, c.dst);
    ASSERT_EQ(static_cast<int>(taps.size()), c.dst);
    int mixed = 0;
    for (size_t i = 0; i < taps.size(); ++i) {
      const Tap& t = taps[i];
      ASSERT_GE(t.a, 0);
      ASSERT_LT(t.b, c.src);
      if (t.weight == 0) {
        EXPECT_EQ(t.a, t.b);
      } else {
        EXPECT_EQ(t.b, t.a + 1);
        EXPECT_LT(t.weight, 256);
        ++mixed;
        if (c.dst > c.src && i > 0) {
          EXPECT_NE(taps[i - 1], t) << "an edge mixed twice";
        }
      }
      if (i > 0) {
        EXPECT_GE(t.a, taps[i - 1].a);
      }
    }
    if (c.dst > c.src) {
      EXPECT_GT(mixed, 0);
      EXPECT_LE(mixed, c.src - 1);
      EXPECT_EQ(taps.front().a, 0);
      EXPECT_EQ(taps.back().b, c.src - 1);
    }
  }
}

// A frame with text on rows 2 and 10, a blinking cell on row 7 and the cursor on row 5.
machine::Frame TestFrame() {
  machine::Frame f;
  for (size_t i = 0; i < f.cells.size(); i += 2) {
    f.cells[i] = ' ';
    f.cells[i + 1] = 0x07;
  }
  auto put = [&f](int x, int y, uint8_t ch, uint8_t attr) {
    f.cells[2 * (y * machine::kFrameColumns + x)] = ch;
    f.cells[2 * (y * machine::kFrameColumns + x) + 1] = attr;
  };
  put(0, 2, 'A', 0x1F);
  put(5, 10, 'B', 0x4E);
  put(3, 7, 'C', 0x8A);  // blinks
  for (int i = 0; i < 16; ++i) f.colours[i] = {uint8_t(i * 4), uint8_t(i * 2), uint8_t(63 - i)};
  f.cursor_x = 3;
  f.cursor_y = 5;
  return f;
}

// A font whose every glyph has ink on every scan line, so that any change shows.
textmode::Font InkyFont() {
  textmode::Font font;
  font.height = 16;
  font.glyphs.resize(256 * 16);
  for (size_t i = 0; i < font.glyphs.size(); ++i)
    font.glyphs[i] = static_cast<uint8_t>(0x81 + i % 7);
  return font;
}

// The rows the renderer draws differently, from the two pictures.
RowSpan RenderedDifference(const machine::Frame& a, const machine::Frame& b) {
  static const textmode::Font font = InkyFont();
  textmode::Image ia, ib;
  textmode::RenderFrame(a, font, ia);
  textmode::RenderFrame(b, font, ib);
  RowSpan span;
  const size_t row_bytes = static_cast<size_t>(ia.width) * 3 * font.height;
  for (int y = 0; y < b.rows; ++y) {
    const bool same =
        std::equal(ia.rgb.begin() + y * row_bytes, ia.rgb.begin() + (y + 1) * row_bytes,
                   ib.rgb.begin() + y * row_bytes);
    if (same) continue;
    if (span.Empty()) span.first = y;
    span.end = y + 1;
  }
  return span;
}

// Smooth scaling filters from the source itself: enlarged twice, every output pixel but the
// first mixes two neighbours (sharp scaling copies them all), and the source's ends are
// shown at the picture's ends.
TEST(SmoothTaps, MixNeighboursEverywhere) {
  const std::vector<Tap> taps = window::SmoothTaps(400, 800);
  ASSERT_EQ(taps.size(), 800u);
  EXPECT_EQ(taps[0], (Tap{0, 0, 0}));
  for (int i = 1; i < 799; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(taps[i].b, taps[i].a + 1);
    EXPECT_EQ(taps[i].a, (i - 1) / 2);
    EXPECT_EQ(taps[i].weight, i % 2 ? 64 : 192);
  }
  EXPECT_EQ(taps[799], (Tap{399, 399, 0}));
  for (const Tap& t : window::ScaleTaps(400, 800, window::Scaling::kSharp)) EXPECT_EQ(t.weight, 0);
  EXPECT_EQ(window::ScaleTaps(400, 800, window::Scaling::kSmooth), taps);
}

// Every case is also drawn: ChangedRows must cover every row the renderer draws differently,
// and exactly those when the change is to cells or the cursor. A change of colours or of
// the blink mode counts as a change of every row.
TEST(ChangedRows, CoversTheRowsThatAreDrawnDifferently) {
  struct Case {
    const char* name;
    void (*change)(machine::Frame&);
    RowSpan rows;
    bool whole_screen = false;
  } cases[] = {
      {"time and number",
       [](machine::Frame& f) {
         f.time_ns += 14'000'000;
         ++f.number;
       },
       {}},
      {"blink phase", [](machine::Frame& f) { f.blink_visible = false; }, {7, 8}},
      {"cursor phase", [](machine::Frame& f) { f.cursor_visible_phase = false; }, {5, 6}},
      {"cursor moves", [](machine::Frame& f) { f.cursor_y = 9; }, {5, 10}},
      {"cursor shape", [](machine::Frame& f) { f.cursor_start = 0; }, {5, 6}},
      {"a character", [](machine::Frame& f) { f.cells[2 * (12 * 80 + 40)] = 'x'; }, {12, 13}},
      {"an attribute", [](machine::Frame& f) { f.cells[2 * (24 * 80 + 79) + 1] = 0x70; }, {24, 25}},
      {"two rows apart",
       [](machine::Frame& f) {
         f.cells[2 * (1 * 80)] = 'x';
         f.cells[2 * (20 * 80)] = 'y';
       },
       {1, 21}},
      {"a colour", [](machine::Frame& f) { f.colours[15].g = 1; }, {0, 25}, true},
      {"blink mode", [](machine::Frame& f) { f.blink_enabled = false; }, {0, 25}, true},
      {"blanked", [](machine::Frame& f) { f.blanked = true; }, {0, 25}, true},
      {"a preset row scan", [](machine::Frame& f) { f.scan_offset = 3; }, {0, 25}, true},
      {"glyphs loaded into the VGA",
       [](machine::Frame& f) {
         auto loaded = std::make_shared<machine::FontMemory>();
         loaded->loaded[0] = true;
         f.font = loaded;
       },
       {0, 25},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const machine::Frame a = TestFrame();
    machine::Frame b = a;
    c.change(b);
    EXPECT_EQ(ChangedRows(a, b), c.rows);
    EXPECT_EQ(ChangedRows(b, a), c.rows);
    const RowSpan drawn = RenderedDifference(a, b);
    if (c.whole_screen) {
      EXPECT_FALSE(drawn.Empty());
    } else {
      EXPECT_EQ(drawn, c.rows);
    }
  }
}

// A frame of 50 rows has its rows' changes found down to the last one; a change of the
// text geometry (rows, cell lines, cell width) is one of the whole new screen.
TEST(ChangedRows, FiftyRowsAndChangesOfGeometry) {
  machine::Frame fifty = TestFrame();
  fifty.rows = 50;
  fifty.cell_lines = 8;
  machine::Frame changed = fifty;
  changed.cells[2 * (45 * 80 + 3)] = 'x';
  changed.cells[2 * (49 * 80 + 79) + 1] = 0x70;
  EXPECT_EQ(ChangedRows(fifty, changed), (RowSpan{45, 50}));
  const machine::Frame twenty_five = TestFrame();
  EXPECT_EQ(ChangedRows(twenty_five, fifty), (RowSpan{0, 50}));
  EXPECT_EQ(ChangedRows(fifty, twenty_five), (RowSpan{0, 25}));
  machine::Frame eight_dots = twenty_five;
  eight_dots.eight_dot_cells = true;
  EXPECT_EQ(ChangedRows(twenty_five, eight_dots), (RowSpan{0, 25}));
}

// The phases alone change nothing a user sees when nothing blinks and no cursor is drawn;
// a blanked screen stays black whatever changes under it.
TEST(ChangedRows, UnseenChangesAreNoChange) {
  struct Case {
    const char* name;
    void (*setup)(machine::Frame&);
    void (*change)(machine::Frame&);
  } cases[] = {
      {"blink phase without blinking cells",
       [](machine::Frame& f) { f.cells[2 * (7 * 80 + 3) + 1] = 0x0A; },
       [](machine::Frame& f) { f.blink_visible = false; }},
      {"blink phase with bright backgrounds", [](machine::Frame& f) { f.blink_enabled = false; },
       [](machine::Frame& f) { f.blink_visible = false; }},
      {"cursor phase of a hidden cursor", [](machine::Frame& f) { f.cursor_enabled = false; },
       [](machine::Frame& f) { f.cursor_visible_phase = false; }},
      {"cursor off the screen", [](machine::Frame& f) { f.cursor_y = 25; },
       [](machine::Frame& f) { f.cursor_visible_phase = false; }},
      {"under a blanked screen", [](machine::Frame& f) { f.blanked = true; },
       [](machine::Frame& f) {
         f.cells[100] = 'z';
         f.colours[3].r = 9;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Frame a = TestFrame();
    c.setup(a);
    machine::Frame b = a;
    c.change(b);
    EXPECT_TRUE(ChangedRows(a, b).Empty());
    EXPECT_TRUE(window::LooksTheSame(a, b));
    EXPECT_TRUE(RenderedDifference(a, b).Empty());
  }
}

}  // namespace
