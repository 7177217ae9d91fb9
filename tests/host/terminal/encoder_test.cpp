// The frame encoder, checked through a model terminal: what the bytes draw must be what the
// frame shows, whatever came before, and nothing but the encoder's own sequences may reach
// the terminal.
#include <gtest/gtest.h>

#include <functional>

#include "formats/cp437/cp437.h"
#include "host/terminal/screen_model.h"
#include "host/terminal/terminal.h"
#include "host/textmode/textmode.h"

namespace {

using machine::Frame;
using machine::kFrameColumns;
constexpr int kFrameRows = 25;  // mode 3's
using terminal::ColourDepth;
using terminal::EncodeFrame;
using terminal::EncodeOptions;
using terminal_test::ModelColour;
using terminal_test::ScreenModel;

// The VGA's 16 default text colours as 6-bit DAC levels.
std::array<machine::Rgb6, 16> DefaultColours() {
  std::array<machine::Rgb6, 16> colours;
  for (int i = 0; i < 16; ++i) {
    // Bit 3 of the index adds 21 to all three levels, and bits 2, 1 and 0 add 42 to red, green and
    // blue. Colour 12, for example, is 63, 21, 21.
    const uint8_t low = i & 8 ? 21 : 0;
    colours[i] = {static_cast<uint8_t>((i & 4 ? 42 : 0) + low),
                  static_cast<uint8_t>((i & 2 ? 42 : 0) + low),
                  static_cast<uint8_t>((i & 1 ? 42 : 0) + low)};
  }
  // The rule above would give 42, 42, 0, a dark yellow; the VGA's default has half the green.
  colours[6].g = 21;  // brown
  return colours;
}

// A screen with a bit of everything: text, blanks, blocks, shades, varied attributes.
Frame BusyFrame(int rows = kFrameRows) {
  Frame f;
  f.rows = rows;
  // The picture stays 400 lines high: cells of 16 lines with 25 rows, of 8 with 50.
  f.cell_lines = 400 / rows;
  f.colours = DefaultColours();
  // Blinking and the cursor start switched off, so a test turns on just what it is about.
  f.blink_enabled = false;
  f.cursor_enabled = false;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kFrameColumns; ++x) {
      const int i = y * kFrameColumns + x;
      // 7 has no common factor with 9, so any nine neighbouring cells of a row hold all nine
      // characters. Among them are the full block, the space and bytes that would be controls if
      // sent as they are.
      static constexpr uint8_t kChars[] = {'A', ' ', 0xDB, 0xB1, 0x01, 'z', 0x00, 0xC4, 0xFF};
      f.cells[2 * i] = kChars[(x * 7 + y * 3) % 9];
      // The attribute changes after every third column, which gives the encoder runs of equal
      // colours as well as changes between them.
      f.cells[2 * i + 1] = static_cast<uint8_t>((x / 3 + y * 5) * 37 % 256);
    }
  }
  return f;
}

// Packs the scaled colour as 0xRRGGBB, the form in which the model keeps a 24-bit colour.
uint32_t Rgb24(machine::Rgb6 c) {
  const textmode::Rgb8 rgb = textmode::ScaleColour(c);
  return static_cast<uint32_t>(rgb.r) << 16 | static_cast<uint32_t>(rgb.g) << 8 | rgb.b;
}

// The frame's cell as a user sees it, worked out from the frame alone.
struct Seen {
  char32_t glyph;
  uint32_t fg, bg;
  // False where the colour cannot be seen: the foreground of a blank, the background of a full
  // block. The encoder is free to leave such a colour as it was.
  bool fg_shows, bg_shows;
};

Seen SeenCell(const Frame& f, int x, int y) {
  // A blanked screen is black spaces whatever the cells, colours and blinking say, so this comes
  // first.
  if (f.blanked) return {U' ', 0, 0, false, true};
  const uint8_t attr = f.Attr(x, y);
  // With blinking on, bit 7 of the attribute is the blink flag and three bits are left for the
  // background. Attribute 0xF1 then has background 7, and 15 with blinking off.
  const int bg_index = f.blink_enabled ? (attr >> 4) & 7 : attr >> 4;
  char32_t glyph = textmode::Cp437ToUnicode[f.Char(x, y)];
  if (f.blink_enabled && (attr & 0x80) && !f.blink_visible) glyph = U' ';
  // The no-break space has no ink either, so its foreground does not matter.
  const bool blank = glyph == U' ' || glyph == U'\u00A0';
  return {glyph, Rgb24(f.colours[attr & 15]), Rgb24(f.colours[bg_index]), !blank,
          glyph != U'\u2588'};
}

