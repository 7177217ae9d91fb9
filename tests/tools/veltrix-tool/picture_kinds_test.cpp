// The pictures of cells in the tool: pack and build --convert turn the .ANS pictures the
// viewer's dialect cannot show into XBin entries and rename what opens them, pack .XB and
// .BIN as they are, convert texts; check reads them as the viewer does; render draws them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/xbin_writer/xbin_writer.h"
#include "host/textmode/textmode.h"
#include "pictures/cell_picture.h"
#include "shell/palette.h"
#include "support/sauce_bytes.h"
#include "tool_fixture.h"
#include "tools/png_reader.h"

namespace {

using tool_test::Result;

// Writes small character pictures into the fixture's folder, runs pack, build, check and render on
// them and reads the results back. Container entries are compared as bytes or, for converted
// pictures, turned into cells by Decode; images are read with ReadPng and compared by pixel. The
// two conversion tests share the files of WriteFiles, whereas the check and render tests make
// their own. Escape sequences, SAUCE records and XBin data are built by the helpers, so the
// expected attributes can be worked out from the sources here.
std::string E(const std::string& body) { return "\x1B[" + body; }

// A SAUCE record of a character picture: width and flags (bit 0: iCE colours).
std::string Sauce(uint16_t width, uint8_t flags) {
  // The 0x1A in front ends the picture's text, so that the record behind it is not taken for
  // characters to draw.
  return "\x1A" + testing_support::SauceRecordBytes({.width = width, .flags = flags});
}

// One row of two cells, each a character and its attribute: X in 0x9E (background 9, colour 14)
// and Y in 0x1F (background 1, colour 15). The tests also compare these bytes whole and cut the
// last one off.
std::string SmallXBin() {
  xbin_writer::XBinSource source;
  source.width = 2;
  source.height = 1;
  source.cells = {'X', 0x9E, 'Y', 0x1F};
  const std::vector<uint8_t> bytes = xbin_writer::BuildXBin(source);
  return {bytes.begin(), bytes.end()};
}

// The cells of an XBin entry, and its size.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> cells;
};
Decoded Decode(const std::string& entry) {
  CellPicture picture;
  const auto* data = reinterpret_cast<const uint8_t*>(entry.data());
  // A null result means the entry was read. The check is an EXPECT because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  EXPECT_EQ(ReadXBin(data, static_cast<int32_t>(entry.size()), &picture), nullptr);
  Decoded d{picture.Width, picture.Height, {}};
  // Two bytes a cell, row after row: the character of column x in row y is at 2 * (y * width + x),
  // its attribute right behind it.
  d.cells.resize(2 * static_cast<size_t>(d.width) * d.height);
  CellDecoder decoder(picture);
  for (int y = 0; y < d.height; ++y)
    decoder.NextRow(d.cells.data() + 2 * static_cast<size_t>(y) * d.width);
  // Asked only after the last row, when the decoder has been through all the cells.
  EXPECT_FALSE(decoder.Short());
  return d;
}

class PictureKindsTest : public tool_test::ToolTest {
 protected:
  // Files of every kind, with what --convert makes of each.
  void WriteFiles(const std::string& folder) {
    // Blink with a blue background, and the record's flag that turns blink into a bright
    // background: this needs a conversion.
    Write(folder + "/BRIGHT.ANS", E("5;44m") + "B" + Sauce(80, 1));
    // The same need, but stated by an escape sequence in the picture and not by a record.
    Write(folder + "/ICE.ANS", E("?33h") + E("5;41m") + "I");
    Write(folder + "/PLAIN.ANS", E("1;33m") + "plain\r\n");
    // 90 characters would wrap at 80 columns; the record's width of 100 keeps them on one row.
    Write(folder + "/WIDE.ANS", std::string(90, 'w') + "\r\nx" + Sauce(100, 0));
    // 250 line feeds put "end" on row 250 counted from 0, which makes 251 rows.
    Write(folder + "/LONG.ANS", std::string(250, '\n') + "end");
    Write(folder + "/PIC.XB", SmallXBin());
    // Two raw cells: 'a' with attribute 'b' (0x62), and character 0x1F with attribute 0x2E.
    Write(folder + "/RAW.BIN", std::string("ab\x1F\x2E") + Sauce(2, 0));
    Write(folder + "/UNIX.TXT", "one\n\ttwo\n");
  }
};

