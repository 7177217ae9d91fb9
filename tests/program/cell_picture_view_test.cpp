// The whole program on pictures of cells: a long and wide XBin with its own palette and
// font, raw cells, and the keys that scroll them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/xbin_writer/xbin_writer.h"
#include "pc/platform.h"
#include "program/run_veltrix.h"
#include "program/test_pack.h"
#include "support/sauce_bytes.h"
#include "tools/png_reader.h"

namespace {

using testing_support::DumpRow;
using testing_support::ReadFile;
using testing_support::RunVeltrix;
using testing_support::ScratchDir;

constexpr int kBrowserReadyMs = 4000;
constexpr int kWidth = 160;
constexpr int kHeight = 2000;
constexpr uint8_t kCornerChar = '#';
constexpr uint8_t kCornerAttr = 0xCE;  // yellow on bright red

// Row y, column x: the row's number in columns 0-4 and 80-84, else a letter for each ten
// columns; bright backgrounds throughout.
uint8_t CellChar(int x, int y) {
  if (x == kWidth - 1 && y == kHeight - 1) return kCornerChar;
  char number[16];
  std::snprintf(number, sizeof number, "%05d", y);
  if (x % 80 < 5) return static_cast<uint8_t>(number[x % 80]);
  return static_cast<uint8_t>('A' + x / 10 % 26);
}
uint8_t CellAttr(int x, int y) {
  if (x == kWidth - 1 && y == kHeight - 1) return kCornerAttr;
  return static_cast<uint8_t>(0x80 | (y % 8) << 4 | (x % 16));
}

// Colour i: its own levels, none of them the base colours'.
std::vector<uint8_t> PictureLevels() {
  std::vector<uint8_t> levels;
  for (int i = 0; i < 16; ++i) {
    levels.push_back(static_cast<uint8_t>(i * 4 + 1));
    levels.push_back(static_cast<uint8_t>(62 - i * 3));
    levels.push_back(static_cast<uint8_t>((i * 9 + 5) % 64));
  }
  return levels;
}

std::string WideXBin() {
  xbin_writer::XBinSource source;
  source.width = kWidth;
  source.height = kHeight;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      source.cells.push_back(CellChar(x, y));
      source.cells.push_back(CellAttr(x, y));
    }
  }
  source.palette = PictureLevels();
  // 640,000 bytes of cells, more than the heap of conventional memory holds: the viewer
  // reads the entry a part at a time.
  source.compress = false;
  // Glyph c: every scan line holds the bits of c.
  source.font_height = 16;
  for (int c = 0; c < 256; ++c) source.font.insert(source.font.end(), 16, static_cast<uint8_t>(c));
  const std::vector<uint8_t> bytes = xbin_writer::BuildXBin(source);
  return std::string(bytes.begin(), bytes.end());
}

// 30 rows of 120 columns of raw cells, the width from the SAUCE record, row y all
// 'a' + y % 26, and a last row cut short: 60 cells of 'e'.
std::string RawCells() {
  std::string cells;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 120; ++x) cells += std::string{static_cast<char>('a' + y % 26), '\x1F'};
  }
  for (int x = 0; x < 60; ++x) cells += "e\x1F";
  return cells + '\x1A' + testing_support::SauceRecordBytes({.data_type = 5, .file_type = 60});
}

std::string NarrowXBin() {
  xbin_writer::XBinSource source;
  source.width = 80;
  source.height = 2;
  for (int i = 0; i < 2 * 80 * 2; ++i) {
    source.cells.push_back(i % 2 == 0 ? static_cast<uint8_t>('0' + i / 2 % 10) : 0x4F);
  }
  const std::vector<uint8_t> bytes = xbin_writer::BuildXBin(source);
  return std::string(bytes.begin(), bytes.end());
}

struct PackRun {
  ScratchDir dir;
  testing_support::RunResult result;
  std::string Dump(const std::string& name) const { return ReadFile(dir / name); }
};