// Checks every cell of the model against the frame, and the cursor.
void ExpectShows(const ScreenModel& model, const Frame& f, int left = 0, int top = 0,
                 int rows = kFrameRows) {
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(model.Faults().empty()) << model.Faults().front();
  int wrong = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kFrameColumns; ++x) {
      const Seen want = SeenCell(f, x, y);
      const terminal_test::ModelCell& got = model.At(left + x, top + y);
      // Colours are compared only where they show, and as kind 2, a 24-bit colour. This helper is
      // therefore of no use for frames encoded at a lower depth.
      const bool ok = got.glyph == want.glyph &&
                      (!want.fg_shows || got.fg == ModelColour{2, want.fg}) &&
                      (!want.bg_shows || got.bg == ModelColour{2, want.bg});
      // Prints the first three wrong cells only, as one misplaced sequence can spoil the whole
      // screen.
      if (!ok && ++wrong <= 3) {
        ADD_FAILURE() << "cell " << x << "," << y << ": glyph U+" << std::hex
                      << static_cast<uint32_t>(got.glyph) << " fg " << got.fg.value << " bg "
                      << got.bg.value << ", want U+" << static_cast<uint32_t>(want.glyph) << " fg "
                      << want.fg << " bg " << want.bg;
      }
    }
  }
  const bool cursor = f.CursorShown() && !f.blanked;
  EXPECT_EQ(model.CursorVisible(), cursor);
  if (cursor) {
    EXPECT_EQ(model.CursorX(), left + f.cursor_x);
    EXPECT_EQ(model.CursorY(), top + f.cursor_y);
    // The numbers are the terminal's cursor styles: 2 is a steady block, 4 a steady underline. A
    // cursor starting in the upper lines of the cell counts as a block.
    EXPECT_EQ(model.CursorStyle(), f.cursor_start < 8 ? 2 : 4);
  }
}

// A frame of 50 rows after one of 25 is drawn whole, on a cleared screen, and so is the
// 25-row one after it; a terminal shorter than the frame gets its rows as far as it goes,
// the cursor hidden on a row it does not show.
TEST(Encoder, AFrameOfAnotherNumberOfRowsIsDrawnWholeAsFarAsTheTerminalGoes) {
  const Frame twenty_five = BusyFrame();
  Frame fifty = BusyFrame(50);
  // BusyFrame never uses Q, so finding it at the top left below proves that the short terminal
  // shows the frame from its first row.
  fifty.cells[0] = 'Q';
  ScreenModel model(kFrameColumns, 50);
  // A null previous frame means nothing is known about the screen, and everything is drawn.
  model.Apply(EncodeFrame(twenty_five, nullptr, {}));
  model.Apply(EncodeFrame(fifty, &twenty_five, {}));
  ExpectShows(model, fifty, 0, 0, 50);
  model.Apply(EncodeFrame(twenty_five, &fifty, {}));
  ExpectShows(model, twenty_five);
  // In the 50-row frame this cell held an A, since 30 * 3 % 9 is 0, so a space here can only come
  // from clearing.
  EXPECT_EQ(model.At(0, 30).glyph, U' ') << "the rows below the 25 cleared";

  fifty.cursor_enabled = true;
  // Row 29 is the last that a terminal of 30 rows shows, row 30 the first it does not.
  for (const int cursor_y : {29, 30}) {
    SCOPED_TRACE(cursor_y);
    fifty.cursor_y = cursor_y;
    EncodeOptions short_terminal;
    short_terminal.rows = 30;
    ScreenModel small(kFrameColumns, 30);
    small.Apply(EncodeFrame(fifty, nullptr, short_terminal));
    EXPECT_TRUE(small.Faults().empty()) << small.Faults().front();
    EXPECT_EQ(small.At(0, 0).glyph, U'Q');
    for (int x = 0; x < kFrameColumns; ++x) {
      ASSERT_EQ(small.At(x, 29).glyph, SeenCell(fifty, x, 29).glyph) << x;
    }
    EXPECT_EQ(small.CursorVisible(), cursor_y < 30);
  }
}

