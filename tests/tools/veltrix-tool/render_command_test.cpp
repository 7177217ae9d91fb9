// veltrix-tool render: the PNG shows the cells the viewer's interpreter and text loader
// draw, as many rows as the picture has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontends/textmode/textmode.h"
#include "shell/palette.h"
#include "tool_fixture.h"
#include "tools/png_reader.h"

namespace {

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

class RenderCommandTest : public tool_test::ToolTest {};

TEST_F(RenderCommandTest, DrawsTheCellsOfThePictureAsTallAsItIs) {
  textmode::Font font;
  std::string err;
  ASSERT_TRUE(textmode::LoadDefaultFont(&font, &err)) << err;
  textmode::TextPalette palette;
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {BasePalette[3 * i], BasePalette[3 * i + 1], BasePalette[3 * i + 2]};
  }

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
