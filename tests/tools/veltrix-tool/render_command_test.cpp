// veltrix-tool render: the PNG shows the cells the viewer's interpreter and text loader
// draw, as many rows as the picture has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/xbin_writer/xbin_writer.h"
#include "host/textmode/textmode.h"
#include "shell/palette.h"
#include "support/byte_pattern.h"
#include "support/read_file.h"
#include "support/sauce_bytes.h"
#include "tool_fixture.h"
#include "tools/png_reader.h"

namespace {

namespace fs = std::filesystem;
using tool_test::Result;

using test_png::ReadPng;

// Rows of 80 cells, all `fill_attribute` blanks, with texts put in.
struct Cells {
  struct Text {
    int column, row;
    std::string text;
    uint8_t attribute;
  };
  int rows;
  uint8_t fill_attribute;
  std::vector<Text> texts;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> cells;
    for (int i = 0; i < rows * 80; ++i) {
      cells.push_back(' ');
      cells.push_back(fill_attribute);
    }
    for (const Text& t : texts) {
      for (size_t i = 0; i < t.text.size(); ++i) {
        const size_t at = 2 * (static_cast<size_t>(t.row) * 80 + t.column + i);
        cells[at] = static_cast<uint8_t>(t.text[i]);
        cells[at + 1] = t.attribute;
      }
    }
    return cells;
  }
};

// The console font and the viewer's colours, as render draws with them.
class RenderCommandTest : public tool_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    std::string err;
    ASSERT_TRUE(textmode::LoadDefaultFont(&font, &err)) << err;
    for (size_t i = 0; i < palette.size(); ++i) {
      palette[i] = {BasePalette[3 * i], BasePalette[3 * i + 1], BasePalette[3 * i + 2]};
    }
  }
  textmode::Font font;
  textmode::TextPalette palette;
};