void RunOn(PackRun& run, const std::string& script) {
  auto entries = testing_support::DefaultPackEntries();
  entries["MAIN.AL"] =
      "Wide\"WIDE.XB\r\nRaw\"RAW.BIN\r\nNarrow\"NARROW.XB\r\nGone\"GONE.XB\r\nBroken\"BAD.XB\r\n"
      "Picture\"PIC.ANS";
  entries["WIDE.XB"] = WideXBin();
  entries["RAW.BIN"] = RawCells();
  entries["NARROW.XB"] = NarrowXBin();
  entries["BAD.XB"] = "XBIN\x1A\x01";
  testing_support::WritePack(run.dir, entries);
  run.result = RunVeltrix(run.dir, "",
                          "100 tap y\n" + std::to_string(kBrowserReadyMs) +
                              " dump menu.txt\n+0 shot menu.png\n" + script +
                              "\n+500 tap Esc\n+2000 tap Esc\n");
}

// The 25 x 80 characters a view of the wide picture shows, Left and the top row given.
std::string ExpectedText(int left, int top, int row) {
  std::string line;
  for (int x = left; x < left + 80; ++x) {
    const uint8_t ch = CellChar(x, top + row);
    line += static_cast<char>(ch);
  }
  return line;
}
std::string ExpectedAttr(int left, int top, int row) {
  std::string line;
  char hex[3];
  for (int x = left; x < left + 80; ++x) {
    std::snprintf(hex, sizeof hex, "%02X", CellAttr(x, top + row));
    line += hex;
  }
  return line;
}

std::string PaletteSection(const std::string& dump) {
  std::string lines;
  for (int i = 0; i < 16; ++i) lines += DumpRow(dump, "palette", i) + "\n";
  return lines;
}