TEST(Glyphs, EveryByteIsItsScreenGlyphAndNoneIsAControl) {
  const auto& table = textmode::Cp437Utf8Table();
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string want;
    textmode::AppendUtf8(textmode::Cp437ToUnicode[b], &want);
    EXPECT_EQ(table[b], want);
    // A screen of one cell takes each table entry by itself, so an entry that acts as a control
    // shows up as a fault.
    ScreenModel model(1, 1);
    model.Apply(table[b]);
    EXPECT_TRUE(model.Faults().empty());
  }
  // Written out as literals, because the loop only compares the table with the mapping it comes
  // from. 0x1B and 0x7F are the escape and delete bytes, here a left arrow and a house.
  EXPECT_EQ(table[0x01], "\u263A");
  EXPECT_EQ(table[0x1B], "\u2190");
  EXPECT_EQ(table[0x7F], "\u2302");
}

TEST(Encoder, EveryCharacterAndAttributeReachesTheTerminalAsAGlyphInItsColours) {
  // Cell i holds character i and attribute i: all 256 of each, the controls among them.
  Frame f = BusyFrame();
  for (int i = 0; i < 256; ++i) {
    f.cells[2 * i] = static_cast<uint8_t>(i);
    f.cells[2 * i + 1] = static_cast<uint8_t>(i);
  }
  const std::string bytes = EncodeFrame(f, nullptr, {});
  ScreenModel model(kFrameColumns, kFrameRows);
  model.Apply(bytes);
  ExpectShows(model, f);
  // 80 * 25 = 2000 glyphs: a full draw writes each cell once. Row by row from the top left, glyph
  // i is cell i, which the next loop relies on.
  ASSERT_EQ(model.Written().size(), static_cast<size_t>(kFrameColumns * kFrameRows));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(model.Written()[i], textmode::Cp437ToUnicode[i]) << "character " << i;
  }
  // Only the encoder's own sequences: every ESC starts a CSI, and no other C0 byte is sent.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x1B) {
      // Stops the test before the next line could read past the end, should the last byte be an
      // escape.
      ASSERT_LT(i + 1, bytes.size());
      EXPECT_EQ(bytes[i + 1], '[');
    } else {
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "byte " << int(b) << " at " << i;
    }
  }
}

// One change to the frame on the screen. Steps build on each other: each starts from the frame the
// previous one left, so the cursor steps need "cursor shown" before them and their order matters.
struct Step {
  const char* name;
  std::function<void(Frame&)> change;
  size_t max_bytes;  // what the step may cost; SIZE_MAX: no limit
};

