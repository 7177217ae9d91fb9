// The scene's picture kinds read back: the fixtures of tests/data/scene (drawn by the drawing
// kit, each with the cells it must give), the rules of each reader on small inputs, and the
// XBin entry --convert makes of them.
#include "formats/picture_convert/scene_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/picture_convert/picture_convert.h"
#include "pc/platform.h"
#include "pictures/best_palette.h"
#include "pictures/cell_picture.h"
#include "support/read_file.h"
#include "support/sauce_bytes.h"
#include "support/wide_ice_draw.h"

namespace picture_convert {
namespace {

// The closing slash belongs to the value: picture names and the names of their .cells files are
// appended to it as they are.
const std::string kScene = VELTRIX_TEST_DATA_DIR "/scene/";

// Copies the string's full length, so a zero byte inside it survives if the string was built with
// an explicit length. A bare literal turned into a std::string ends at its first zero byte, which
// is why the binary inputs below give their length.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A drawing that fails is recorded as a test failure in the reader's own words, but the caller is
// not stopped: it carries on with default-made cells in place of the missing ones.
SceneCells Draw(SceneKind kind, const std::string& bytes) {
  std::string problem;
  std::optional<SceneCells> cells = DrawSceneCells(kind, Bytes(bytes), &problem);
  EXPECT_TRUE(cells.has_value()) << problem;
  return cells.value_or(SceneCells{});
}

// Row y of the cells as text, trailing blanks left out.
std::string Text(const SceneCells& cells, int y) {
  std::string text;
  for (int x = 0; x < cells.width; ++x)
    text += static_cast<char>(cells.characters[y * cells.width + x]);
  // In a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the text is empty. In
  // a row of "ab" and 78 blanks it gives 1, and two characters are kept.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Packs the two palette indexes as a text-mode attribute, background in the high four bits:
// background 1 and foreground 15 give 0x1F. It holds for pictures of 16 colours only, as a
// foreground index of 16 or more would spill into the background's bits.
uint8_t Attr(const SceneCells& cells, int x, int y) {
  const size_t at = static_cast<size_t>(y) * cells.width + x;
  return static_cast<uint8_t>(cells.bg[at] << 4 | cells.fg[at]);
}

// A fixture's .cells file, the cells the drawing kit drew: width and height (16 bits, low
// byte first), then each cell's character and its foreground's and background's RGB.
struct DrawnCells {
  // Both stay 0 when the file is too short to hold its header.
  int width = 0, height = 0;
  // The whole file with its header, so the offsets below count from the file's first byte.
  std::string bytes;

  // The cast matters where char is signed: 0xFF would widen to -1 and spoil the values that are
  // put together with shifts and ORs.
  uint8_t At(size_t i) const { return static_cast<uint8_t>(bytes[i]); }
  // Four header bytes, then seven bytes for each cell: the character of cell 2 is at 4 + 14 = 18.
  uint8_t Character(int cell) const { return At(4 + 7 * static_cast<size_t>(cell)); }
  uint32_t Rgb(int cell, int which) const {  // 0: foreground, 1: background
    // Passes the header, the cells before this one, its character and, for the background, the
    // three foreground bytes: the background of cell 2 starts at 4 + 14 + 1 + 3 = 22.
    const size_t at = 4 + 7 * static_cast<size_t>(cell) + 1 + 3 * static_cast<size_t>(which);
    // Gives 0xRRGGBB, the form PaletteRgb also returns, so that the two can be compared directly.
    return uint32_t{At(at)} << 16 | At(at + 1) << 8 | At(at + 2);
  }
};

// The checks in here are EXPECT, as gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one. The early return does the stopping instead.
DrawnCells ReadDrawnCells(const std::string& file) {
  DrawnCells drawn;
  drawn.bytes = testing_support::ReadFile(kScene + file + ".cells");
  EXPECT_GE(drawn.bytes.size(), 4u) << file;
  // Without a whole header the At() calls below would index past the end of the bytes.
  if (drawn.bytes.size() < 4) return drawn;
  drawn.width = drawn.At(0) | drawn.At(1) << 8;
  drawn.height = drawn.At(2) | drawn.At(3) << 8;
  // The cell accessors have no bounds check and rely on this size: a picture of 80 x 25 cells
  // needs 4 + 7 * 2000 = 14,004 bytes.
  EXPECT_EQ(drawn.bytes.size(), 4 + 7 * static_cast<size_t>(drawn.width) * drawn.height) << file;
  return drawn;
}

// The palette holds three DAC levels for each colour, so colour 2 starts at byte 6. Each level is
// widened to 8 bits before packing, because the .cells files hold full 8-bit RGB.
uint32_t PaletteRgb(int colour) {
  const uint8_t* dac = kStandardPalette.data() + 3 * colour;
  return uint32_t{platform::DacLevelTo8Bits(dac[0])} << 16 |
         uint32_t{platform::DacLevelTo8Bits(dac[1])} << 8 | platform::DacLevelTo8Bits(dac[2]);
}

// Each fixture against the cells the drawing kit drew; the ANSI picture with 24-bit
// colours as common viewers draw it, its colours exact.
TEST(SceneCells, FixturesReadBackAsDrawn) {
  struct Case {
    const char* file;
    // Whether the picture brings a font of its own, which shows as a font height other than 0.
    bool font;
  };
  const Case cases[] = {{"ARTWORX.ADF", true}, {"ICEDRAW.IDF", true}, {"PCBOARD.PCB", false},
                        {"TUNDRA.TND", false}, {"AVATAR.AVT", false}, {"TRUECOL.ANS", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const DrawnCells expected = ReadDrawnCells(c.file);
    const std::string bytes = testing_support::ReadFile(kScene + c.file);
    SceneCells cells;
    // Only a value to be overwritten: SceneKindOf fills it in when it returns true, and the other
    // branch does not use it.
    SceneKind scene = SceneKind::kArtworx;
    if (SceneKindOf(PictureKindOf(c.file), &scene)) {
      cells = Draw(scene, bytes);
    } else {
      std::optional<SceneCells> drawn = AnsiTrueColourCells(Bytes(bytes));
      // Fatal, because the next step takes the cells out of the optional.
      ASSERT_TRUE(drawn.has_value());
      cells = std::move(*drawn);
    }
    // Both sizes must agree before the loop, which uses one running index for both sets of cells.
    // With another width the same index would mean another place, or lie past the end.
    ASSERT_EQ(cells.width, expected.width);
    ASSERT_EQ(cells.height, expected.height);
    EXPECT_EQ(cells.font_height != 0, c.font);
    // Cells run row by row: in 80 columns, i = 165 is column 5 of row 2.
    for (int i = 0; i < expected.width * expected.height; ++i) {
      SCOPED_TRACE(testing::Message() << "cell " << i % cells.width << "," << i / cells.width);
      ASSERT_EQ(cells.characters[i], expected.Character(i));
      // Colours are compared as RGB and not as indexes: a reader may number its palette as it
      // likes, as long as each index leads to the colour that was drawn.
      ASSERT_EQ(cells.Rgb(cells.fg[i]), expected.Rgb(i, 0));
      ASSERT_EQ(cells.Rgb(cells.bg[i]), expected.Rgb(i, 1));
    }
  }
  // A picture in the 16 colours alone has no such cells: it goes the usual way.
  EXPECT_FALSE(AnsiTrueColourCells(Bytes("\x1b[1;31mred\x1b[38;5;4mblue")).has_value());
}

// The cells of a picture of cells (XBin, raw cells) fixture, as the viewer decodes them.
TEST(SceneCells, CellFixturesReadBackAsDrawn) {
  for (const char* file : {"FONT512.XB", "WIDE.BIN", "TALL50.BIN"}) {
    SCOPED_TRACE(file);
    const std::string bytes = testing_support::ReadFile(kScene + file);
    const DrawnCells expected = ReadDrawnCells(file);
    const auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    CellPicture picture;
    if (std::string(file).ends_with(".XB")) {
      // ReadXBin returns null on success, so the assertion asks for a null pointer.
      ASSERT_EQ(ReadXBin(data, static_cast<int32_t>(bytes.size()), &picture), nullptr);
      EXPECT_EQ(picture.FontGlyphs, 512);
    } else {
      ReadBin(data, static_cast<int32_t>(bytes.size()), &picture);
    }
    ASSERT_EQ(picture.Width, expected.width);
    ASSERT_EQ(picture.Height, expected.height);
    // The decoder hands out one row for each call, from the top down, so NextRow has to be called
    // once for each y, in order.
    CellDecoder decoder(picture);
    // Two bytes a cell, the character and then its attribute: cell x is at 2x and 2x + 1.
    std::vector<uint8_t> row(2 * static_cast<size_t>(picture.Width));
    for (int y = 0; y < picture.Height; ++y) {
      ASSERT_TRUE(decoder.NextRow(row.data()));
      for (int x = 0; x < picture.Width; ++x) {
        SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
        const int cell = y * picture.Width + x;
        const uint8_t attr = row[2 * x + 1];
        ASSERT_EQ(row[2 * x], expected.Character(cell));
        // All eight bits are taken as colour, none as blink: 0x9E is foreground 14 on background
        // 9. Colours are looked up in the standard palette, so a fixture with a palette of its own
        // would not fit this test.
        ASSERT_EQ(PaletteRgb(attr & 15), expected.Rgb(cell, 0));
        ASSERT_EQ(PaletteRgb(attr >> 4), expected.Rgb(cell, 1));
      }
    }
    // Asked after the last row, when the decoder has gone through the whole picture.
    EXPECT_FALSE(decoder.Short());
  }
}

TEST(SceneCells, PcBoardCodes) {
  struct Case {
    const char* what;
    std::string text;
    std::string row0;
    int x;
    uint8_t attr;  // of cell x of row 0
    int height;
  };
  // The x of each case is a cell the code acts on. Column 10 of @POS counts from 1, so the c lands
  // at x = 9; a tab after "ab" goes from column 2 to 8. Of the 85 letters 80 fill the first row
  // and 5 go to a second, hence the height of 2.
  const Case cases[] = {
      {"@X sets background and foreground", "a@X1Fb", "ab", 1, 0x1F, 1},
      {"lower-case codes and digits", "a@x9eb", "ab", 1, 0x9E, 1},
      {"a code that is not one stays text", "@XZZ@", "@XZZ@", 0, 0x07, 1},
      {"@CLS@ forgets what came before", "old\r\nlines\r\n@CLS@@X4Enew", "new", 0, 0x4E, 1},
      {"@POS goes to a column from 1", "ab@POS:10@c", "ab       c", 9, 0x07, 1},
      {"tab to the next multiple of 8", "ab\tc", "ab      c", 8, 0x07, 1},
      {"the text ends at 0x1A", "ab\x1A@X1Fcd", "ab", 0, 0x07, 1},
      {"lines wrap at 80 columns", std::string(85, 'w'), std::string(80, 'w'), 79, 0x07, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SceneCells cells = Draw(SceneKind::kPcBoard, c.text);
    EXPECT_EQ(cells.height, c.height);
    EXPECT_EQ(Text(cells, 0), c.row0);
    EXPECT_EQ(Attr(cells, c.x, 0), c.attr);
  }
}

TEST(SceneCells, AvatarCodes) {
  struct Case {
    const char* what;
    // Some of these literals are split after a hex escape: without the split the letter that
    // follows, being a hex digit too, would be read as part of the escape ("\x1Ea" is one
    // character).
    std::string text;
    int y;
    std::string row;
    int x;
    uint8_t attr;
  };
  // In the case of the moves the cursor stands at column 2 after "ab"; one step down and two to
  // the left put c at column 0 of row 1, and one up and one to the right take d back to row 0. In
  // the case of the area the two counts are one less than its size: 1 and 2 fill 2 rows of 3
  // columns.
  const Case cases[] = {
      {"^Y repeats a character", "\x19z\x05", 0, "zzzzz", 4, 0x07},
      {"^V^A sets the attribute, ^V^B blinks",
       "\x16\x01\x1E"
       "a\x16\x02"
       "b",
       0, "ab", 1, 0x9E},
      {"^V^H goes to row and column from 1",
       "\x16\x08\x02\x03"
       "x",
       1, "  x", 2, 0x07},
      {"^V^C/^D/^E/^F move",
       "ab\x16\x04\x16\x05\x16\x05"
       "c\x16\x03\x16\x06"
       "d",
       1, "c", 0, 0x07},
      {"^L clears in cyan",
       "junk\x0c"
       "a",
       0, "a", 0, 0x03},
      {"^V^Y repeats a pattern",
       "\x16\x19\x02"
       "ab\x03",
       0, "ababab", 5, 0x07},
      {"^V^M fills an area", "\x16\x0d\x2a*\x01\x02", 1, "***", 2, 0x2A},
      {"^V^G blanks the rest of the row", "abc\r\x16\x01\x40\x16\x07", 0, "", 79, 0x40},
      {"a code cut short ends the picture", "ab\x16\x08\x02", 0, "ab", 1, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SceneCells cells = Draw(SceneKind::kAvatar, c.text);
    // Fatal, as Text and Attr index row y without a check of their own.
    ASSERT_GT(cells.height, c.y);
    EXPECT_EQ(Text(cells, c.y), c.row);
    EXPECT_EQ(Attr(cells, c.x, c.y), c.attr);
  }
}

// Each cast keeps the lowest eight bits of the shifted value, so 0x123456 gives 00 12 34 56. The
// braces make a string of exactly four characters, zero bytes included.
std::string BigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

TEST(SceneCells, TundraCodes) {
  const std::string head = "\x18TUNDRA24";
  // A move, then a cell in both colours, then a foreground change with its character.
  const SceneCells cells =
      Draw(SceneKind::kTundra, head + "\x01" + BigEndian(2) + BigEndian(77) +
                                   "\x06"
                                   "A" +
                                   BigEndian(0x123456) + BigEndian(0xABCDEF) +
                                   "BC\x02"
                                   "D" +
                                   BigEndian(0x00FF00) + std::string("\x01", 1) + BigEndian(99999) +
                                   BigEndian(99999));
  ASSERT_EQ(cells.width, 80);
  // The move went to row 2, column 77, so A, B and C take the last three columns. B and C come
  // without a code and keep both of A's colours, which the next two lines check.
  EXPECT_EQ(cells.characters[2 * 80 + 77], 'A');
  EXPECT_EQ(cells.Rgb(cells.fg[2 * 80 + 78]), 0x123456u);
  EXPECT_EQ(cells.Rgb(cells.bg[2 * 80 + 79]), 0xABCDEFu);
  EXPECT_EQ(cells.characters[3 * 80], 'D');  // wrapped
  EXPECT_EQ(cells.Rgb(cells.fg[3 * 80]), 0x00FF00u);
  // D's code carries a foreground only, so the background set with A still holds.
  EXPECT_EQ(cells.Rgb(cells.bg[3 * 80]), 0xABCDEFu);
  EXPECT_TRUE(cells.true_colours);
  // A move draws nothing: the far one leaves the height at the last row drawn.
  EXPECT_EQ(cells.height, 4);

  std::string problem;
  // One character short of the header, so it must be refused and not read as far as it goes.
  EXPECT_FALSE(DrawSceneCells(SceneKind::kTundra, Bytes("\x18TUNDRA2"), &problem));
  EXPECT_EQ(problem, "not a Tundra picture (no TUNDRA24 header)");
}

TEST(SceneCells, IceDrawRunsCountAWord) {
  // The lengths 4 and 8 are given because the window's bytes are mostly zero. Its columns run from
  // 0 to 0x4F, which makes 80.
  std::string data = std::string(
                         "\x04"
                         "1.4",
                         4) +
                     std::string("\0\0\0\0\x4f\0\0\0", 8);
  // A run is the word 1, then a count with its low byte first, then the character and attribute to
  // repeat: 2C 01 is 0x012C, or 300, more than one byte could count.
  data += std::string(
      "\x01\x00\x2c\x01"
      "R\x1e",
      6);  // 300 cells of R
  // A cell without a run in front, to show that reading goes on at the right byte after the run.
  data += std::string("E\x0f");
  // The 4096 bytes of font (256 glyphs of 16 rows) and 48 of palette (16 colours of 3 levels)
  // close the file, so the cells end where these begin.
  data += std::string(4096, '\x55') + std::string(48, '\x3f');
  const SceneCells cells = Draw(SceneKind::kIceDraw, data);
  // 301 cells fill three rows of 80 and 61 cells of a fourth.
  ASSERT_EQ(cells.height, 4);
  EXPECT_EQ(cells.characters[299], 'R');
  EXPECT_EQ(Attr(cells, 299 % 80, 299 / 80), 0x1E);
  EXPECT_EQ(cells.characters[300], 'E');
  EXPECT_EQ(cells.font[100], 0x55);
}

// An iCE Draw window of 65,536 columns filled by runs: 60 KB of them reach 655 million
// cells, which were kept (6.9 GB) before render or --convert could say it is too large.
// The size is found first and the cells are kept only when allowed: at the limit, not
// past it, and a limit below the cap is a budget passed (`cut`), not an unreadable picture.
TEST(SceneCells, TooManyCellsAreRefusedBeforeAnyIsKept) {
  const std::string huge = testing_support::WideIceDraw(65536, 10001);
  std::string problem;
  const std::optional<SceneSize> size =
      MeasureSceneCells(SceneKind::kIceDraw, Bytes(huge), &problem);
  ASSERT_TRUE(size.has_value()) << problem;
  EXPECT_EQ(size->width, 65536);
  // 10,001 runs of 65,535 cells are 655,415,535 cells. That is 55,535 more than 10,000 rows of
  // 65,536 hold, so the height stops at the row limit.
  EXPECT_EQ(size->height, 10000);
  EXPECT_EQ(size->font_height, 16);
  bool too_large = false;
  // The same bytes that were measured without trouble are refused here, because 655,360,000 cells
  // are over the limit. The flag is what tells this refusal from a picture that cannot be read.
  EXPECT_FALSE(
      DrawSceneCells(SceneKind::kIceDraw, Bytes(huge), &problem, kMaxSceneCells, &too_large));
  EXPECT_TRUE(too_large);
  EXPECT_EQ(problem,
            "65536 x 10000 cells: more than the 33554432 cells a picture may be drawn into");

  // Two runs: 131,070 cells in 2 rows of 65,536.
  const std::string two = testing_support::WideIceDraw(65536, 2);
  struct Case {
    size_t max_cells;
    bool drawn;
  };
  // 65,536 columns by 2 rows are 131,072 cells: a limit of just that many lets the picture
  // through, one cell less does not.
  for (const Case c : {Case{131072, true}, Case{131071, false}}) {
    SCOPED_TRACE(c.max_cells);
    // Cleared for each case, or the true left by the huge picture could pass for this call's
    // answer.
    too_large = false;
    const std::optional<SceneCells> cells =
        DrawSceneCells(SceneKind::kIceDraw, Bytes(two), &problem, c.max_cells, &too_large);
    EXPECT_EQ(cells.has_value(), c.drawn);
    EXPECT_EQ(too_large, !c.drawn);
    if (cells) {
      EXPECT_EQ(cells->height, 2);
      EXPECT_EQ(cells->characters.size(), 131072u);
      // Two runs of 65,535 end at cell 131,069. The last two cells of row 1 are reached by no run
      // and must come out blank.
      EXPECT_EQ(cells->characters[131069], 'X');
      EXPECT_EQ(cells->characters[131070], ' ');
    }
    // Drawn, it is still too wide for an XBin: refused in words, never a wrapped width.
    const ConvertedPicture converted =
        ConvertPicture(Bytes(two), PictureKind::kIceDraw, false, c.max_cells);
    // The two outcomes exclude each other: past the limit `cut` is set and the error stays empty,
    // while a picture that was drawn gets the error about its width. 65,536 is one more than a
    // 16-bit width can hold and would wrap to 0.
    EXPECT_EQ(converted.cut, !c.drawn);
    EXPECT_EQ(converted.error,
              c.drawn ? "65536 x 2 cells: an XBin holds at most 65535 columns and 65535 rows" : "");
    EXPECT_TRUE(converted.bytes.empty());
  }
}

// A picture goes 10,000 rows down at most; what goes further was dropped in silence (a
// PCBoard text of 60,000 lines showed its first 10,000, a Tundra cursor sent lower showed
// nothing): the drawing says so, and --convert warns.
TEST(SceneCells, RowsBelowTheLastAreDroppedAndSaidToBe) {
  // After `count` lines the cursor stands in row `count`, counted from 0. So lines(9999) + "x"
  // writes in row 9,999, the last one allowed, and lines(10000) + "x" one row too low.
  const auto lines = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "x\n";
    return text;
  };
  // A Tundra picture of a single cell: a move to the given row and column 0, then the letter A.
  const auto tundra_at = [](uint32_t row) {
    std::string data("\x18TUNDRA24\x01", 10);
    for (const uint32_t word : {row, 0u}) {
      // Highest byte first, as in BigEndian: row 9999 is 0x270F and goes out as 00 00 27 0F.
      for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>(word >> shift);
    }
    return data + "A";
  };
  // The version byte 1, then palette and font as zeros; the cells follow from byte 4289 on.
  const std::string artworx_head = std::string(1, '\x01') + std::string(192 + 4096, '\0');
  const auto ice_draw_cells = [](int64_t cells) {
    std::string data = std::string(
                           "\x04"
                           "1.4",
                           4) +
                       std::string("\0\0\0\0\x4f\0\0\0", 8);
    for (; cells > 0; cells -= 65535) {
      // A run's count is a 16-bit word, so more cells need several runs: 800,000 become twelve of
      // 65,535 and one of 13,580.
      const int64_t run = std::min<int64_t>(cells, 65535);
      data += std::string("\x01\x00", 2) + static_cast<char>(run & 0xFF) +
              static_cast<char>(run >> 8) + "R\x1e";
    }
    return data + std::string(4096 + 48, '\0');
  };
  struct Case {
    const char* name;
    SceneKind kind;
    std::string data;
    // The number of rows expected from measuring and from drawing; 0 where no cell falls inside
    // the picture.
    int height;
    bool cut;
  };
  // The cases come in pairs, the first just inside the limit and the second just past it. For
  // Artworx and iCE Draw that is 80 * 10,000 = 800,000 cells against 800,001; an Artworx cell
  // takes two bytes, hence the doubled length.
  const Case cases[] = {
      {"PCBoard, 10,000 lines", SceneKind::kPcBoard, lines(9999) + "x", 10000, false},
      {"PCBoard, 10,001 lines", SceneKind::kPcBoard, lines(10000) + "x", 10000, true},
      {"Avatar, an area on the last row", SceneKind::kAvatar,
       lines(9999) + std::string("\x16\x0d\x07X\x00\x00", 6), 10000, false},
      {"Avatar, an area of two rows from it", SceneKind::kAvatar,
       lines(9999) + std::string("\x16\x0d\x07X\x01\x00", 6), 10000, true},
      {"Tundra, a cell in row 9,999", SceneKind::kTundra, tundra_at(9999), 10000, false},
      {"Tundra, a cell in row 10,000", SceneKind::kTundra, tundra_at(10000), 0, true},
      {"Artworx, 10,000 rows", SceneKind::kArtworx, artworx_head + std::string(2 * 800000, 'a'),
       10000, false},
      {"Artworx, a cell more", SceneKind::kArtworx, artworx_head + std::string(2 * 800001, 'a'),
       10000, true},
      {"iCE Draw, runs to the last cell", SceneKind::kIceDraw, ice_draw_cells(800000), 10000,
       false},
      {"iCE Draw, a run past it", SceneKind::kIceDraw, ice_draw_cells(800001), 10000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    const std::optional<SceneSize> size = MeasureSceneCells(c.kind, Bytes(c.data), &problem);
    ASSERT_TRUE(size.has_value()) << problem;
    EXPECT_EQ(size->height, c.height);
    EXPECT_EQ(size->cut, c.cut);
    // With no row drawn there are no cells to compare or convert, so this case ends with its
    // measured size.
    if (c.height == 0) continue;
    const SceneCells cells = Draw(c.kind, c.data);
    // The size found by measuring alone and the size of the cells actually drawn must agree.
    EXPECT_EQ(cells.height, c.height);
    EXPECT_EQ(cells.cut, c.cut);
    const ConvertedPicture converted = ConvertPicture(Bytes(c.data), PictureKindOfScene(c.kind));
    // The size is tested first, so that warnings[0] is not read from an empty list.
    EXPECT_EQ(converted.warnings.size() == 1 && converted.warnings[0] == RowsDropped(), c.cut)
        << testing::PrintToString(converted.warnings);
  }
}

TEST(SceneCells, HeadersThatCannotBeRead) {
  struct Case {
    SceneKind kind;
    std::string data;
    const char* problem;
  };
  // Each input gets past the checks before the one it is about. The 100 bytes have the right
  // version and are only too short; 5000 bytes are more than the 4289 of an Artworx header, so the
  // version is what fails. The last one has a window from column 5 to column 4 and the 4096 + 48 =
  // 4144 bytes of font and palette that the check before it asks for.
  const Case cases[] = {
      {SceneKind::kArtworx, std::string(100, '\1'),
       "not an Artworx picture (its header is cut short)"},
      {SceneKind::kArtworx, std::string(5000, '\2'), "not an Artworx picture (version is not 1)"},
      {SceneKind::kIceDraw, std::string(5000, '\4'),
       "not an iCE Draw picture (no 1.4 header, or no font and palette)"},
      {SceneKind::kIceDraw,
       std::string("\x04"
                   "1.4\x05\0\0\0\x04\0\0\0",
                   12) +
           std::string(4144, '\0'),
       "the picture's window ends before it starts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::string problem;
    EXPECT_FALSE(DrawSceneCells(c.kind, Bytes(c.data), &problem));
    EXPECT_EQ(problem, c.problem);
  }
}

// --convert: an XBin entry that the viewer reads as the same cells, palette and font; a
// picture of 24-bit colours gets a palette of its own, each cell its nearest colours.
TEST(SceneCells, ConvertMakesTheXBinEntry) {
  for (const char* file : {"ARTWORX.ADF", "TUNDRA.TND", "PCBOARD.PCB", "TRUECOL.ANS"}) {
    SCOPED_TRACE(file);
    const std::string bytes = testing_support::ReadFile(kScene + file);
    const PictureKind kind = PictureKindOf(file);
    SceneKind scene = SceneKind::kArtworx;
    const bool scene_kind = SceneKindOf(kind, &scene);
    const ConvertedPicture converted = ConvertPicture(Bytes(bytes), kind);
    ASSERT_EQ(converted.extension, ".XB");
    const SceneCells cells =
        scene_kind ? Draw(scene, bytes) : AnsiTrueColourCells(Bytes(bytes)).value();
    CellPicture picture;
    ASSERT_EQ(
        ReadXBin(converted.bytes.data(), static_cast<int32_t>(converted.bytes.size()), &picture),
        nullptr);
    // With blinking off the attribute's top bit belongs to the background, which can then be any
    // of the 16 colours.
    EXPECT_TRUE(picture.NonBlink);
    ASSERT_EQ(picture.Width, cells.width);
    ASSERT_EQ(picture.Height, cells.height);
    // The entry carries a palette in two cases: the picture brought one, or one had to be made for
    // its 24-bit colours. Otherwise the comparison below uses the standard palette.
    EXPECT_EQ(picture.HasPalette, cells.own_palette || cells.true_colours);
    EXPECT_EQ(picture.FontHeight, cells.font_height);
    const uint8_t* palette = picture.HasPalette ? picture.Palette : kStandardPalette.data();
    CellDecoder decoder(picture);
    std::vector<uint8_t> row(2 * static_cast<size_t>(picture.Width));
    for (int y = 0; y < picture.Height; ++y) {
      ASSERT_TRUE(decoder.NextRow(row.data()));
      for (int x = 0; x < picture.Width; ++x) {
        const size_t at = static_cast<size_t>(y) * cells.width + x;
        ASSERT_EQ(row[2 * x], cells.characters[at]);
        // The cells of a 24-bit picture index a colour list that is not limited to 16, so their
        // index means nothing in the entry. The expected value is the palette entry nearest to the
        // cell's RGB; in other pictures the index must come through unchanged.
        const uint8_t fg = cells.true_colours ? NearestColour(palette, cells.Rgb(cells.fg[at]))
                                              : static_cast<uint8_t>(cells.fg[at]);
        ASSERT_EQ(row[2 * x + 1] & 15, fg) << x << "," << y;
      }
    }
    EXPECT_EQ(converted.warnings.size(), cells.true_colours ? 1u : 0u) << converted.warnings[0];
  }
  // The SAUCE metadata stays behind the cells, for the viewer's SAUCE key.
  const std::string record = "\x1A" + testing_support::SauceRecordBytes({.title = "Kept"});
  const ConvertedPicture converted = ConvertPicture(
      Bytes(testing_support::ReadFile(kScene + "PCBOARD.PCB") + record), PictureKind::kPcBoard);
  const std::string bytes(converted.bytes.begin(), converted.bytes.end());
  // The record string starts with its 0x1A, so the marker in front of the SAUCE data has to be
  // kept as well.
  EXPECT_TRUE(bytes.ends_with(record));
}

}  // namespace
}  // namespace picture_convert
