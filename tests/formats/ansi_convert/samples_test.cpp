// Published pictures, converted and drawn by the viewer's own interpreter and text-mode
// renderer, against PNGs of how a common ANSI renderer draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/ansi_convert/ansi_cells.h"
#include "formats/ansi_convert/ansi_convert.h"
#include "host/textmode/textmode.h"
#include "pc/machine/machine.h"
#include "pictures/ansi_interpreter.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"
#include "support/read_file.h"
#include "tools/png_reader.h"

namespace {

// The two renderers' fonts are both the VGA design but differ in a few glyphs (the
// superscripts, some letters, the light shade), by up to a fifth of a cell. A cell whose
// glyph or colours are wrong differs far more.
constexpr double kMaxDifferingPixelsPerCell = 0.22;
// Rows below the picture that must stay empty.
constexpr int kRowsBelow = 3;

const std::string kSamples = VELTRIX_TEST_DATA_DIR "/pictures/";

using testing_support::ReadFile;

using test_png::ReadPng;

textmode::TextPalette StandardPalette() {
  textmode::TextPalette palette;
  for (size_t i = 0; i < 16; ++i) {
    palette[i] = {BasePalette[3 * i], BasePalette[3 * i + 1], BasePalette[3 * i + 2]};
  }
  return palette;
}

struct Sample {
  const char* file;
  std::vector<std::string> warnings;
};

struct CellMatch {
  int cells = 0;
  int identical = 0;
  double worst = 0;  // largest fraction of differing pixels in one cell
  std::vector<std::string> failures;
};

// Cell by cell: the fraction of pixels of each cell_width x 16 cell that differ.
CellMatch CompareCells(const textmode::Image& ours, const textmode::Image& theirs, int cell_width) {
  CellMatch match;
  const int columns = theirs.width / cell_width;
  const int rows = theirs.height / 16;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col) {
      int differing = 0;
      for (int y = row * 16; y < row * 16 + 16; ++y) {
        for (int x = col * cell_width; x < (col + 1) * cell_width; ++x) {
          if (!std::equal(ours.Pixel(x, y), ours.Pixel(x, y) + 3, theirs.Pixel(x, y))) {
            ++differing;
          }
        }
      }
      const double fraction = differing / (16.0 * cell_width);
      ++match.cells;
      if (differing == 0) ++match.identical;
      match.worst = std::max(match.worst, fraction);
      if (fraction > kMaxDifferingPixelsPerCell && match.failures.size() < 10) {
        match.failures.push_back("column " + std::to_string(col) + " row " + std::to_string(row) +
                                 ": " + std::to_string(differing) + " pixels differ");
      }
    }
  }
  return match;
}

// Our drawing of `file` against the common renderer's, cell by cell; the match is printed.
void ExpectTheSameCells(const textmode::Image& ours, const textmode::Image& theirs, int cell_width,
                        const char* file) {
  ASSERT_EQ(ours.width, theirs.width);
  ASSERT_EQ(ours.height, theirs.height);
  const CellMatch match = CompareCells(ours, theirs, cell_width);
  EXPECT_TRUE(match.failures.empty()) << ::testing::PrintToString(match.failures);
  std::printf("%-13s %5d cells, %5d identical, worst cell %.1f%% of its pixels\n", file,
              match.cells, match.identical, 100 * match.worst);
}

// A sample picture and the common renderer's drawing of it, in cells 8 pixels wide, or 9
// where the picture asks for the VGA's letter spacing.
struct SampleFiles {
  std::string input;
  textmode::Image theirs;
  int cell_width = 0;
};

void ReadSample(const char* file, SampleFiles* sample) {
  sample->input = ReadFile(kSamples + file);
  ASSERT_FALSE(sample->input.empty());
  ASSERT_TRUE(ReadPng(kSamples + file + ".common-viewer.png", &sample->theirs));
  sample->cell_width = sample->theirs.width / 80;
  ASSERT_TRUE(sample->cell_width == 8 || sample->cell_width == 9) << sample->theirs.width;
}

// The samples are drawn in the VGA font of the console-data package.
class VgaFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(textmode::kDefaultFontPath))) {
      GTEST_SKIP() << textmode::kDefaultFontPath << " is not installed (console-data)";
    }
    std::string err;
    ASSERT_TRUE(textmode::LoadDefaultFont(&font_, &err)) << err;
  }

  textmode::Font font_;
};
using AnsiConvertSamples = VgaFontTest;
using AnsiCellsSamples = VgaFontTest;

TEST_F(AnsiConvertSamples, DrawnAsTheCommonRendererDrawsThem) {
  const std::string controls =
      "control characters drawn as symbols replaced by the nearest printable characters";
  const Sample samples[] = {
      {"bs-alove.ans", {controls}},
      {"cl!-al02.ans", {controls}},
      {"n-silove.ans", {}},
      {"ave-cl14.ans",
       {"blinking dropped: the text stays steady", controls,
        "picture of 383 rows: the viewer shows the first 200"}},
      {"pm-iniq.asc", {}},
  };
  machine::Machine m;
  machine::Machine::Binding bind(m);
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.file);
    SampleFiles files;
    ASSERT_NO_FATAL_FAILURE(ReadSample(sample.file, &files));
    const auto& [input, theirs, cell_width] = files;
    const int rows = theirs.height / 16;

    const ansi_convert::ConvertResult result = ansi_convert::ConvertAnsi(input);
    EXPECT_EQ(result.warnings, sample.warnings);

    ScreenBuffer screen;
    screen.AllocatePage(80, rows + kRowsBelow);
    RenderAnsi(reinterpret_cast<const uint8_t*>(result.output.data()),
               static_cast<int32_t>(result.output.size()), screen, 0, 0);
    const size_t picture_bytes = static_cast<size_t>(rows) * 160;
    const std::vector<uint8_t> below(screen.Page + picture_bytes,
                                     screen.Page + picture_bytes + size_t{kRowsBelow} * 160);
    EXPECT_EQ(below, std::vector<uint8_t>(below.size(), 0)) << "drawn below the picture";

    textmode::Image ours;
    textmode::RenderCells({screen.Page, picture_bytes}, 80, StandardPalette(), font_, ours,
                          {.cell_width = cell_width});
    screen.Done();
    ExpectTheSameCells(ours, theirs, cell_width, sample.file);
  }
}

// The same pictures drawn into cells, as an XBin entry holds them: whole, as tall as the
// common renderer draws them, and as it draws them.
TEST_F(AnsiCellsSamples, DrawnAsTheCommonRendererDrawsThem) {
  struct CellSample {
    const char* file;
    bool fits_the_dialect;
  };
  const CellSample samples[] = {
      {"bs-alove.ans", true},
      {"cl!-al02.ans", true},
      {"n-silove.ans", true},
      {"ave-cl14.ans", false},  // 383 rows
  };
  for (const CellSample& sample : samples) {
    SCOPED_TRACE(sample.file);
    SampleFiles files;
    ASSERT_NO_FATAL_FAILURE(ReadSample(sample.file, &files));
    const auto& [input, theirs, cell_width] = files;
    const ansi_convert::AnsiCells cells = ansi_convert::DrawAnsiCells(input);
    EXPECT_EQ(ansi_convert::FitsTheDialect(cells), sample.fits_the_dialect);
    ASSERT_EQ(cells.width, 80);
    ASSERT_EQ(cells.height, theirs.height / 16);
    textmode::Image ours;
    textmode::RenderCells(cells.cells, cells.width, StandardPalette(), font_, ours,
                          {.cell_width = cell_width});
    ExpectTheSameCells(ours, theirs, cell_width, sample.file);
  }
}

}  // namespace