TEST(Encoder, EachStepDrawsTheNewFrameOverTheOld) {
  const Step steps[] = {
      {"nothing", [](Frame&) {}, 0},
      {"only the time and number", [](Frame& f) { f.time_ns += 14268123, ++f.number; }, 0},
      {"blink phase without blinking cells", [](Frame& f) { f.blink_visible = !f.blink_visible; },
       0},
      {"one cell", [](Frame& f) { f.cells[2 * 170] = 'Q'; }, 60},
      {"a cell's attribute", [](Frame& f) { f.cells[2 * 171 + 1] ^= 0x0F; }, 60},
      {"fade step",
       [](Frame& f) {
         for (auto& c : f.colours) c = {uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2)};
       },
       SIZE_MAX},
      {"slide by one row",
       [](Frame& f) {
         // Moves rows 1 to 24 up by one and leaves the bottom row as it was, so the last two rows
         // end up alike.
         std::copy(f.cells.begin() + 2 * kFrameColumns, f.cells.end(), f.cells.begin());
       },
       SIZE_MAX},
      {"white",
       [](Frame& f) {
         f.colours.fill({63, 63, 63});
       },
       SIZE_MAX},
      {"colours back", [](Frame& f) { f.colours = DefaultColours(); }, SIZE_MAX},
      {"blink on, visible phase", [](Frame& f) { f.blink_enabled = true, f.blink_visible = true; },
       SIZE_MAX},
      {"blink hidden phase", [](Frame& f) { f.blink_visible = false; }, SIZE_MAX},
      {"blink off", [](Frame& f) { f.blink_enabled = false; }, SIZE_MAX},
      {"blanked", [](Frame& f) { f.blanked = true; }, SIZE_MAX},
      {"blanked with new cells", [](Frame& f) { f.cells[0] = 'X'; }, 0},
      {"shown again", [](Frame& f) { f.blanked = false; }, SIZE_MAX},
      {"cursor shown", [](Frame& f) { f.cursor_enabled = true, f.cursor_x = 3, f.cursor_y = 4; },
       30},
      {"cursor off phase", [](Frame& f) { f.cursor_visible_phase = false; }, 6},
      {"cursor on phase", [](Frame& f) { f.cursor_visible_phase = true; }, 20},
      {"cursor moved", [](Frame& f) { f.cursor_x = 79, f.cursor_y = 24; }, 20},
      {"text under the cursor", [](Frame& f) { f.cells[0] = 'Y'; }, 80},
      {"block cursor", [](Frame& f) { f.cursor_start = 0; }, 10},
      {"cursor hidden", [](Frame& f) { f.cursor_enabled = false; }, 6},
  };
  Frame before = BusyFrame();
  ScreenModel model(kFrameColumns, kFrameRows);
  model.Apply(EncodeFrame(before, nullptr, {}));
  ExpectShows(model, before);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Frame after = before;
    step.change(after);
    // Encoded against the frame the model shows now, so the bytes need to carry only the
    // difference.
    const std::string bytes = EncodeFrame(after, &before, {});
    if (step.max_bytes != SIZE_MAX) {
      // A limit of 0 demands that nothing at all is sent.
      EXPECT_LE(bytes.size(), step.max_bytes);
    }
    model.Apply(bytes);
    // The same model is used for every step, so a cell the encoder wrongly skipped stays wrong and
    // is found here.
    ExpectShows(model, after);
    before = after;
  }
}

TEST(Encoder, APaletteChangeRewritesTheCellsThatShowTheColourAndNoOthers) {
  Frame before = BusyFrame();
  Frame after = before;
  after.colours[13] = {10, 20, 30};
  int showing = 0;
  for (int y = 0; y < kFrameRows; ++y) {
    for (int x = 0; x < kFrameColumns; ++x) {
      const Seen seen = SeenCell(before, x, y);
      const uint8_t attr = before.Attr(x, y);
      // Counts the cells in which colour 13 can be seen, as ink or as ground. Taking all four
      // upper bits as the background is right because BusyFrame has blinking off.
      if ((seen.fg_shows && (attr & 15) == 13) || (seen.bg_shows && (attr >> 4) == 13)) ++showing;
    }
  }
  // With no such cell the comparison below would hold without testing anything.
  ASSERT_GT(showing, 0);
  ScreenModel model(kFrameColumns, kFrameRows);
  model.Apply(EncodeFrame(before, nullptr, {}));
  const size_t written_before = model.Written().size();
  model.Apply(EncodeFrame(after, &before, {}));
  // Written grows by one for each glyph, so an equal count means no other cell was sent again.
  EXPECT_EQ(model.Written().size() - written_before, static_cast<size_t>(showing));
  ExpectShows(model, after);
}

TEST(Encoder, TheFrameSitsAtTheGivenOriginAndNothingIsWrittenOutsideIt) {
  Frame f = BusyFrame();
  f.cursor_enabled = true;
  f.cursor_x = 10, f.cursor_y = 20;
  ScreenModel model(90, 30);
  // The frame's 80 by 25 cells cover columns 5 to 84 and rows 2 to 26 of the 90 by 30 terminal,
  // the area the loop below skips.
  const EncodeOptions options{ColourDepth::k24Bit, 5, 2};
  model.Apply(EncodeFrame(f, nullptr, options));
  ExpectShows(model, f, 5, 2);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 90; ++x) {
      if (x >= 5 && x < 85 && y >= 2 && y < 27) continue;
      EXPECT_EQ(model.At(x, y).glyph, U' ');
      // Kind 0 is the terminal's own default colour: the margin must not take on a background left
      // over from the frame.
      EXPECT_EQ(model.At(x, y).bg.kind, 0) << x << "," << y << " has a colour";
    }
  }
  Frame moved = f;
  // The last cell, column 79 of row 24, has to land at 84, 26, so an update must apply the origin
  // just as a full draw does.
  moved.cells[2 * (24 * 80 + 79)] = 'E';
  model.Apply(EncodeFrame(moved, &f, options));
  ExpectShows(model, moved, 5, 2);
}

