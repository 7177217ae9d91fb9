// LoadAnsiPicture and LoadTextPicture with the program's Screen and Archive on the
// emulated PC, the archive built in a temporary DOS directory.
#include "pictures/picture_loaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_fixture.h"
#include "archive/data_archive.h"
#include "base/globals.h"
#include "formats/xbin_writer/xbin_writer.h"
#include "screen/extended_page.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"

namespace {

constexpr uint8_t kMarker = 0xB1;  // fills the page so that untouched rows show

// The 16 text colours the viewer's menu shows.
const uint8_t* BasePaletteForTests() { return BasePalette.data(); }

// A 2 x 1 XBin with a font whose glyph g has line y = g + 3 * y (plus 100 for the second
// 256 glyphs).
std::string FontXBin(int height, int glyphs) {
  xbin_writer::XBinSource source;
  source.width = 2;
  source.height = 1;
  source.cells = {'A', 0x07, 'A', 0x0F};
  source.font_height = height;
  for (int g = 0; g < glyphs; ++g) {
    for (int y = 0; y < height; ++y)
      source.font.push_back(static_cast<uint8_t>(g + 3 * y + (g >= 256 ? 100 : 0)));
  }
  const std::vector<uint8_t> bytes = xbin_writer::BuildXBin(source);
  return {bytes.begin(), bytes.end()};
}

std::string BigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A Tundra picture of 40 cells in 40 shades of red on 40 of blue, then a cell in pure green.
std::string ShadesTundra() {
  std::string data = "\x18TUNDRA24";
  for (uint32_t i = 0; i < 40; ++i) {
    data += "\x06\xdc" + BigEndian((60 + 4 * i) << 16) + BigEndian(100 + 3 * i);
  }
  return data + "\x02G" + BigEndian(0x00FF00);
}

// An Artworx picture: DAC entry 20 (text colour 6) is pure red, glyph g's lines are all g.
std::string SmallArtworx() {
  std::string data(1 + 192 + 4096, '\0');
  data[0] = 1;
  data[1 + 3 * 20] = 63;
  for (int g = 0; g < 256; ++g) {
    for (int y = 0; y < 16; ++y) data[1 + 192 + 16 * g + y] = static_cast<char>(g);
  }
  return data + "A\x06B\x16";
}

class PictureLoaderTest : public archive_test::MachineWithFiles {
 protected:
  void SetUp() override {
    WriteArchive({{"AB.ASC", "AB\r\nZ"},
                  {"EMPTY.ASC", ""},
                  {"LONG.ASC", std::string(100, 'L')},
                  {"CONTROL.ASC",
                   "a\tb\x1A"
                   "c\x1B[31md"},
                  {"TALL.ASC", std::string(210, '\n') + "T"},
                  {"PIC.ANS", "\x1B[1;31mX\x1B[2;1HY\r\n\n"},
                  {"F8.XB", FontXBin(8, 512)},
                  {"F16.XB", FontXBin(16, 256)},
                  {"F32.XB", FontXBin(32, 256)},
                  {"EMPTY.ANS", ""},
                  {"SHADES.TND", ShadesTundra()},
                  {"SMALL.ADF", SmallArtworx()},
                  {"CODES.PCB", "@X1Fab@X4Ec\r\n@X9Ed"},
                  {"BROKEN.IDF",
                   "\x04"
                   "1.4"}});
    Screen = NewScreenBuffer(80, 175);
    Archive = NewDataArchive("ansi.dat");
    for (int i = 0; i < Screen->Columns * Screen->Rows * 2; ++i) Screen->Page[i] = kMarker;
  }
  void TearDown() override {
    DisposeDataArchive(Archive);
    DisposeScreenBuffer(Screen);
    ResetProgramGlobals();
    EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
  }