TEST_F(PictureKindsTest, PackConvertMakesXBinEntriesAndRenamesTheListsTargets) {
  WriteFiles("in");
  // The target ice.ans is in lower case although the file is ICE.ANS: renaming has to match names
  // whatever their case.
  Write("in/MAIN.AL",
        "Bright\"BRIGHT.ANS\r\nIce\"ice.ans\r\nPlain\"PLAIN.ANS\r\nWide\"WIDE.ANS\r\n"
        "Long\"LONG.ANS\r\nPic\"PIC.XB");
  const Result r =
      Run({"pack", "out.dat", "in/MAIN.AL", "in/BRIGHT.ANS", "in/ICE.ANS", "in/PLAIN.ANS",
           "in/WIDE.ANS", "in/LONG.ANS", "in/PIC.XB", "in/RAW.BIN", "in/UNIX.TXT", "--convert"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The container's size is not checked but copied from the output. The search for a space starts
  // 8 characters from the end, which skips the one before a last word such as "bytes" and its
  // newline, and so finds the space before the number.
  EXPECT_EQ(r.out,
            "in/BRIGHT.ANS: packed as BRIGHT.XB (bright backgrounds)\n"
            "in/ICE.ANS: packed as ICE.XB (bright backgrounds)\n"
            "in/WIDE.ANS: packed as WIDE.XB (100 columns)\n"
            "in/LONG.ANS: packed as LONG.XB (251 rows)\n"
            "out.dat: 9 entries, " +
                r.out.substr(r.out.rfind(' ', r.out.size() - 8) + 1));
  // A map would merge entries of the same name, so the count of 9 also shows that no two share
  // one.
  std::map<std::string, std::string> entries;
  for (const auto& [name, data] : Entries("out.dat")) entries[name] = data;
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries["MAIN.AL"],
            "Bright\"BRIGHT.XB\r\nIce\"ICE.XB\r\nPlain\"PLAIN.ANS\r\nWide\"WIDE.XB\r\n"
            "Long\"LONG.XB\r\nPic\"PIC.XB");
  EXPECT_EQ(entries["PLAIN.ANS"], E("1;33m") + "plain\r\n");
  EXPECT_EQ(entries["PIC.XB"], SmallXBin()) << "packed as it is";
  EXPECT_EQ(entries["RAW.BIN"], std::string("ab\x1F\x2E") + Sauce(2, 0));
  EXPECT_EQ(entries["UNIX.TXT"], "one\r\n        two\r\n");

  // Blinking blue (SAUCE iCE flag) is bright blue: attribute 0x97.
  const Decoded bright = Decode(entries["BRIGHT.XB"]);
  EXPECT_EQ(bright.width, 80);
  EXPECT_EQ(bright.height, 1);
  EXPECT_EQ(bright.cells[0], 'B');
  // Blue is 1 in an attribute, blink made bright adds 8, and the untouched foreground is 7: 0x97.
  EXPECT_EQ(bright.cells[1], 0x97);
  const Decoded ice = Decode(entries["ICE.XB"]);
  // Red is 1 in an escape sequence but 4 in an attribute; with 8 added it is 0xC, over foreground
  // 7.
  EXPECT_EQ(ice.cells[1], 0xC7) << "ESC[?33h: bright red behind light grey";
  const Decoded wide = Decode(entries["WIDE.XB"]);
  ASSERT_EQ(wide.width, 100);
  ASSERT_EQ(wide.height, 2);
  EXPECT_EQ(wide.cells[2 * 89], 'w') << "the line stays on one row of 100 columns";
  EXPECT_EQ(wide.cells[2 * 100], 'x');
  const Decoded tall = Decode(entries["LONG.XB"]);
  EXPECT_EQ(tall.height, 251);
  // Row 250, column 2 is the last letter of "end".
  EXPECT_EQ(tall.cells[2 * (250 * 80 + 2)], 'd');

  // The viewer can use all of it.
  Write("in/VELTRIX.ANS", "title");
  Write("in/KVO!PANEL.ANS", "panel");
  const Result check = Run({"check", "out.dat"});
  EXPECT_EQ(check.out.find("opens"), std::string::npos) << check.out;
}

TEST_F(PictureKindsTest, BuildConvertNamesEntriesByWhatTheyBecame) {
  WriteFiles("pack/art");
  Write("pack/VELTRIX.ANS", E("5;44m") + "title" + Sauce(80, 1));
  const Result r = Run({"build", "pack", "-o", "out.dat", "--convert", "--strip-sauce"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> entries;
  for (const auto& [name, data] : Entries("out.dat")) entries[name] = data;
  // The folder art becomes a list: first the way back to MAIN.AL, then a line for each file,
  // titled by its name without extension and sorted. UNIX.TXT is named UNIX.ASC here, whereas pack
  // kept its name.
  EXPECT_EQ(entries["ART.AL"],
            "..\"MAIN.AL\r\nBRIGHT\"BRIGHT.XB\r\nICE\"ICE.XB\r\nLONG\"LONG.XB\r\nPIC\"PIC.XB\r\n"
            "PLAIN\"PLAIN.ANS\r\nRAW\"RAW.BIN\r\nUNIX\"UNIX.ASC\r\nWIDE\"WIDE.XB");
  EXPECT_EQ(entries["RAW.BIN"], std::string("ab\x1F\x2E") + Sauce(2, 0))
      << "the record of raw cells gives their width: it stays";
  EXPECT_EQ(entries["UNIX.ASC"], "one\r\n        two\r\n");
  // The intro opens the title as an .ANS: it stays one, its bright background dark.
  EXPECT_EQ(entries.count("VELTRIX.XB"), 0u);
  // The five characters are ESC, [, 4, 4 and m: the blink parameter is gone and only the dark blue
  // background remains.
  EXPECT_EQ(entries["VELTRIX.ANS"].substr(0, 5), E("44m"));
  EXPECT_NE(r.err.find("VELTRIX.ANS: bright backgrounds dropped"), std::string::npos) << r.err;
}

TEST_F(PictureKindsTest, CheckReadsPicturesOfCellsAsTheViewerDoes) {
  // Without its last byte the second cell has no attribute, so the data ends within the only row.
  std::string short_cells = SmallXBin();
  short_cells.resize(short_cells.size() - 1);
  std::string bad_font = "XBIN\x1A\x01";
  // The rest of the 11-byte header, after the low byte of the width: 1 column, 1 row, a font of
  // 0x21 = 33 lines and the flag that a font follows. The length is given because the text starts
  // with a NUL, where a plain C string would end.
  bad_font += std::string("\0\x01\0\x21\x02", 5);
  Write("MAIN.AL", "Ok\"OK.XB\r\nShort\"SHORT.XB\r\nBad\"BAD.XB\r\nRaw\"RAW.BIN");
  Write("OK.XB", SmallXBin());
  Write("SHORT.XB", short_cells);
  Write("BAD.XB", bad_font + std::string(33 * 256, '\0'));
  Write("RAW.BIN", "ab");
  Write("VELTRIX.ANS", "t");
  Write("KVO!PANEL.ANS", "p");
  Write("ZOVUZO.AMD", "");
  // ZOVUZO.AMD lies in the folder but is not packed, so check has to report it missing: it looks
  // at the container alone.
  ASSERT_EQ(Run({"pack", "p.dat", "MAIN.AL", "OK.XB", "SHORT.XB", "BAD.XB", "RAW.BIN",
                 "VELTRIX.ANS", "KVO!PANEL.ANS"})
                .exit_code,
            0);
  const Result r = Run({"check", "p.dat"});
  EXPECT_EQ(r.exit_code, 1);
  // RAW.BIN has no record and still draws no message. The missing music and BAD.XB are the two
  // errors, which make the exit code 1; SHORT.XB is only a warning.
  EXPECT_EQ(r.out,
            "error: \"ZOVUZO.AMD\" is missing (the music of the intro)\n"
            "warning: SHORT.XB: the cells end in row 1 of 1; the rest shows empty\n"
            "error: BAD.XB: the viewer cannot show the picture: font height outside 1 to 32\n"
            "p.dat: 2 errors, 1 warning\n");
}

TEST_F(PictureKindsTest, RenderDrawsCellsInTheirOwnColoursAndGlyphs) {
  // 3 x 2 cells; glyph c of the 8-line font: every line c; glyph 256 + c: every line ~c.
  xbin_writer::XBinSource source;
  source.width = 3;
  source.height = 2;
  // The first two cells hold the same character, with attribute bit 3 clear and then set, so they
  // differ in glyph as well as colour. The last three have equal foreground and background and
  // must come out solid.
  source.cells = {0x0F, 0x07, 0x0F, 0x0F, 0xF0, 0x9A, 'a', 0x00, 'b', 0x11, 'c', 0xFF};
  // 16 colours of three levels, 10 to 57: all within the DAC's 0 to 63 and all different, so that
  // a swapped colour or component shows.
  for (int i = 0; i < 48; ++i) source.palette.push_back(static_cast<uint8_t>(i + 10));
  source.font_height = 8;
  for (int g = 0; g < 512; ++g) {
    source.font.insert(source.font.end(), 8, static_cast<uint8_t>(g < 256 ? g : ~g));
  }
  const std::vector<uint8_t> xbin = xbin_writer::BuildXBin(source);
  Write("p.xb", std::string(xbin.begin(), xbin.end()));
  // Cells are 9 pixels wide by default, as the widths further down show; at 8 each glyph bit is
  // one pixel.
  const Result r = Run({"render", "p.xb", "-o", "p.png", "--cell-width=8"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  textmode::Image image;
  ASSERT_TRUE(test_png::ReadPng((dir_ / "p.png").string(), &image));
  ASSERT_EQ(image.width, 24);
  ASSERT_EQ(image.height, 16);
  const auto colour = [&](int i) {
    return textmode::Rgb8{platform::DacLevelTo8Bits(source.palette[3 * i]),
                          platform::DacLevelTo8Bits(source.palette[3 * i + 1]),
                          platform::DacLevelTo8Bits(source.palette[3 * i + 2])};
  };
  for (int cell = 0; cell < 6; ++cell) {
    const uint8_t ch = source.cells[2 * cell];
    const uint8_t attr = source.cells[2 * cell + 1];
    // Bit 3 picks the second 256 glyphs and still counts in the colour. Character 0x0F with
    // attribute 0x07 gives bits 0x0F: four pixels of colour 0, then four of colour 7. With
    // attribute 0x0F the bits are 0xF0: four pixels of colour 15, then four of colour 0.
    const uint8_t bits = (attr & 0x08) != 0 ? static_cast<uint8_t>(~(256 + ch)) : ch;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Cells run three to a row: cell 4 is in column 1 of row 1, its top left pixel at 8,8.
        const uint8_t* p = image.Pixel(cell % 3 * 8 + x, cell / 3 * 8 + y);
        const textmode::Rgb8 want = colour(((bits << x) & 0x80) != 0 ? attr & 0x0F : attr >> 4);
        ASSERT_EQ((textmode::Rgb8{p[0], p[1], p[2]}), want)
            << "cell " << cell << " at " << x << "," << y;
      }
    }
  }

  // An .ANS that needs bright backgrounds, drawn as it will be packed; a 160-column .BIN.
  Write("b.ans", E("5;44m") + "B" + Sauce(80, 1));
  ASSERT_EQ(Run({"render", "b.ans", "-o", "b.png", "--convert"}).exit_code, 0);
  ASSERT_TRUE(test_png::ReadPng((dir_ / "b.png").string(), &image));
  EXPECT_EQ(image.width, 720);
  const uint8_t* corner = image.Pixel(0, 0);
  EXPECT_EQ((textmode::Rgb8{corner[0], corner[1], corner[2]}),
            (textmode::Rgb8{platform::DacLevelTo8Bits(BasePalette[27]),
                            platform::DacLevelTo8Bits(BasePalette[28]),
                            platform::DacLevelTo8Bits(BasePalette[29])}))
      << "light blue, colour 9, behind the B";
  // 960 bytes without a record: at the 160 columns assumed for raw cells that is 3 rows, each 16
  // pixels high.
  Write("r.bin", std::string(2 * 160 * 3, '\x20'));
  ASSERT_EQ(Run({"render", "r.bin", "-o", "r.png"}).exit_code, 0);
  ASSERT_TRUE(test_png::ReadPng((dir_ / "r.png").string(), &image));
  EXPECT_EQ(image.width, 160 * 9);
  EXPECT_EQ(image.height, 3 * 16);
}

}  // namespace