TEST(Encoder, FewerColoursPickTheNearestTheTerminalHas) {
  // The wanted colours are a kind and a number, 16 for the 16-colour set and 5 for the 256-colour
  // one. Terminals number red 1 and blue 4, the other way round from the VGA. In the larger set
  // 42, 21, 0 becomes 130 = 16 + 36 * 3 + 6 * 1, a cube colour, and the middle grey becomes 244
  // from the grey ramp, which lies closer than the cube's grey.
  struct Case {
    machine::Rgb6 colour;
    ColourDepth depth;
    ModelColour want;
  } cases[] = {
      {{0, 0, 0}, ColourDepth::k16, {16, 0}},      {{42, 0, 0}, ColourDepth::k16, {16, 1}},
      {{0, 0, 42}, ColourDepth::k16, {16, 4}},     {{42, 21, 0}, ColourDepth::k16, {16, 3}},
      {{21, 21, 63}, ColourDepth::k16, {16, 12}},  {{63, 63, 21}, ColourDepth::k16, {16, 11}},
      {{63, 63, 63}, ColourDepth::k16, {16, 15}},  {{40, 2, 1}, ColourDepth::k16, {16, 1}},
      {{63, 0, 0}, ColourDepth::k256, {5, 196}},   {{0, 0, 0}, ColourDepth::k256, {5, 16}},
      {{63, 63, 63}, ColourDepth::k256, {5, 231}}, {{32, 32, 32}, ColourDepth::k256, {5, 244}},
      {{21, 21, 63}, ColourDepth::k256, {5, 63}},  {{42, 21, 0}, ColourDepth::k256, {5, 130}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.colour.r) << "," << int(c.colour.g) << ","
                                    << int(c.colour.b) << " at depth " << int(c.depth));
    Frame f = BusyFrame();
    f.colours[5] = c.colour;
    f.cells[0] = 'A';
    // The same colour in both halves of the attribute checks foreground and background with one
    // cell.
    f.cells[1] = 0x55;  // colour 5 on colour 5
    ScreenModel model(kFrameColumns, kFrameRows);
    model.Apply(EncodeFrame(f, nullptr, {c.depth, 0, 0}));
    EXPECT_TRUE(model.Faults().empty());
    EXPECT_EQ(model.At(0, 0).fg, c.want);
    EXPECT_EQ(model.At(0, 0).bg, c.want);
  }
}

TEST(Encoder, AQuantisedFadeStepThatChangesNothingVisibleCostsNothing) {
  Frame before = BusyFrame();
  Frame after = before;
  after.colours[1].b = 41;  // 42 -> 41: still VGA blue to a 16-colour terminal
  EXPECT_EQ(EncodeFrame(after, &before, {ColourDepth::k16, 0, 0}), "");
  // The same step must be sent at 24 bits, which shows that the empty result above comes from the
  // reduced colours and not from a missed change.
  EXPECT_NE(EncodeFrame(after, &before, {ColourDepth::k24Bit, 0, 0}), "");
}

TEST(ColourDepth, FromTheEnvironment) {
  // COLORTERM decides if it is "truecolor" or "24bit", even without TERM. Another value, such as
  // "yes", leaves it to TERM, where a 256color name gives 256 colours; otherwise it is 16. A null
  // pointer stands for a variable that is not set.
  struct Case {
    const char* colorterm;
    const char* term;
    ColourDepth want;
  } cases[] = {
      {"truecolor", "xterm", ColourDepth::k24Bit},    {"24bit", nullptr, ColourDepth::k24Bit},
      {nullptr, "xterm-256color", ColourDepth::k256}, {"yes", "tmux-256color", ColourDepth::k256},
      {nullptr, "xterm", ColourDepth::k16},           {nullptr, "linux", ColourDepth::k16},
      {nullptr, nullptr, ColourDepth::k16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-"));
    EXPECT_EQ(terminal::ColourDepthFromEnvironment(c.colorterm, c.term), c.want);
  }
}

}  // namespace
