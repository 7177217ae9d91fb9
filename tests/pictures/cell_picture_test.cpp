// Reading XBin and raw-cell pictures: headers, palettes, fonts, the four kinds of runs,
// and what the readers make of entries that are cut short.
#include "pictures/cell_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/xbin_writer/xbin_writer.h"
#include "support/sauce_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every row of the picture, decoded.
Bytes DecodeAll(const CellPicture& picture, bool* short_data = nullptr) {
  // One decoder serves all rows, in order from the top, because a run may go on into the next row
  // and the decoder has to remember what is left of it. With no call of Feed it works on the cells
  // the picture itself refers to.
  CellDecoder decoder(picture);
  Bytes cells(2 * static_cast<size_t>(picture.Width) * picture.Height);
  for (int y = 0; y < picture.Height; ++y) {
    decoder.NextRow(cells.data() + 2 * static_cast<size_t>(y) * picture.Width);
  }
  // Read only after the last row, when all the data the picture needs has been asked for.
  if (short_data != nullptr) *short_data = decoder.Short();
  return cells;
}

// Builds the 11 bytes by hand, with width and height low byte first: 80 becomes 0x50, 0x00. Flags
// used in this file are 0x01 for a palette, 0x02 for a font, 0x04 for runs and 0x10 for 512
// glyphs. No check is made, so wrong headers can be built as well.
Bytes Header(int width, int height, uint8_t font_height, uint8_t flags) {
  return {'X',
          'B',
          'I',
          'N',
          0x1A,
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(height >> 8),
          font_height,
          flags};
}

// The left operand is a copy, so constants such as a shared palette can be joined to several
// pictures without being changed.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Cells with runs of every kind and stretches without any.
Bytes TestCells(int width, int height) {
  Bytes cells;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bands of seven cells, moved on by one zone with each row. In row 0 columns 0 to 6 vary in
      // both bytes, 7 to 13 share the character, 14 to 20 share the attribute and 21 to 27 are the
      // same cell; row 1 starts with the shared character.
      const int zone = (x / 7 + y) % 4;
      uint8_t ch = static_cast<uint8_t>(x * 31 + y * 7);
      uint8_t attr = static_cast<uint8_t>(x * 13 + y);
      if (zone == 1) ch = 0xDB;
      if (zone == 2) attr = 0x9E;
      if (zone == 3) ch = 0xB0, attr = 0xF1;
      cells.push_back(ch);
      cells.push_back(attr);
    }
  }
  return cells;
}