TEST_F(RenderCommandTest, DrawsTheCellsOfThePictureAsTallAsItIs) {
  struct Case {
    const char* what;
    const char* file;
    std::string picture;
    std::vector<std::string> options;
    Cells expected;
    int cell_width;
  };
  const Case cases[] = {
      {"colours, and a last line without a line end",
       "a.ans",
       "\x1b[1;31mAB\r\n\x1b[0;44mC",
       {},
       {2, 0x00, {{0, 0, "AB", 0x0C}, {0, 1, "C", 0x17}}},
       9},
      {"a final line end adds no row",
       "b.ANS",
       "\x1b[32mHi\r\n",
       {"--cell-width=8"},
       {1, 0x00, {{0, 0, "Hi", 0x02}}},
       8},
      {"an empty picture is one blank row", "c.ans", "", {}, {1, 0x00, {}}, 9},
      {"taller than the viewer's page",
       "d.ans",
       std::string(250, '\n') + "E",
       {},
       {251, 0x00, {{0, 250, "E", 0x07}}},
       9},
      {"a text picture: controls ignored, bright white on dark grey",
       "e.asc",
       "A\tB\x1a\r\nZ",
       {},
       {2, 0x8F, {{0, 0, "AB", 0x8F}, {0, 1, "Z", 0x8F}}},
       9},
      {"a long text line wraps",
       "f.nfo",
       std::string(100, 'x') + "\r\n",
       {},
       {2, 0x8F, {{0, 0, std::string(80, 'x'), 0x8F}, {0, 1, std::string(20, 'x'), 0x8F}}},
       9},
      {"--kind overrides the extension",
       "g.dat",
       "\x1b[31mR",
       {"--kind=ansi"},
       {1, 0x00, {{0, 0, "R", 0x04}}},
       9},
      {"--convert reads standard positions",
       "h.ans",
       "\x1b[2;3HX",
       {"--convert"},
       {2, 0x00, {{2, 1, "X", 0x07}}},
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.file, c.picture);
    std::vector<std::string> args = {"render", c.file, "-o", "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    textmode::Image got, want;
    ASSERT_TRUE(ReadPng((dir_ / "out.png").string(), &got));
    const std::vector<uint8_t> cells = c.expected.Bytes();
    textmode::RenderOptions options;
    options.cell_width = c.cell_width;
    textmode::RenderCells(cells, 80, palette, font, want, options);
    EXPECT_EQ(got.width, 80 * c.cell_width);
    EXPECT_EQ(got.height, c.expected.rows * font.height);
    EXPECT_TRUE(got.rgb == want.rgb);
  }
}

// An XBin of width x height cells with no palette or font, uncompressed: `cells` as given,
// or, when empty, none at all (every cell empty).
std::string XBin(int width, int height, std::vector<uint8_t> cells = {}) {
  std::string bytes = "XBIN\x1a";
  for (const int n : {width, height}) {
    bytes += static_cast<char>(n & 0xFF);
    bytes += static_cast<char>(n >> 8);
  }
  bytes += '\x10';  // 16 lines a glyph
  bytes += '\0';    // no palette, no font, uncompressed
  return bytes + std::string(cells.begin(), cells.end());
}

// The PNG is drawn a band of rows at a time, exactly as a whole image would be; a picture
// beyond the largest PNG render writes is refused at once, with its size.
TEST_F(RenderCommandTest, LargePicturesAreDrawnInBandsAndLargerOnesRefused) {
  // 2000 columns: a few rows a band, the last band short. Blanks (whose foreground never
  // shows) and full blocks (whose background never shows) in colours of their own, so that
  // a colour missing from the PNG's palette shows as a wrong pixel.
  constexpr int kWide = 2000, kRows = 7;
  const std::string pattern = testing_support::BytePattern(2 * kWide * kRows, 25);
  std::vector<uint8_t> cells(pattern.begin(), pattern.end());
  for (size_t i = 0; i < cells.size(); i += 2) {
    if (i % 6 == 0) cells[i] = ' ', cells[i + 1] = 0x4E;
    if (i % 6 == 2) cells[i] = 0xDB, cells[i + 1] = 0xB3;
  }
  Write("wide.xb", XBin(kWide, kRows, cells));
  for (const int cell_width : {8, 9}) {
    SCOPED_TRACE(cell_width);
    const Result r =
        Run({"render", "wide.xb", "-o", "wide.png", "--cell-width=" + std::to_string(cell_width)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    textmode::Image got, want;
    ASSERT_TRUE(ReadPng((dir_ / "wide.png").string(), &got));
    textmode::RenderOptions options;
    options.cell_width = cell_width;
    textmode::RenderCells(cells, kWide, palette, font, want, options);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(got.rgb == want.rgb);
  }

  // A PNG 1,000,000 pixels tall is the tallest.
  Write("tallest.xb", XBin(1, 62500));
  ASSERT_EQ(Run({"render", "tallest.xb", "-o", "tallest.png"}).exit_code, 0);
  textmode::Image tallest;
  ASSERT_TRUE(ReadPng((dir_ / "tallest.png").string(), &tallest));
  EXPECT_EQ(tallest.height, 1000000);
  fs::remove(dir_ / "tallest.png");

  struct Refused {
    const char* file;
    std::string bytes;
    const char* err;
  };
  const Refused refused[] = {
      {"TALL.XB", XBin(1, 62501, std::vector<uint8_t>(2 * 62501, 0x41)),
       "veltrix-tool render: TALL.XB: 1 x 62501 cells make 9 x 1350021 pixels; render draws at "
       "most 1000000 a side and 1000000000 in all\n"},
      {"HUGE.XB", XBin(65535, 65535),
       "veltrix-tool render: HUGE.XB: 65535 x 65535 cells make 589815 x 1415556 pixels; render "
       "draws at most 1000000 a side and 1000000000 in all\n"},
      {"STRETCHED.XB", XBin(1, 50000),
       "veltrix-tool render: STRETCHED.XB: 1 x 50000 cells make 9 x 1080000 pixels; render draws "
       "at most 1000000 a side and 1000000000 in all\n"},
      {"MANY.XB", XBin(2000, 30000),
       "veltrix-tool render: MANY.XB: 2000 x 30000 cells make 18000 x 648000 pixels; render "
       "draws at most 1000000 a side and 1000000000 in all\n"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.file);
    Write(c.file, c.bytes);
    const Result r = Run({"render", c.file, "-o", "big.png", "--aspect=stretched"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "big.png"));
  }
  // 24-bit colours, drawn in them with --convert: the same bound.
  Write("deep.ans",
        "\x1b[38;2;1;2;3mX\x1b[10000BX\x1a" + testing_support::SauceRecordBytes({.width = 2000}));
  const Result r = Run({"render", "deep.ans", "-o", "big.png", "--convert"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "veltrix-tool render: deep.ans: 2000 x 10001 cells make 18000 x 160016 pixels; render "
            "draws at most 1000000 a side and 1000000000 in all\n");
  EXPECT_FALSE(fs::exists(dir_ / "big.png"));
}

// The scene's kinds in their exact colours, a band of rows at a time: a Tundra picture of
// 200 rows (several bands), in five colours (a palette) and in a colour a cell (more than
// 256: RGB), square and stretched, against pixels worked out from the glyphs.
TEST_F(RenderCommandTest, ScenePicturesAreDrawnInBandsInTheirExactColours) {
  constexpr int kRows = 200, kColumns = 80;
  const uint8_t characters[] = {'A', 0xDB, ' ', 0xC4, 0xB0, 0xC5};
  const uint32_t few[] = {0x102030, 0xFF0000, 0x00FF00, 0x123456, 0xABCDEF};
  for (const bool many : {false, true}) {
    std::string tnd = "\x18TUNDRA24";
    std::vector<uint8_t> chars;
    std::vector<uint32_t> fgs, bgs;
    const auto word = [&](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) tnd.push_back(static_cast<char>(v >> shift));
    };
    for (int row = 0; row < kRows; ++row) {
      tnd.push_back(1);
      word(static_cast<uint32_t>(row));
      word(0);
      for (int column = 0; column < kColumns; ++column) {
        const uint32_t n = static_cast<uint32_t>(row * kColumns + column);
        chars.push_back(characters[n % 6]);
        fgs.push_back(many ? (n * 2654435761u) & 0xFFFFFF : few[n % 5]);
        bgs.push_back(many ? (n * 40503u + 7) & 0xFFFFFF : few[(n / 3) % 5]);
        tnd.push_back(6);
        tnd.push_back(static_cast<char>(chars.back()));
        word(fgs.back());
        word(bgs.back());
      }
    }
    Write("p.tnd", tnd);
    for (const bool stretched : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << (many ? "many colours" : "five colours") << (stretched ? ", stretched" : ""));
      const Result r = Run(
          {"render", "p.tnd", "-o", "p.png", stretched ? "--aspect=stretched" : "--aspect=square"});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      textmode::Image got;
      ASSERT_TRUE(ReadPng((dir_ / "p.png").string(), &got));
      const int lines = kRows * font.height;
      const int height = stretched ? lines * 135 / 100 : lines;
      ASSERT_EQ(got.width, kColumns * 9);
      ASSERT_EQ(got.height, height);
      int wrong = 0;
      for (int y = 0; y < height && wrong < 5; ++y) {
        const int line = static_cast<int>(int64_t{y} * lines / height);
        for (int x = 0; x < got.width && wrong < 5; ++x) {
          const size_t cell = static_cast<size_t>(line / font.height) * kColumns + x / 9;
          const uint8_t bits = font.Glyph(chars[cell])[line % font.height];
          const int bit = x % 9 < 8 ? x % 9 : (chars[cell] >= 0xC0 && chars[cell] <= 0xDF ? 7 : -1);
          const uint32_t want = bit >= 0 && (bits & (0x80 >> bit)) != 0 ? fgs[cell] : bgs[cell];
          const uint8_t* p = got.rgb.data() + 3 * (static_cast<size_t>(y) * got.width + x);
          const uint32_t pixel = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
          if (pixel != want) {
            ++wrong;
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixel << ", not "
                          << want;
          }
        }
      }
    }
  }
}

TEST_F(RenderCommandTest, ReportsInputItCannotRead) {
  Write("bad.psf", "not a font");
  Write("a.ans", "A");
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  const Case cases[] = {
      {{"render", "none.ans", "-o", "out.png"}, "veltrix-tool render: none.ans: No such file"},
      {{"render", "a.ans", "-o", "out.png", "--font=bad.psf"}, "veltrix-tool render: bad.psf: "},
      {{"render", "a.ans", "-o", "no/out.png"}, "veltrix-tool render: no/out.png: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err_start);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }
  EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"a.ans", "bad.psf"}));
}

}  // namespace

