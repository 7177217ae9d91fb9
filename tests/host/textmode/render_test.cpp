/*
 * Checks RenderFrame and RenderCells pixel by pixel against colours worked out here from the cell
 * bytes, the glyph rows and the palette. The shared pieces are a generated font, a palette of
 * sixteen distinct colours and a frame with blink and cursor off; a test changes the frame,
 * renders it into an Image and compares cells through CellIs. Its callback gives the wanted colour
 * for a pixel counted from the cell's own corner. RenderCells also serves as reference for the
 * scrolled frame, and its true-colour and indexed outputs are held against each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "host/textmode/textmode.h"
#include "psf_builder.h"

namespace textmode {
namespace {

// TestRow glyphs, with a blank space and NUL and a full block at 0xDB.
Font TestFont(int height = 16) {
  Font font;
  font.height = height;
  // Glyphs lie one after another, one byte per scan line, so line y of glyph c is byte c * height
  // + y. 'A' (65) starts with 65 * 7 = 455, cut to 0xC7, and its next line is 13 more, 0xD4.
  font.glyphs.resize(size_t{256} * height);
  for (int c = 0; c < 256; ++c) {
    for (int y = 0; y < height; ++y) {
      uint8_t row = textmode_test::TestRow(c, y);
      if (c == 0x00 || c == 0x20) row = 0x00;
      if (c == 0xDB) row = 0xFF;
      font.glyphs[c * height + y] = row;
    }
  }
  return font;
}

// Sixteen colours that stay distinct in every channel.
TextPalette TestPalette() {
  TextPalette p;
  for (int i = 0; i < 16; ++i) {
    // All three channels must stay within the DAC's six bits, 0 to 63. Colour 9 is {36, 27, 2}:
    // its blue is 66 % 64, and steps of 4 taken modulo 64 do not repeat within sixteen colours.
    p[i] = {static_cast<uint8_t>(i * 4), static_cast<uint8_t>(63 - i * 4),
            static_cast<uint8_t>((i * 4 + 30) % 64)};
  }
  return p;
}

// The formula, computed apart from the renderer's integer form.
Rgb8 Expected(machine::Rgb6 c) {
  // The six bits, then their top two again: what a VGA's output widened to 8 bits shows.
  auto s = [](int level) { return static_cast<uint8_t>(level * 4 + level / 16); };
  // The division drops all but the top two bits: level 42 gives 168 + 2 = 170, and 63 gives 252 +
  // 3 = 255, so full brightness is reached exactly.
  return {s(c.r), s(c.g), s(c.b)};
}

Rgb8 PixelAt(const Image& image, int x, int y) {
  const uint8_t* p = image.Pixel(x, y);
  return {p[0], p[1], p[2]};
}

std::string Name(Rgb8 c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Checks every pixel of cell (col, row) against want(x, y).
::testing::AssertionResult CellIs(const Image& image, int col, int row, int cell_width, int height,
                                  const std::function<Rgb8(int, int)>& want) {
  // Stops at the first wrong pixel, so one bad cell gives one message. On a mismatch want is
  // called again for the text, so it has to return the same colour for the same x and y.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < cell_width; ++x) {
      const Rgb8 got = PixelAt(image, col * cell_width + x, row * height + y);
      if (got != want(x, y)) {
        return ::testing::AssertionFailure()
               << "cell (" << col << ", " << row << ") pixel (" << x << ", " << y << ") is "
               << Name(got) << ", want " << Name(want(x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

machine::Frame TestFrame() {
  machine::Frame frame;
  // Colour 0 of this palette is {0, 63, 30}, not black, so a background pixel cannot be mistaken
  // for one that was never drawn.
  frame.colours = TestPalette();
  frame.blink_enabled = false;
  frame.cursor_enabled = false;
  return frame;
}

void SetCell(machine::Frame& frame, int index, uint8_t ch, uint8_t attr) {
  // The index counts cells, not bytes, and is row * 80 + column in the 80-column frames used here.
  // Cell 3999 fills bytes 7998 and 7999, character first; nothing checks the range.
  const auto i = static_cast<size_t>(index);
  frame.cells[2 * i] = ch;
  frame.cells[2 * i + 1] = attr;
}

TEST(RenderFrame, EveryAttributeInEveryBlinkState) {
  const Font font = TestFont();
  struct Case {
    const char* name;
    bool blink_enabled, blink_visible;
  } cases[] = {
      {"bright backgrounds", false, true},
      {"bright backgrounds, phase off (ignored)", false, false},
      {"blink, visible phase", true, true},
      {"blink, hidden phase", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Frame frame = TestFrame();
    frame.blink_enabled = c.blink_enabled;
    frame.blink_visible = c.blink_visible;
    // Each attribute takes two neighbouring cells, a full block for the foreground and a space for
    // the background. The 512 cells fit in the first seven rows; attribute 0x9E, for one, sits in
    // columns 76 and 77 of row 3.
    for (int attr = 0; attr < 256; ++attr) {
      SetCell(frame, 2 * attr, 0xDB, static_cast<uint8_t>(attr));
      SetCell(frame, 2 * attr + 1, 0x20, static_cast<uint8_t>(attr));
    }
    Image image;
    RenderFrame(frame, font, image);
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    for (int attr = 0; attr < 256; ++attr) {
      SCOPED_TRACE("attribute " + std::to_string(attr));
      // With blinking on, bit 7 of the attribute means blink and only three bits are left for the
      // background. 0x9E then has background 1 and blinks; with blinking off it has background 9.
      const int bg_index = c.blink_enabled ? (attr >> 4) & 7 : attr >> 4;
      const bool hidden = c.blink_enabled && (attr & 0x80) && !c.blink_visible;
      const Rgb8 bg = Expected(frame.colours[bg_index]);
      const Rgb8 fg = hidden ? bg : Expected(frame.colours[attr & 15]);
      // The full block fills all nine columns (0xDB is a line-drawing character).
      ASSERT_TRUE(
          CellIs(image, (2 * attr) % 80, (2 * attr) / 80, 9, 16, [&](int, int) { return fg; }));
      ASSERT_TRUE(CellIs(image, (2 * attr + 1) % 80, (2 * attr + 1) / 80, 9, 16,
                         [&](int, int) { return bg; }));
    }
  }
}

TEST(RenderFrame, EveryDacLevelScalesToEightBits) {
  const Font font = TestFont();
  // A palette holds only sixteen colours, so the 64 levels are spread over four frames. Red climbs
  // while green falls and blue climbs at half speed, so swapped channels would show up.
  for (int first = 0; first < 64; first += 16) {
    machine::Frame frame = TestFrame();
    for (int i = 0; i < 16; ++i) {
      const auto level = static_cast<uint8_t>(first + i);
      frame.colours[i] = {level, static_cast<uint8_t>(63 - level), static_cast<uint8_t>(level / 2)};
      SetCell(frame, i, 0xDB, static_cast<uint8_t>(i));
    }
    Image image;
    RenderFrame(frame, font, image);
    for (int i = 0; i < 16; ++i) {
      SCOPED_TRACE("level " + std::to_string(first + i));
      EXPECT_EQ(PixelAt(image, i * 9 + 3, 5), Expected(frame.colours[i]));
    }
  }
  // The standard colours' levels, and ones where rounding level * 255 / 63 would differ.
  const std::pair<uint8_t, uint8_t> widened[] = {{0, 0},    {11, 44},  {15, 60},  {21, 85},
                                                 {42, 170}, {48, 195}, {52, 211}, {63, 255}};
  for (const auto& [level, eight] : widened) {
    // Level 48 must give 192 + 3 = 195, where rounding 48 * 255 / 63 would give 194. The level is
    // printed as an int because a uint8_t would come out as a character.
    EXPECT_EQ(ScaleColour({level, level, level}), (Rgb8{eight, eight, eight})) << int{level};
  }
}

TEST(RenderFrame, NinthColumnRepeatsOnlyLineDrawingCharacters) {
  const Font font = TestFont();
  machine::Frame frame = TestFrame();
  for (int ch = 0; ch < 256; ++ch) SetCell(frame, ch, static_cast<uint8_t>(ch), 0x1E);
  const Rgb8 fg = Expected(frame.colours[0xE]);
  const Rgb8 bg = Expected(frame.colours[0x1]);
  for (int cell_width : {9, 8}) {
    SCOPED_TRACE("cell width " + std::to_string(cell_width));
    Image image;
    RenderFrame(frame, font, image, {cell_width});
    ASSERT_EQ(image.width, 80 * cell_width);
    ASSERT_EQ(image.height, 400);
    for (int ch = 0; ch < 256; ++ch) {
      SCOPED_TRACE("character " + std::to_string(ch));
      const bool line = ch >= 0xC0 && ch <= 0xDF;
      const uint8_t* glyph = font.Glyph(static_cast<uint8_t>(ch));
      ASSERT_TRUE(CellIs(image, ch % 80, ch / 80, cell_width, 16, [&](int x, int y) {
        const int bit = x < 8 ? x : (line ? 7 : -1);
        return bit >= 0 && (glyph[y] & (0x80 >> bit)) ? fg : bg;
      }));
    }
  }
}

TEST(RenderFrame, BlankedFrameIsBlack) {
  machine::Frame frame = TestFrame();
  // Solid blocks in all 2000 cells and a full-height cursor: if blanking missed either the text or
  // the cursor, coloured pixels would be left.
  for (int i = 0; i < 2000; ++i) SetCell(frame, i, 0xDB, 0x7F);
  frame.cursor_enabled = true;
  frame.cursor_start = 0;
  frame.cursor_end = 15;
  frame.blanked = true;
  Image image;
  image.width = 3;  // whatever it held before is replaced
  RenderFrame(frame, TestFont(), image);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  ASSERT_EQ(image.rgb.size(), 720u * 400 * 3);
  EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), 0), 720 * 400 * 3);
}

TEST(RenderFrame, CursorCoversItsScanLinesInTheForegroundColour) {
  const Font font = TestFont();
  // Column 79 of row 24 is the last cell of the screen. Column 80 is one past the end of its row,
  // and a cursor there must not wrap round to the start of the next row.
  struct Case {
    const char* name;
    bool enabled, phase;
    uint8_t start, end;
    int x, y;
    int first, last;  // scan lines drawn; first > last: none
  } cases[] = {
      {"underline", true, true, 13, 14, 10, 3, 13, 14},
      {"full block", true, true, 0, 15, 79, 24, 0, 15},
      {"end below the cell", true, true, 14, 31, 0, 0, 14, 15},
      {"start below the cell", true, true, 16, 17, 0, 0, 1, 0},
      {"start after end", true, true, 9, 3, 10, 3, 1, 0},
      {"disabled", false, true, 13, 14, 10, 3, 1, 0},
      {"blink phase off", true, false, 13, 14, 10, 3, 1, 0},
      {"off the screen", true, true, 13, 14, 80, 3, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Frame frame = TestFrame();
    for (int i = 0; i < 2000; ++i) SetCell(frame, i, 0x20, 0x4E);
    Image plain;
    RenderFrame(frame, font, plain);
    frame.cursor_enabled = c.enabled;
    frame.cursor_visible_phase = c.phase;
    frame.cursor_start = c.start;
    frame.cursor_end = c.end;
    frame.cursor_x = c.x;
    frame.cursor_y = c.y;
    Image image;
    RenderFrame(frame, font, image);
    const Rgb8 fg = Expected(frame.colours[0xE]);
    const Rgb8 bg = Expected(frame.colours[0x4]);
    size_t changed = 0;
    // The whole picture is compared, so a cursor drawn in the wrong place counts too. Colours 14
    // and 4 differ in all three channels, so each cursor pixel changes three bytes: two lines make
    // 2 * 9 * 3 = 54.
    for (size_t i = 0; i < image.rgb.size(); ++i) changed += image.rgb[i] != plain.rgb[i];
    const int lines = c.first <= c.last ? c.last - c.first + 1 : 0;
    EXPECT_EQ(changed, static_cast<size_t>(lines) * 9 * 3);
    // With no lines drawn, the unchanged byte count already says everything, and the cell at
    // column 80 has no pixels of its own to read.
    if (lines > 0) {
      EXPECT_TRUE(CellIs(image, c.x, c.y, 9, 16,
                         [&](int, int y) { return y >= c.first && y <= c.last ? fg : bg; }));
    }
  }
}

// A preset row scan of n of the VGA's 16 lines: the 25 rows and the row after them drawn as
// one picture of 26 rows, shown from n lines down (in a font of 16 lines, n of its lines);
// the cursor goes up with its row.
TEST(RenderFrame, APresetRowScanShowsTheRowsLinesHigher) {
  const Font font = TestFont();
  machine::Frame frame = TestFrame();
  for (int i = 0; i < 2000; ++i) SetCell(frame, i, static_cast<uint8_t>('A' + i % 26), 0x1F);
  for (int x = 0; x < 80; ++x) {
    frame.next_row[2 * x] = static_cast<uint8_t>('a' + x % 26);
    frame.next_row[2 * x + 1] = 0x4E;
  }
  // Only the bytes in use are copied, because cells has room for 50 rows; the next row must follow
  // directly after row 24 to become row 25 of the reference.
  std::vector<uint8_t> cells(frame.cells.begin(), frame.cells.begin() + frame.CellBytes());
  cells.insert(cells.end(), frame.next_row.begin(), frame.next_row.end());
  Image rows26;
  RenderCells(cells, 80, frame.colours, font, rows26);
  for (const int lines : {1, 7, 15}) {
    SCOPED_TRACE(lines);
    frame.scan_offset = static_cast<uint8_t>(lines);
    // The reference has no cursor, so it must be off for the comparison. The end of the loop body
    // turns it on, hence the reset in each pass.
    frame.cursor_enabled = false;
    Image image;
    RenderFrame(frame, font, image);
    ASSERT_EQ(image.height, 400);
    // Bytes to skip in the reference: 7 lines are 3 * 720 * 7 = 15120. It is 26 * 16 = 416 lines
    // tall, so 400 lines still remain even after skipping 15.
    const size_t from = 3 * static_cast<size_t>(image.width) * lines;
    EXPECT_TRUE(std::equal(image.rgb.begin(), image.rgb.end(), rows26.rgb.begin() + from));
    // The cursor's lines 13 and 14 of row 1, `lines` higher.
    frame.cursor_enabled = true;
    frame.cursor_visible_phase = true;
    frame.cursor_x = 3;
    frame.cursor_y = 1;
    frame.cursor_start = 13;
    frame.cursor_end = 14;
    Image with_cursor;
    RenderFrame(frame, font, with_cursor);
    const Rgb8 fg = Expected(frame.colours[0xF]);
    for (const int line : {16 + 13 - lines, 16 + 14 - lines}) {
      const uint8_t* p = with_cursor.rgb.data() + 3 * (static_cast<size_t>(line) * 720 + 3 * 9);
      EXPECT_TRUE(p[0] == fg.r && p[1] == fg.g && p[2] == fg.b) << line;
    }
  }
}

TEST(RenderFrame, CursorOnAHiddenBlinkingCharacterStillShows) {
  machine::Frame frame = TestFrame();
  frame.blink_enabled = true;
  frame.blink_visible = false;
  SetCell(frame, 0, 0xDB, 0x8A);
  frame.cursor_enabled = true;
  frame.cursor_start = 15;
  frame.cursor_end = 15;
  Image image;
  RenderFrame(frame, TestFont(), image);
  const Rgb8 fg = Expected(frame.colours[0xA]);
  const Rgb8 bg = Expected(frame.colours[0x0]);
  EXPECT_TRUE(CellIs(image, 0, 0, 9, 16, [&](int, int y) { return y == 15 ? fg : bg; }));
}

TEST(RenderFrame, GlyphsLoadedIntoTheVgaReplaceTheFontsWhereLoaded) {
  const Font font = TestFont();
  machine::Frame frame = TestFrame();
  SetCell(frame, 0, 'A', 0x07);  // map B: block 0, loaded
  SetCell(frame, 1, 'A', 0x0F);  // map A: block 1, not loaded: the front-end's font
  SetCell(frame, 2, 'B', 0x07);  // in a loaded block, a glyph never loaded is blank
  auto loaded = std::make_shared<machine::FontMemory>();
  loaded->loaded[0] = true;
  // Attribute bit 3 chooses the map: set for map A, clear for map B. Only map A is moved to block
  // 1 here, so the test relies on map B being block 0 by default.
  loaded->map_a = 1;
  for (int y = 0; y < machine::FontMemory::kSlotBytes; ++y) {
    loaded->glyphs['A' * machine::FontMemory::kSlotBytes + y] = static_cast<uint8_t>(y * 17);
  }
  frame.font = loaded;
  Image image;
  RenderFrame(frame, font, image);
  const Rgb8 fg7 = Expected(frame.colours[7]), fg15 = Expected(frame.colours[15]);
  const Rgb8 bg = Expected(frame.colours[0]);
  EXPECT_TRUE(CellIs(image, 0, 0, 9, 16,
                     [&](int x, int y) { return x < 8 && ((y * 17) & (0x80 >> x)) ? fg7 : bg; }));
  EXPECT_TRUE(CellIs(image, 1, 0, 9, 16, [&](int x, int y) {
    return x < 8 && (font.Glyph('A')[y] & (0x80 >> x)) ? fg15 : bg;
  }));
  EXPECT_TRUE(CellIs(image, 2, 0, 9, 16, [&](int, int) { return bg; }));
}

// 50 rows of 8-line cells fill the same 400 lines as 25 of 16: loaded glyphs show their
// first 8 lines, the front-end's font (a 16-line one, or a 14-line --font) its first 8.
TEST(RenderFrame, EightLineCellsMakeFiftyRowsInTheSameLines) {
  machine::Frame frame = TestFrame();
  frame.rows = 50;
  frame.cell_lines = 8;
  SetCell(frame, 49 * 80 + 79, 'A', 0x07);  // the last cell, in loaded glyphs
  SetCell(frame, 49 * 80 + 78, 'A', 0x0F);  // map A, not loaded: the font's glyph
  // Attribute 0x0E has bit 3 set, so this space comes from the front-end's font, where it is
  // blank; only the cursor can light the cell.
  SetCell(frame, 49 * 80, ' ', 0x0E);
  auto loaded = std::make_shared<machine::FontMemory>();
  loaded->loaded[0] = true;
  loaded->map_a = 1;
  for (int y = 0; y < machine::FontMemory::kSlotBytes; ++y) {
    loaded->glyphs['A' * machine::FontMemory::kSlotBytes + y] = static_cast<uint8_t>(y * 17 + 1);
  }
  frame.font = loaded;
  frame.cursor_enabled = true;
  frame.cursor_x = 0;
  frame.cursor_y = 49;
  frame.cursor_start = 6;
  frame.cursor_end = 7;
  const Rgb8 fg7 = Expected(frame.colours[7]), fg15 = Expected(frame.colours[15]);
  const Rgb8 bg = Expected(frame.colours[0]);
  for (const int font_height : {16, 14}) {
    SCOPED_TRACE(font_height);
    const Font font = TestFont(font_height);
    Image image;
    RenderFrame(frame, font, image);
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    EXPECT_TRUE(CellIs(image, 79, 49, 9, 8, [&](int x, int y) {
      return x < 8 && ((y * 17 + 1) & (0x80 >> x)) ? fg7 : bg;
    }));
    EXPECT_TRUE(CellIs(image, 78, 49, 9, 8, [&](int x, int y) {
      return x < 8 && (font.Glyph('A')[y] & (0x80 >> x)) ? fg15 : bg;
    }));
    // The cursor on lines 6 and 7 of the last row's first cell, a blank in yellow.
    const Rgb8 fg14 = Expected(frame.colours[14]);
    EXPECT_TRUE(CellIs(image, 0, 49, 9, 8, [&](int, int y) { return y >= 6 ? fg14 : bg; }));
  }
}

TEST(RenderCells, AnyNumberOfRowsAndColumnsWithBrightBackgrounds) {
  const TextPalette palette = TestPalette();
  struct Case {
    const char* name;
    int columns, rows, height, cell_width, glyphs;
  } cases[] = {
      {"a tall picture", 80, 60, 16, 9, 256},
      {"three columns, 8 x 8 font, 8-pixel cells", 3, 7, 8, 8, 256},
      {"512 glyphs: attribute bit 3 picks the second 256", 16, 20, 14, 9, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Font font = TestFont(c.height);
    if (c.glyphs == 512) {
      // The bound is fixed beforehand because the loop appends to the vector it reads. Inverting
      // the bytes and mixing in the index makes the second 256 glyphs differ from the first.
      for (size_t i = 0; i < size_t{256} * c.height; ++i) {
        font.glyphs.push_back(static_cast<uint8_t>(~font.glyphs[i] ^ i));
      }
    }
    const size_t count = static_cast<size_t>(c.columns) * c.rows;
    std::vector<uint8_t> cells(2 * count);
    for (size_t i = 0; i < count; ++i) {
      // Both factors are odd, so 256 cells in a row run through all characters and all attributes.
      // Cell 5 has character 155 and attribute 0x1D.
      cells[2 * i] = static_cast<uint8_t>(i * 31);
      cells[2 * i + 1] = static_cast<uint8_t>(i * 57);
    }
    Image image;
    RenderCells(cells, c.columns, palette, font, image, {c.cell_width});
    ASSERT_EQ(image.width, c.columns * c.cell_width);
    ASSERT_EQ(image.height, c.rows * c.height);
    for (int i = 0; i < c.columns * c.rows; ++i) {
      const uint8_t ch = cells[2 * static_cast<size_t>(i)];
      const uint8_t attr = cells[2 * static_cast<size_t>(i) + 1];
      const Rgb8 fg = Expected(palette[attr & 15]);
      const Rgb8 bg = Expected(palette[attr >> 4]);
      const bool line = ch >= 0xC0 && ch <= 0xDF;
      // Bit 3 picks the glyph half and still counts in the foreground colour. Cell 5 of the
      // 512-glyph case uses glyph 155 + 256 = 411, from byte 411 * 14 = 5754, in colour 13 on 1.
      const bool second = c.glyphs == 512 && (attr & 0x08) != 0;
      const uint8_t* glyph = font.glyphs.data() + (ch + (second ? 256 : 0)) * c.height;
      ASSERT_TRUE(
          CellIs(image, i % c.columns, i / c.columns, c.cell_width, c.height, [&](int x, int y) {
            const int bit = x < 8 ? x : (line ? 7 : -1);
            return bit >= 0 && (glyph[y] & (0x80 >> bit)) ? fg : bg;
          }));
    }

    // As indices of the 16 colours: the same picture.
    IndexedImage indexed;
    RenderCells(cells, c.columns, palette, font, indexed, {c.cell_width});
    ASSERT_EQ(indexed.width, image.width);
    ASSERT_EQ(indexed.height, image.height);
    ASSERT_EQ(indexed.palette.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(indexed.palette[i], Expected(palette[i]));
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const uint8_t index = indexed.pixels[static_cast<size_t>(y) * indexed.width + x];
        // The range check must stop the test before the palette is indexed. Colours are compared
        // rather than indices, which ties both outputs to the same picture.
        ASSERT_LT(index, 16);
        ASSERT_EQ(indexed.palette[index], PixelAt(image, x, y)) << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace textmode