TEST(CellPicture, XBinWrittenAndReadBack) {
  struct Case {
    const char* name;
    int width, height, font_height, glyphs;
    bool palette, compress;
  };
  const Case cases[] = {
      {"plain", 80, 3, 0, 0, false, false},
      {"compressed, wide", 255, 4, 0, 0, false, true},
      {"one column", 1, 70, 0, 0, false, true},
      {"palette and 16-line font", 160, 5, 16, 256, true, true},
      {"8-line font of 512 glyphs", 20, 2, 8, 512, false, true},
      {"32-line font, uncompressed", 3, 3, 32, 256, true, false},
      {"no rows", 80, 0, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xbin_writer::XBinSource source;
    source.width = c.width;
    source.height = c.height;
    source.cells = TestCells(c.width, c.height);
    source.compress = c.compress;
    if (c.palette) {
      // Values run from 63 down to 16, so they fit the six bits of a DAC colour and each entry
      // differs, which shows a shifted or swapped palette.
      for (int i = 0; i < 48; ++i) source.palette.push_back(static_cast<uint8_t>(63 - i));
    }
    source.font_height = c.font_height;
    for (int i = 0; i < c.glyphs * c.font_height; ++i)
      source.font.push_back(static_cast<uint8_t>(i * 5));
    const Bytes bytes = xbin_writer::BuildXBin(source);

    CellPicture picture;
    ASSERT_EQ(ReadXBin(bytes.data(), static_cast<int32_t>(bytes.size()), &picture), nullptr);
    EXPECT_EQ(picture.Width, c.width);
    EXPECT_EQ(picture.Height, c.height);
    EXPECT_TRUE(picture.NonBlink);
    EXPECT_EQ(picture.Compressed, c.compress);
    EXPECT_EQ(picture.HasPalette, c.palette);
    if (c.palette) {
      EXPECT_EQ(Bytes(picture.Palette, picture.Palette + 48), source.palette);
    }
    EXPECT_EQ(picture.FontHeight, c.font_height);
    EXPECT_EQ(picture.FontGlyphs, c.glyphs);
    if (c.font_height > 0) {
      EXPECT_EQ(Bytes(picture.Font, picture.Font + source.font.size()), source.font);
    }
    // Starts with the value the test does not want, so the check below also shows that DecodeAll
    // has set it.
    bool short_data = true;
    EXPECT_EQ(DecodeAll(picture, &short_data), source.cells);
    EXPECT_FALSE(short_data);
    // A picture without rows has 0 bytes either way and could not be smaller, and a single column
    // offers no run along a row, so both are left out.
    if (c.compress && c.width >= 20 && c.height > 0) {  // runs pay on longer rows
      EXPECT_LT(picture.CellBytes, static_cast<int32_t>(source.cells.size()));
    }
  }
}

TEST(CellPicture, RunsOfEachKindAcrossRows) {
  // A 3 x 2 picture, each case's runs written by hand.
  struct Case {
    const char* name;
    Bytes runs;
    Bytes cells;
  };
  // The top two bits of a count byte give the kind of run, the low six the number of cells less
  // one. 0x43 is one character with four attributes, 0x81 one attribute with two characters, 0xC5
  // one cell six times and 0x05 six cells in full. The runs of each case add up to the picture's 6
  // cells.
  const Case cases[] = {
      {"literal cells",
       {0x05, 'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5, 'f', 6},
       {'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5, 'f', 6}},
      {"one character, then its attributes: the run goes on into the second row",
       {0x43, 'x', 1, 2, 3, 4, 0x01, 'y', 5, 'z', 6},
       {'x', 1, 'x', 2, 'x', 3, 'x', 4, 'y', 5, 'z', 6}},
      {"one attribute, then its characters",
       {0x81, 0x4F, 'p', 'q', 0x83, 0x1E, 'r', 's', 't', 'u'},
       {'p', 0x4F, 'q', 0x4F, 'r', 0x1E, 's', 0x1E, 't', 0x1E, 'u', 0x1E}},
      {"one cell six times",
       {0xC5, 0xB1, 0xF0},
       {0xB1, 0xF0, 0xB1, 0xF0, 0xB1, 0xF0, 0xB1, 0xF0, 0xB1, 0xF0, 0xB1, 0xF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The font height of 16 has no effect, since only the flag for runs is set and no font
    // follows.
    const Bytes bytes = Header(3, 2, 16, 0x04) + c.runs;
    CellPicture picture;
    ASSERT_EQ(ReadXBin(bytes.data(), static_cast<int32_t>(bytes.size()), &picture), nullptr);
    bool short_data = true;
    EXPECT_EQ(DecodeAll(picture, &short_data), c.cells);
    EXPECT_FALSE(short_data);
  }
}

// The viewer reads a large entry a part at a time: any split of the cell data gives the
// same rows, runs and cells broken off anywhere.
TEST(CellPicture, CellsFedInPartsDecodeAsAWhole) {
  struct Case {
    const char* name;
    bool compress;
    bool raw;
  };
  const Case cases[] = {
      {"runs", true, false}, {"uncompressed", false, false}, {"raw cells", false, true}};
  for (const Case& c : cases) {
    xbin_writer::XBinSource source;
    source.width = 37;
    source.height = 9;
    source.cells = TestCells(source.width, source.height);
    source.compress = c.compress;
    Bytes bytes = xbin_writer::BuildXBin(source);
    CellPicture picture;
    if (c.raw) {
      bytes = source.cells;
      bytes.resize(bytes.size() - 3);  // a last row cut short
      ReadBin(bytes.data(), static_cast<int32_t>(bytes.size()), &picture);
      // Without a record ReadBin takes 160 columns, so the size is put right by hand. The 37 x 9
      // cells need 666 bytes and 663 are there: the last cell is gone and the one before it has
      // lost its attribute.
      picture.Width = source.width;
      picture.Height = source.height;
    } else {
      ASSERT_EQ(ReadXBin(bytes.data(), static_cast<int32_t>(bytes.size()), &picture), nullptr);
    }
    bool whole_short = true;
    const Bytes whole = DecodeAll(picture, &whole_short);
    // Parts of one byte break every cell and every run; 1000 is more than the 666 bytes of the
    // full cells, so there all the data comes at once.
    for (const int part : {1, 2, 3, 7, 64, 1000}) {
      SCOPED_TRACE(std::string(c.name) + ", parts of " + std::to_string(part));
      CellDecoder decoder(picture);
      const uint8_t* data = picture.Cells;
      int32_t given = 0;
      // Feeding nothing, and not as the last part, makes the decoder start without data instead of
      // with the whole picture.
      decoder.Feed(data, 0, false);
      Bytes cells(whole.size());
      for (int y = 0; y < picture.Height; ++y) {
        uint8_t* row = cells.data() + 2 * static_cast<size_t>(y) * picture.Width;
        // False means that the row is not complete and more data must be fed. The same row is then
        // asked for again, so the pointer may only move on after true.
        while (!decoder.NextRow(row)) {
          const int32_t count = std::min(part, picture.CellBytes - given);
          // The last argument marks the end of the data. After it NextRow must return true even
          // for cells that never came, or this loop would not end.
          decoder.Feed(data + given, count, given + count == picture.CellBytes);
          given += count;
        }
      }
      EXPECT_EQ(cells, whole);
      EXPECT_EQ(decoder.Short(), whole_short);
    }
  }
}

TEST(CellPicture, XBinThatCannotBeShown) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* problem;
  };
  const Bytes full_palette(48, 1);
  const Case cases[] = {
      {"empty", {}, "not an XBin picture (no XBIN header)"},
      {"header cut short", Bytes{'X', 'B', 'I', 'N', 0x1A, 80, 0, 1},
       "not an XBin picture (no XBIN header)"},
      {"lower-case name", Bytes{'x', 'b', 'i', 'n', 0x1A, 1, 0, 1, 0, 16, 0},
       "not an XBin picture (no XBIN header)"},
      {"palette cut short", Header(1, 1, 16, 0x01) + Bytes(47, 0), "the palette is cut short"},
      {"font of no lines", Header(1, 1, 0, 0x02) + Bytes(256, 0), "font height outside 1 to 32"},
      {"font of 33 lines", Header(1, 1, 33, 0x02) + Bytes(33 * 256, 0),
       "font height outside 1 to 32"},
      {"font cut short", Header(1, 1, 8, 0x03) + full_palette + Bytes(8 * 256 - 1, 0),
       "the font is cut short"},
      {"512 glyphs, 256 there", Header(1, 1, 8, 0x12) + Bytes(8 * 256, 0), "the font is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellPicture picture;
    const char* problem = ReadXBin(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &picture);
    ASSERT_NE(problem, nullptr);
    EXPECT_STREQ(problem, c.problem);
  }
  // Without the font flag its height byte means nothing.
  const Bytes no_font = Header(1, 1, 0, 0x00) + Bytes{'a', 7};
  CellPicture picture;
  EXPECT_EQ(ReadXBin(no_font.data(), static_cast<int32_t>(no_font.size()), &picture), nullptr);
}

TEST(CellPicture, XBinCellsCutShortAreEmpty) {
  struct Case {
    const char* name;
    Bytes bytes;
    Bytes cells;
  };
  // Cells are dropped whole: the "b" without its attribute is not shown, and its cell is 0, 0. In
  // the last case 0x42 promises three attributes for "x"; two are there, so the third cell is
  // empty, as is the fourth, which has no run.
  const Case cases[] = {
      {"uncompressed, a cell and a half",
       Header(2, 2, 16, 0) + Bytes{'a', 7, 'b'},
       {'a', 7, 0, 0, 0, 0, 0, 0}},
      {"a run's count without its cell", Header(2, 1, 16, 0x04) + Bytes{0xC1}, {0, 0, 0, 0}},
      {"a run of three, two there",
       Header(4, 1, 16, 0x04) + Bytes{0x42, 'x', 1, 2},
       {'x', 1, 'x', 2, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellPicture picture;
    // Missing cells are no reason to refuse a picture, unlike a short palette or font: the reader
    // succeeds and only the decoder reports the shortage.
    ASSERT_EQ(ReadXBin(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &picture), nullptr);
    bool short_data = false;
    EXPECT_EQ(DecodeAll(picture, &short_data), c.cells);
    EXPECT_TRUE(short_data);
  }
}

// A SAUCE record (data type, file type, comment lines), with "COMNT" and the lines.
Bytes Sauce(uint8_t data_type, uint8_t file_type, uint8_t comment_lines) {
  std::string out;
  if (comment_lines > 0) {
    out = "COMNT";
    // Five bytes of name and 64 for each line, filled with spaces: two lines take 133 bytes. With
    // no lines the block is left out altogether.
    out.resize(5 + 64 * comment_lines, ' ');
  }
  out += testing_support::SauceRecordBytes(
      {.data_type = data_type, .file_type = file_type, .comment_lines = comment_lines});
  return Bytes(out.begin(), out.end());
}

TEST(CellPicture, BinWidthAndLength) {
  struct Case {
    const char* name;
    Bytes bytes;
    int width;
    int height;
    int cell_bytes;
  };
  const Bytes cells(2 * 160 * 3, 0x1A);  // 0x1A cells are cells, not an end mark
  // The file type of a binary text record is half the width, so 40 means 80 columns and 960 bytes
  // make 6 rows. A 0x1A right before the record or its comments is taken as the end mark, even if
  // it was a cell's byte: that leaves 959, and the height still counts the broken row. Without a
  // record no byte is taken.
  const Case cases[] = {
      {"no record: 160 columns", cells, 160, 3, 960},
      {"a last row cut short", Bytes(2 * 161 + 1, 'x'), 160, 2, 323},
      {"record of binary text, 80 columns", cells + Sauce(5, 40, 0), 80, 6, 959},
      {"comments and the end mark before the record", cells + Bytes{0x1A} + Sauce(5, 20, 2), 40, 12,
       960},
      {"record of another data type", cells + Sauce(1, 40, 0), 160, 3, 959},
      {"binary text without a width", cells + Sauce(5, 0, 0), 160, 3, 959},
      {"empty", {}, 160, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellPicture picture;
    ReadBin(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &picture);
    EXPECT_EQ(picture.Width, c.width);
    EXPECT_EQ(picture.Height, c.height);
    EXPECT_EQ(picture.CellBytes, c.cell_bytes);
    EXPECT_FALSE(picture.HasPalette);
    EXPECT_EQ(picture.FontHeight, 0);
    bool short_data = true;
    const Bytes decoded = DecodeAll(picture, &short_data);
    // The height comes from the number of bytes, so a broken last row is not reported as short
    // here, although cells are missing from it.
    EXPECT_FALSE(short_data);
    ASSERT_EQ(decoded.size(), 2 * static_cast<size_t>(c.width) * c.height);
    // The cells there, then empty ones.
    const size_t whole = static_cast<size_t>(c.cell_bytes / 2 * 2);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + whole, c.bytes.begin()));
    EXPECT_TRUE(
        std::all_of(decoded.begin() + whole, decoded.end(), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