namespace {

// The SAUCE record's letter spacing and font name are followed unless an option says
// otherwise: an 8-dot picture in 8-line glyphs ("IBM VGA50"), an unknown font name drawn in
// the VGA's font with a warning. An XBin's record gives the font of one without its own.
TEST_F(RenderCommandTest, FollowsTheSauceRecordsSpacingAndFont) {
  const std::string vga50 = testing_support::ReadFile(VELTRIX_TEST_DATA_DIR "/scene/VGA50.BIN");
  Write("vga50.bin", vga50);
  std::string topaz = vga50;
  topaz.replace(topaz.size() - 22, 9, "Amiga Top");  // TInfoS, the font name
  Write("topaz.bin", topaz);
  std::string escapes = vga50;
  escapes.replace(escapes.size() - 22, 9, "\x1b[2J\x07x\xc3yz");
  Write("escapes.bin", escapes);
  std::string tall = vga50;
  tall[tall.size() - 23] |= 0x08;  // the flags: drawn for the 4:3 screen
  Write("tall.bin", tall);
  const auto xbin_record = [](const char* font_name) {
    return "\x1A" + testing_support::SauceRecordBytes(
                        {.data_type = 6, .file_type = 0, .height = 3, .font = font_name});
  };
  const std::string cells(2 * 80 * 3, '\x07');
  Write("vga50.xb", XBin(80, 3) + cells + xbin_record("IBM VGA50"));
  std::string own_font = XBin(80, 3);
  own_font[10] = 0x02;  // a font follows: 256 glyphs of 16 lines
  own_font += std::string(256 * 16, '\x55') + cells;
  Write("own50.xb", own_font + xbin_record("IBM VGA50"));
  Write("owntopaz.xb", own_font + xbin_record("Amiga Topaz 1"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int width, height;  // of the PNG: 80 x 3 cells
    const char* warning;
  };
  const Case cases[] = {
      {"as the record says", {"render", "vga50.bin", "-o", "out.png"}, 640, 24, ""},
      {"spacing given", {"render", "vga50.bin", "-o", "out.png", "--cell-width=9"}, 720, 24, ""},
      {"record ignored", {"render", "vga50.bin", "-o", "out.png", "--ignore-sauce"}, 720, 48, ""},
      {"font given",
       {"render", "vga50.bin", "-o", "out.png", "--font", std::string(textmode::kDefaultFontPath)},
       640,
       48,
       ""},
      {"no such font",
       {"render", "topaz.bin", "-o", "out.png"},
       640,
       48,
       "veltrix-tool render: warning: topaz.bin: no font at hand for \"Amiga Top\"; drawn in "
       "/usr/share/consolefonts/default8x16.psf.gz\n"},
      {"a font name of control bytes",
       {"render", "escapes.bin", "-o", "out.png"},
       640,
       48,
       "veltrix-tool render: warning: escapes.bin: no font at hand for "
       "\"\\x1B[2J\\x07x\\xC3yz\"; drawn in /usr/share/consolefonts/default8x16.psf.gz\n"},
      {"an XBin without a font", {"render", "vga50.xb", "-o", "out.png"}, 720, 24, ""},
      {"an XBin with its own", {"render", "own50.xb", "-o", "out.png"}, 720, 48, ""},
      {"its own, however named", {"render", "owntopaz.xb", "-o", "out.png"}, 720, 48, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.warning);
    textmode::Image got;
    ASSERT_TRUE(ReadPng((dir_ / "out.png").string(), &got));
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
  }
  // The 8-line glyphs are the PC's: the shade 0xB0 of the first row in its 8 x 8 pattern,
  // in the colours of its cell.
  textmode::Image got;
  ASSERT_EQ(Run({"render", "vga50.bin", "-o", "out.png"}).exit_code, 0);
  ASSERT_TRUE(ReadPng((dir_ / "out.png").string(), &got));
  textmode::Font font8;
  std::string err;
  ASSERT_TRUE(textmode::LoadPsfFont("/usr/share/consolefonts/cp865-8x8.psf.gz", &font8, &err));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool ink = (font8.Glyph(0xB0)[y] & (0x80 >> x)) != 0;
      const uint8_t* p = got.Pixel(x, y);      // cell 0: attribute 0x00, black on black
      const uint8_t* q = got.Pixel(8 + x, y);  // cell 1: blue (1) on black
      EXPECT_EQ(p[0] + p[1] + p[2], 0);
      EXPECT_EQ(q[2] != 0, ink) << x << "," << y;
    }
  }
}

}  // namespace