  uint8_t Char(int x, int y) const { return Screen->Page[2 * (y * 80 + x)]; }
  uint8_t Attr(int x, int y) const { return Screen->Page[2 * (y * 80 + x) + 1]; }
  std::string RowText(int y, int from, int count) const {
    std::string text;
    for (int x = from; x < from + count; ++x) text += static_cast<char>(Char(x, y));
    return text;
  }
  // Rows outside [first, last] still hold the marker.
  void ExpectUntouchedOutside(int first, int last) const {
    for (int y = 0; y < Screen->Rows; ++y) {
      if (y >= first && y <= last) continue;
      for (int x = 0; x < 80; ++x) ASSERT_EQ(Char(x, y), kMarker) << x << "," << y;
    }
  }
};

TEST_F(PictureLoaderTest, TextPictureInBrightWhiteOnDarkGrey) {
  LoadTextPicture("ab.asc", 0, 25);
  EXPECT_EQ(RowText(25, 0, 3), "AB ");
  EXPECT_EQ(RowText(26, 0, 2), "Z ");
  for (int y = 25; y <= 199; ++y) {
    for (int x = 0; x < 80; ++x) {
      ASSERT_EQ(Attr(x, y), 0x8F) << x << "," << y;
      if (y > 26 || (y == 26 && x > 0) || (y == 25 && x > 1)) {
        ASSERT_EQ(Char(x, y), ' ');
      }
    }
  }
  ExpectUntouchedOutside(25, 199);
  EXPECT_EQ(Screen->MaxRow, 26);
  EXPECT_EQ(Screen->GetX(), 1);
  EXPECT_EQ(Screen->GetY(), 26);
}

TEST_F(PictureLoaderTest, TextPicturesFollowTheRulesOfPutChar) {
  struct Case {
    const char* name;
    int cursor_x, cursor_y, max_row;
    int row;
    std::string text;  // expected at the start of `row`
  };
  const Case cases[] = {
      {"EMPTY.ASC", 0, 25, 25, 25, "  "},
      {"LONG.ASC", 20, 26, 26, 26, std::string(20, 'L') + " "},
      {"CONTROL.ASC", 8, 25, 25, 25, "abc[31md "},  // tab, 0x1A and ESC ignored
      {"TALL.ASC", 0, 235, 235, 199, " "},          // the glyph below the page is dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadTextPicture(c.name, 0, 25);
    EXPECT_EQ(Screen->GetX(), c.cursor_x);
    EXPECT_EQ(Screen->GetY(), c.cursor_y);
    EXPECT_EQ(Screen->MaxRow, c.max_row);
    EXPECT_EQ(RowText(c.row, 0, static_cast<int>(c.text.size())), c.text);
  }
  EXPECT_EQ(Char(0, 224), kMarker);  // the rows below the area were not blanked
}

TEST_F(PictureLoaderTest, AMissingTextPictureLeavesItsErrorLine) {
  LoadTextPicture("NOSUCH.ASC", 0, 25);
  EXPECT_EQ(RowText(25, 0, 21), "Error reading ASC... ");
  EXPECT_EQ(Attr(0, 25), 0x8F);
  EXPECT_EQ(Screen->GetX(), 0);
  EXPECT_EQ(Screen->GetY(), 26);
  EXPECT_EQ(Screen->MaxRow, 26);
  ExpectUntouchedOutside(25, 199);
}

TEST_F(PictureLoaderTest, AnsiPictureOnBlackBlanks) {
  Screen->MaxRow = 180;
  LoadAnsiPicture("PIC.ANS", 0, 25);
  EXPECT_EQ(Char(0, 25), 'X');
  EXPECT_EQ(Attr(0, 25), 0x0C);
  EXPECT_EQ(Char(2, 26), 'Y');  // positioned from the origin, column first
  EXPECT_EQ(Char(1, 25), ' ');
  EXPECT_EQ(Attr(1, 25), 0x00);
  EXPECT_EQ(Attr(79, 199), 0x00);
  ExpectUntouchedOutside(25, 199);
  EXPECT_EQ(Screen->MaxRow, 28);  // reset to the origin, then raised by the line feeds

  LoadAnsiPicture("EMPTY.ANS", 0, 2);
  EXPECT_EQ(Char(0, 25), ' ');
  EXPECT_EQ(Screen->MaxRow, 2);
  EXPECT_EQ(Screen->GetY(), 2);
}

TEST_F(PictureLoaderTest, AMissingAnsiPictureLeavesAVisibleErrorLine) {
  struct Case {
    int max_row_before, max_row_after;
  };
  // The blanking's blanks raise MaxRow to the area's last row, and no one resets it.
  for (const Case& c : {Case{3, 199}, Case{210, 210}}) {
    SCOPED_TRACE(c.max_row_before);
    Screen->MaxRow = c.max_row_before;
    LoadAnsiPicture("NOSUCH.ANS", 0, 25);
    EXPECT_EQ(RowText(25, 0, 21), "Error reading ANS... ");
    EXPECT_EQ(Attr(0, 25), 0x07);  // light grey on black, not the blanking's black on black
    EXPECT_EQ(Attr(20, 25), 0x00);
    EXPECT_EQ(Screen->GetX(), 0);
    EXPECT_EQ(Screen->GetY(), 26);
    EXPECT_EQ(Screen->MaxRow, c.max_row_after);
  }
}

// The screen's cells are 16 lines: every font fills them, stretched or squeezed; the ROM's
// glyphs come back with the page's release.
TEST_F(PictureLoaderTest, PictureFontsFillTheSixteenLinesOfACell) {
  struct Case {
    const char* name;
    int height;
    bool second_half;  // attribute bit 3 picks glyphs 256-511
  };
  const Case cases[] = {{"F8.XB", 8, true}, {"F16.XB", 16, false}, {"F32.XB", 32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadCellPicture(c.name, CellPictureKind::kXBin, 25);
    ASSERT_NE(PicturePage, nullptr);
    const auto font = m_.CaptureFrame().font;
    ASSERT_NE(font, nullptr);
    for (const uint8_t attr : {0x07, 0x0F}) {
      const uint8_t* glyph = font->Glyph('A', attr);
      ASSERT_NE(glyph, nullptr);
      const int g = 'A' + (c.second_half && attr == 0x0F ? 256 : 0);
      for (int y = 0; y < 16; ++y) {
        ASSERT_EQ(glyph[y],
                  static_cast<uint8_t>(g + 3 * (y * c.height / 16) + (g >= 256 ? 100 : 0)))
            << "attribute " << int{attr} << ", line " << y;
      }
    }
    ReleasePicturePage();
    EXPECT_EQ(PicturePage, nullptr);
    EXPECT_EQ(m_.CaptureFrame().font, nullptr);
    EXPECT_EQ(m_.Probe().ExtendedMemoryInUse(), 0u);
  }
}

// The scene's kinds go into a picture page as the pictures of cells do: their attributes as
// they stand, their palette and font while shown; 24-bit colours as 16 chosen for them.
TEST_F(PictureLoaderTest, ScenePicturesFillAPictureOfCells) {
  std::vector<uint8_t> row(160);
  LoadScenePicture("CODES.PCB", SceneKind::kPcBoard, 25, BasePaletteForTests());
  ASSERT_NE(PicturePage, nullptr);
  EXPECT_EQ(PicturePage->Columns, 80);
  EXPECT_EQ(PicturePage->Rows, 2);
  EXPECT_FALSE(PicturePage->HasPalette);
  PicturePage->LoadRow(0, row.data());
  EXPECT_EQ(std::string(
                {static_cast<char>(row[0]), static_cast<char>(row[2]), static_cast<char>(row[4])}),
            "abc");
  EXPECT_EQ(row[1], 0x1F);
  EXPECT_EQ(row[5], 0x4E);
  PicturePage->LoadRow(1, row.data());
  EXPECT_EQ(row[1], 0x9E);  // a bright background
  ReleasePicturePage();

  LoadScenePicture("SMALL.ADF", SceneKind::kArtworx, 25, BasePaletteForTests());
  ASSERT_NE(PicturePage, nullptr);
  ASSERT_TRUE(PicturePage->HasPalette);
  EXPECT_EQ(PicturePage->Palette[3 * 6], 63);  // DAC entry 20 is text colour 6
  ASSERT_NE(m_.CaptureFrame().font, nullptr);
  EXPECT_EQ(m_.CaptureFrame().font->Glyph('B', 0x07)[5], 'B');
  ReleasePicturePage();
  EXPECT_EQ(m_.CaptureFrame().font, nullptr);

  LoadScenePicture("SHADES.TND", SceneKind::kTundra, 25, BasePaletteForTests());
  ASSERT_NE(PicturePage, nullptr);
  ASSERT_TRUE(PicturePage->HasPalette);
  PicturePage->LoadRow(0, row.data());
  // Pure green stands out from the reds and blues: it gets a colour of its own; the cells
  // the picture does not draw show the darkest of the 16, the nearest to black.
  const uint8_t green = row[2 * 40 + 1] & 15;
  EXPECT_EQ(PicturePage->Palette[3 * green], 0);
  EXPECT_EQ(PicturePage->Palette[3 * green + 1], 63);
  const auto brightness = [&](int c) {
    return PicturePage->Palette[3 * c] + PicturePage->Palette[3 * c + 1] +
           PicturePage->Palette[3 * c + 2];
  };
  const uint8_t blank = row[2 * 41 + 1] >> 4;
  for (int c = 0; c < 16; ++c) EXPECT_LE(brightness(blank), brightness(c)) << c;
  // The reds rise along the row.
  int last_red = -1;
  for (int x = 0; x < 40; x += 8) {
    const int red = PicturePage->Palette[3 * (row[2 * x + 1] & 15)];
    EXPECT_GE(red, last_red) << x;
    last_red = red;
  }
  ReleasePicturePage();

  LoadScenePicture("BROKEN.IDF", SceneKind::kIceDraw, 25, BasePaletteForTests());
  EXPECT_EQ(PicturePage, nullptr);
  EXPECT_EQ(RowText(25, 0, 20), "Error reading IDF...");
  EXPECT_EQ(RowText(26, 0, 20), "not an iCE Draw pict");
  LoadScenePicture("NOSUCH.AVT", SceneKind::kAvatar, 25, BasePaletteForTests());
  EXPECT_EQ(RowText(25, 0, 20), "Error reading AVT...");
  EXPECT_EQ(m_.Probe().ExtendedMemoryInUse(), 0u);
}

TEST_F(PictureLoaderTest, RepeatedLoadsFreeEveryBlock) {
  const uint64_t in_use = m_.Probe().HeapInUse();
  for (int i = 0; i < 50; ++i) {
    LoadTextPicture("AB.ASC", 0, 25);
    LoadAnsiPicture("PIC.ANS", 0, 25);
    LoadTextPicture("NOSUCH.ASC", 0, 25);
    LoadAnsiPicture("EMPTY.ANS", 0, 25);
    LoadScenePicture("SHADES.TND", SceneKind::kTundra, 25, BasePaletteForTests());
    ReleasePicturePage();
  }
  EXPECT_EQ(m_.Probe().HeapInUse(), in_use);
}

}  // namespace