TEST(CellPictureView, LongWideXBinToItsLastRowAndColumn) {
  PackRun run;
  RunOn(run,
        "+200 tap Enter\n+600 dump top.txt\n+0 shot top.png\n"
        "+100 tap End\n+100 press Right\n+1500 release Right\n+300 dump corner.txt\n"
        "+0 shot corner.png\n+100 tap Left\n+200 dump left.txt\n"
        "+100 tap Esc\n+600 dump back.txt\n+0 shot back.png\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;

  const std::string top = run.Dump("top.txt");
  const std::string corner = run.Dump("corner.txt");
  for (int row : {0, 12, 24}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(DumpRow(top, "text", row), ExpectedText(0, 0, row));
    EXPECT_EQ(DumpRow(top, "attr", row), ExpectedAttr(0, 0, row));
    EXPECT_EQ(DumpRow(corner, "text", row), ExpectedText(80, kHeight - 25, row));
    EXPECT_EQ(DumpRow(corner, "attr", row), ExpectedAttr(80, kHeight - 25, row));
  }
  EXPECT_EQ(DumpRow(corner, "text", 24).substr(0, 6), "01999I");
  EXPECT_EQ(DumpRow(corner, "attr", 24).substr(158), "CE");
  // A tap is several viewer passes: some columns back, not all.
  const std::string left_row = DumpRow(run.Dump("left.txt"), "text", 24);
  EXPECT_NE(left_row, DumpRow(corner, "text", 24));
  EXPECT_NE(left_row, ExpectedText(0, kHeight - 25, 24));

  // The picture's colours while it is shown, the menu's after Esc.
  std::string levels;
  const std::vector<uint8_t> picture_levels = PictureLevels();
  for (int i = 0; i < 16; ++i) {
    levels += std::to_string(i) + " " + std::to_string(picture_levels[3 * i]) + " " +
              std::to_string(picture_levels[3 * i + 1]) + " " +
              std::to_string(picture_levels[3 * i + 2]) + "\n";
  }
  EXPECT_EQ(PaletteSection(top), levels);
  EXPECT_EQ(PaletteSection(corner), levels);
  const std::string back = run.Dump("back.txt");
  EXPECT_EQ(PaletteSection(back), PaletteSection(run.Dump("menu.txt")));
  EXPECT_EQ(DumpRow(back, "text", 0), DumpRow(run.Dump("menu.txt"), "text", 0));
  // The ROM's glyphs are back too: the menu looks as it did before.
  textmode::Image menu_shot, back_shot;
  ASSERT_TRUE(test_png::ReadPng((run.dir / "menu.png").string(), &menu_shot));
  ASSERT_TRUE(test_png::ReadPng((run.dir / "back.png").string(), &back_shot));
  EXPECT_TRUE(menu_shot.rgb == back_shot.rgb);

  // The shot draws the picture's glyphs: '#' in the corner cell, every scan line 00100011,
  // yellow (colour 14) on bright red (12), each in the picture's levels.
  textmode::Image shot;
  ASSERT_TRUE(test_png::ReadPng((run.dir / "corner.png").string(), &shot));
  ASSERT_EQ(shot.width, 720);
  ASSERT_EQ(shot.height, 400);
  const auto colour = [&](int i) {
    return textmode::Rgb8{platform::DacLevelTo8Bits(picture_levels[3 * i]),
                          platform::DacLevelTo8Bits(picture_levels[3 * i + 1]),
                          platform::DacLevelTo8Bits(picture_levels[3 * i + 2])};
  };
  for (int line = 0; line < 16; ++line) {
    for (int px = 0; px < 9; ++px) {
      const uint8_t* p = shot.Pixel(79 * 9 + px, 24 * 16 + line);
      const bool set = px < 8 && ((kCornerChar << px) & 0x80) != 0;
      const textmode::Rgb8 want = colour(set ? 14 : 12);
      ASSERT_EQ((textmode::Rgb8{p[0], p[1], p[2]}), want) << "pixel " << px << ", line " << line;
    }
  }
}

TEST(CellPictureView, OtherPicturesOfCells) {
  std::string short_row_attr;  // 20 cells of the short row, then an empty one
  for (int i = 0; i < 20; ++i) short_row_attr += "1F";
  short_row_attr += "00";
  struct Case {
    const char* name;
    int downs;
    std::string keys;
    int row;
    std::string text;  // what that screen row starts with
    std::string attr;
  };
  const Case cases[] = {
      {"raw cells 120 wide, at their end: the short last row", 1,
       "+100 tap End\n+100 press Right\n+800 release Right\n", 24,
       std::string(20, 'e') + std::string(60, ' '), short_row_attr},
      {"raw cells 120 wide, at their end: the row above it", 1,
       "+100 tap End\n+100 press Right\n+800 release Right\n", 23, std::string(80, 'd'), "1F1F"},
      {"80 columns: Right does nothing", 2, "+100 press Right\n+300 release Right\n", 0,
       "0123456789", "4F4F"},
      {"its second row", 2, "", 1, "0123456789", "4F4F"},
      {"rows below a short picture are empty", 2, "", 2, std::string(80, ' '), "0000"},
      {"missing entry", 3, "", 0, "Error reading XB...", "07"},
      {"broken entry, and why", 4, "", 1, "not an XBin picture (no XBIN header)", "07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackRun run;
    std::string downs;
    for (int i = 0; i < c.downs; ++i) downs += "+200 tap Down\n";
    RunOn(run, downs + "+300 tap Enter\n+600 dump before.txt\n" + c.keys +
                   "+300 dump view.txt\n+100 tap Esc\n+600 dump back.txt\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const std::string view = run.Dump("view.txt");
    EXPECT_EQ(DumpRow(view, "text", c.row).substr(0, c.text.size()), c.text) << view;
    EXPECT_EQ(DumpRow(view, "attr", c.row).substr(0, c.attr.size()), c.attr);
    EXPECT_EQ(DumpRow(run.Dump("back.txt"), "text", 0), DumpRow(run.Dump("menu.txt"), "text", 0));
  }
}

}  // namespace

namespace {

// An XBin file named .xbin, as often as .xb: alone, and in a folder, it opens as an XBin.
TEST(CellPictureView, AnXbinFileOpensAsAnXBin) {
  for (const char* pack : {"narrow.xbin", "art"}) {
    SCOPED_TRACE(pack);
    ScratchDir dir;
    dir.Write("narrow.xbin", NarrowXBin());
    std::filesystem::create_directories(dir.path() / "art");
    dir.Write("art/Narrow.XBin", NarrowXBin());
    const testing_support::RunResult r =
        RunVeltrix(dir, pack,
                   "100 tap y\n" + std::to_string(kBrowserReadyMs) +
                       " tap Enter\n+800 dump view.txt\n+100 tap Esc\n+600 tap Esc\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string view = ReadFile(dir / "view.txt");
    EXPECT_EQ(DumpRow(view, "text", 1).substr(0, 10), "0123456789") << view;
    EXPECT_EQ(DumpRow(view, "attr", 1).substr(0, 4), "4F4F");
  }
}

}  // namespace

namespace {

// The lines of a dump's section ("text", "attr"): the screen's rows.
int SectionRows(const std::string& dump, const std::string& section, const std::string& next) {
  const size_t from = dump.find(section + "\n"), to = dump.find("\n" + next + "\n");
  if (from == std::string::npos || to == std::string::npos) return -1;
  return static_cast<int>(std::count(dump.begin() + from, dump.begin() + to + 1, '\n')) - 1;
}

// Row y of TALL50.BIN: its number, then its own letter.
std::string Tall50Row(int y) {
  char label[16];
  std::snprintf(label, sizeof label, "ROW %03d ", y);
  return label + std::string(80 - 8, static_cast<char>('A' + y % 26));
}

// Whether pixel row `line` of the cell at column 0, row `row` (9 x 8 pixels) is one colour.
bool PlainLine(const textmode::Image& shot, int row, int line) {
  for (int x = 1; x < 9; ++x) {
    if (!std::equal(shot.Pixel(x, row * 8 + line), shot.Pixel(x, row * 8 + line) + 3,
                    shot.Pixel(0, row * 8 + line))) {
      return false;
    }
  }
  return true;
}

// A picture whose SAUCE record names the font "IBM VGA50" is seen 50 rows a screen in the
// BIOS's 8-line glyphs: a page is 50 rows, End shows its last 50; its SAUCE record is shown
// over 25, and after Esc the menu is as it was, byte for byte.
TEST(CellPictureView, APictureInTheVgaFiftyFontIsSeenFiftyRowsAScreen) {
  ScratchDir dir;
  auto entries = testing_support::DefaultPackEntries();
  entries["MAIN.AL"] = "Fifty\"TALL50.BIN\r\nShort\"VGA50.BIN";
  entries["TALL50.BIN"] = ReadFile(VELTRIX_TEST_DATA_DIR "/scene/TALL50.BIN");
  testing_support::WritePack(dir, entries);
  const testing_support::RunResult r = RunVeltrix(
      dir, "",
      "100 tap y\n" + std::to_string(kBrowserReadyMs) +
          " dump menu.txt\n+0 shot menu.png\n+300 tap Enter\n+1500 dump top.txt\n"
          "+0 shot top.png\n+100 tap PgDn\n+500 dump page.txt\n+100 tap End\n+500 dump end.txt\n"
          "+100 tap s\n+500 dump sauce.txt\n+100 tap s\n+500 dump shown.txt\n+100 tap Esc\n"
          "+1500 dump back.txt\n+0 shot back.png\n+100 tap Esc\n+2000 tap Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const struct {
    const char* file;
    int rows;
    int first;  // the picture's row on screen row 0; -1: not the picture
  } views[] = {{"top.txt", 50, 0},    {"page.txt", 50, 50},  {"end.txt", 50, 70},
               {"sauce.txt", 25, -1}, {"shown.txt", 50, 70}, {"back.txt", 25, -1}};
  for (const auto& view : views) {
    SCOPED_TRACE(view.file);
    const std::string dump = ReadFile(dir / view.file);
    EXPECT_EQ(SectionRows(dump, "text", "attr"), view.rows);
    EXPECT_EQ(SectionRows(dump, "attr", "palette"), view.rows);
    EXPECT_NE(dump.find("\ncursor hidden\n"), std::string::npos);
    if (view.first < 0) continue;
    for (const int row : {0, 49}) {
      EXPECT_EQ(DumpRow(dump, "text", row), Tall50Row(view.first + row));
    }
    // Row 119: light blue (9 + 119 % 7) on blue (119 / 7 % 8).
    if (view.first == 70) {
      EXPECT_EQ(DumpRow(dump, "attr", 49).substr(0, 4), "1919");
    }
  }
  EXPECT_NE(ReadFile(dir / "sauce.txt").find("IBM VGA50"), std::string::npos);
  const std::string menu = ReadFile(dir / "menu.txt"), back = ReadFile(dir / "back.txt");
  EXPECT_EQ(menu.substr(0, menu.find("\ntime ")), back.substr(0, back.find("\ntime ")));
  textmode::Image menu_shot, back_shot, top_shot;
  ASSERT_TRUE(test_png::ReadPng((dir.path() / "menu.png").string(), &menu_shot));
  ASSERT_TRUE(test_png::ReadPng((dir.path() / "back.png").string(), &back_shot));
  EXPECT_TRUE(menu_shot.rgb == back_shot.rgb);
  // The shot: 400 lines of 8-line cells, each row's 'R' in the 8 x 8 glyph (ink on its first
  // line, its last blank), where the top of a 16-line glyph would start blank.
  ASSERT_TRUE(test_png::ReadPng((dir.path() / "top.png").string(), &top_shot));
  ASSERT_EQ(top_shot.width, 720);
  ASSERT_EQ(top_shot.height, 400);
  for (const int row : {0, 1, 49}) {
    SCOPED_TRACE(row);
    EXPECT_FALSE(PlainLine(top_shot, row, 0));
    EXPECT_TRUE(PlainLine(top_shot, row, 7));
  }
}

}  // namespace

namespace {

// An .ANS picture whose record names "IBM VGA50" is seen 50 rows a screen too, End showing
// its end on the 50th row; a picture of the same lines without the name in 25.
TEST(CellPictureView, AnAnsiPictureInTheVgaFiftyFontIsSeenFiftyRowsAScreen) {
  std::string lines;
  for (int i = 0; i < 70; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "\x1b[1;3%dmLine %03d\r\n", 1 + i % 7, i);
    lines += line;
  }
  lines.resize(lines.size() - 2);  // the last line without its line end
  testing_support::SauceFields fifty;
  fifty.font = "IBM VGA50";
  testing_support::SauceFields plain;
  plain.font = "IBM VGA";
  ScratchDir dir;
  auto entries = testing_support::DefaultPackEntries();
  entries["MAIN.AL"] = "Fifty\"FIFTY.ANS\r\nPlain\"PLAIN.ANS";
  entries["FIFTY.ANS"] = lines + "\x1A" + testing_support::SauceRecordBytes(fifty);
  entries["PLAIN.ANS"] = lines + "\x1A" + testing_support::SauceRecordBytes(plain);
  testing_support::WritePack(dir, entries);
  const testing_support::RunResult r = RunVeltrix(
      dir, "",
      "100 tap y\n" + std::to_string(kBrowserReadyMs) +
          " dump menu.txt\n+300 tap Enter\n+1500 dump top.txt\n+100 tap End\n+500 dump end.txt\n"
          "+100 tap Esc\n+1500 dump back.txt\n+100 tap Down\n+300 tap Enter\n+1500 dump plain.txt\n"
          "+100 tap End\n+500 dump plainend.txt\n+100 tap Esc\n+1500 tap Esc\n+2000 tap Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string top = ReadFile(dir / "top.txt"), end = ReadFile(dir / "end.txt");
  EXPECT_EQ(SectionRows(top, "text", "attr"), 50);
  EXPECT_EQ(DumpRow(top, "text", 49).substr(0, 8), "Line 049");
  // The record's bytes are drawn after the last line, as any .ANS picture's are: its last
  // row is the screen's last.
  EXPECT_EQ(DumpRow(end, "text", 48).substr(0, 8), "Line 069");
  EXPECT_EQ(DumpRow(end, "text", 0).substr(0, 8), "Line 021");
  const std::string menu = ReadFile(dir / "menu.txt"), back = ReadFile(dir / "back.txt");
  EXPECT_EQ(menu.substr(0, menu.find("\ntime ")), back.substr(0, back.find("\ntime ")));
  const std::string plain_view = ReadFile(dir / "plain.txt");
  EXPECT_EQ(SectionRows(plain_view, "text", "attr"), 25);
  EXPECT_EQ(DumpRow(plain_view, "text", 24).substr(0, 8), "Line 024");
  const std::string plain_end = ReadFile(dir / "plainend.txt");
  EXPECT_EQ(DumpRow(plain_end, "text", 23).substr(0, 8), "Line 069");

  // From a folder, where the viewer's own pack makes an XBin of it that keeps the record.
  ScratchDir folder;
  std::filesystem::create_directories(folder / "art");
  folder.Write("art/FIFTY.ANS", entries["FIFTY.ANS"]);
  const testing_support::RunResult from_folder = RunVeltrix(
      folder, "art",
      "100 tap n\n" + std::to_string(kBrowserReadyMs) +
          " tap Enter\n+1500 dump folder.txt\n+100 tap Esc\n+1500 tap Esc\n+2000 tap Esc\n");
  ASSERT_EQ(from_folder.exit_code, 0) << from_folder.err;
  const std::string folder_view = ReadFile(folder / "folder.txt");
  EXPECT_EQ(SectionRows(folder_view, "text", "attr"), 50);
  EXPECT_EQ(DumpRow(folder_view, "text", 49).substr(0, 8), "Line 049");
}

}  // namespace
