// The whole program on the scene's other picture kinds (the fixtures of tests/data/scene):
// each opened from the menu of a pack, shown with its own colours and glyphs, the menu's
// back after Esc; the same pictures in a folder (made into XBin entries on the way) show
// the same screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/console_font/console_font.h"
#include "formats/sauce/sauce_fonts.h"
#include "program/run_veltrix.h"
#include "program/test_pack.h"
#include "support/sauce_bytes.h"
#include "tools/png_reader.h"
#include "tools/release_writer.h"

namespace {

using testing_support::DumpRow;
using testing_support::ReadFile;
using testing_support::RunVeltrix;
using testing_support::ScratchDir;

constexpr int kBrowserReadyMs = 4000;
const std::string kScene = VELTRIX_TEST_DATA_DIR "/scene/";
// In the order a folder's list gives them.
const std::vector<std::string> kFixtures = {"ARTWORX.ADF", "AVATAR.AVT", "ICEDRAW.IDF",
                                            "PCBOARD.PCB", "TUNDRA.TND"};

std::string Section(const std::string& dump, const char* section, int rows) {
  std::string lines;
  for (int i = 0; i < rows; ++i) lines += DumpRow(dump, section, i) + "\n";
  return lines;
}

// Writes the default pack with `overrides` over its entries and runs the viewer on it:
// music off, `script` from the menu's first dump (menu.txt), Esc out of the menu at its end.
testing_support::RunResult RunOnPack(ScratchDir& dir,
                                     const std::map<std::string, std::string>& overrides,
                                     const std::string& script) {
  auto entries = testing_support::DefaultPackEntries();
  for (const auto& [name, data] : overrides) entries[name] = data;
  testing_support::WritePack(dir, entries);
  return RunVeltrix(dir, "",
                    "100 tap y\n" + std::to_string(kBrowserReadyMs) + " dump menu.txt\n" + script +
                        "+2000 tap Esc\n");
}

// Opens each fixture in turn (one Down further each time), dumps its view and the menu after
// Esc; `pack` is the viewer's argument.
std::vector<std::string> ViewEach(ScratchDir& dir, const std::string& pack, std::string* menu,
                                  std::vector<std::string>* backs) {
  std::string script = "100 tap y\n" + std::to_string(kBrowserReadyMs) + " dump menu.txt\n";
  for (size_t i = 0; i < kFixtures.size(); ++i) {
    if (i > 0) script += "+200 tap Down\n";
    script += "+300 tap Enter\n+800 dump view" + std::to_string(i) +
              ".txt\n+100 tap Esc\n+800 dump back" + std::to_string(i) + ".txt\n";
  }
  script += "+300 tap Esc\n+2000 tap Esc\n";
  const testing_support::RunResult r = RunVeltrix(dir, pack, script);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  *menu = ReadFile(dir / "menu.txt");
  std::vector<std::string> views;
  for (size_t i = 0; i < kFixtures.size(); ++i) {
    views.push_back(ReadFile(dir / ("view" + std::to_string(i) + ".txt")));
    backs->push_back(ReadFile(dir / ("back" + std::to_string(i) + ".txt")));
  }
  return views;
}

TEST(ScenePictureView, EachKindInAPackAndInAFolder) {
  ScratchDir packed;
  auto entries = testing_support::DefaultPackEntries();
  std::string list;
  for (const std::string& file : kFixtures) {
    entries[file] = ReadFile(kScene + file);
    if (!list.empty()) list += "\r\n";
    list += file + "\"" + file;
  }
  entries["MAIN.AL"] = list;
  testing_support::WritePack(packed, entries);
  std::string menu;
  std::vector<std::string> backs;
  const std::vector<std::string> views = ViewEach(packed, "", &menu, &backs);
  ASSERT_EQ(views.size(), kFixtures.size());

  const std::string menu_palette = Section(menu, "palette", 16);
  // Artworx: the ramp of its palette (text colour i: levels 4i, 2i + 20, 63 - 3i); its
  // title in the second row.
  std::string ramp;
  for (int i = 0; i < 16; ++i) {
    ramp += std::to_string(i) + " " + std::to_string(4 * i) + " " + std::to_string(2 * i + 20) +
            " " + std::to_string(63 - 3 * i) + "\n";
  }
  EXPECT_EQ(Section(views[0], "palette", 16), ramp);
  EXPECT_NE(DumpRow(views[0], "text", 1).find("Artworx: its own palette and font"),
            std::string::npos);
  // Avatar: ^V^H put "moved here" at row 3, column 11 in white on red.
  EXPECT_EQ(DumpRow(views[1], "text", 0).substr(0, 6), "Avatar");
  EXPECT_EQ(DumpRow(views[1], "text", 2).substr(10, 10), "moved here");
  EXPECT_EQ(DumpRow(views[1], "attr", 2).substr(20, 4), "4F4F");
  EXPECT_EQ(Section(views[1], "palette", 16), menu_palette);
  // iCE Draw: the run of 250 cells from row 2, column 21 on a bright background.
  EXPECT_EQ(DumpRow(views[2], "attr", 1).substr(40, 4), "9E9E");
  EXPECT_EQ(DumpRow(views[2], "attr", 4).substr(0, 4), "9E9E");
  EXPECT_NE(Section(views[2], "palette", 16), menu_palette);
  // PCBoard: the text after @CLS@, @X codes mid-line.
  EXPECT_EQ(DumpRow(views[3], "text", 0).substr(0, 21), "PCBoard white on blue");
  EXPECT_EQ(DumpRow(views[3], "attr", 0).substr(14, 4), "071F");
  EXPECT_EQ(DumpRow(views[3], "attr", 1).substr(10, 4), "0A9F");
  // Tundra: 24-bit colours shown with 16 chosen for them.
  EXPECT_EQ(DumpRow(views[4], "text", 5).substr(30, 7), "Tundra!");
  EXPECT_NE(Section(views[4], "palette", 16), menu_palette);
  for (size_t i = 0; i < kFixtures.size(); ++i) {
    SCOPED_TRACE(kFixtures[i]);
    EXPECT_EQ(Section(backs[i], "palette", 16), menu_palette);
    EXPECT_EQ(DumpRow(backs[i], "text", 0), DumpRow(menu, "text", 0));
  }

  // In a folder and in a zipped release the pictures become XBin entries as the viewer
  // makes its pack: the same screens.
  ScratchDir folder;
  std::filesystem::create_directories(folder.path() / "art");
  std::vector<release_test::Item> items;
  for (const std::string& file : kFixtures) {
    folder.Write("art/" + file, ReadFile(kScene + file));
    items.push_back({"art/" + file, ReadFile(kScene + file)});
  }
  ASSERT_TRUE(release_test::WriteRelease((folder.path() / "art.zip").string(),
                                         release_test::Format::kZip, items));
  for (const char* pack : {"art", "art.zip"}) {
    SCOPED_TRACE(pack);
    std::string pack_menu;
    std::vector<std::string> pack_backs;
    const std::vector<std::string> pack_views = ViewEach(folder, pack, &pack_menu, &pack_backs);
    ASSERT_EQ(pack_views.size(), kFixtures.size());
    for (size_t i = 0; i < kFixtures.size(); ++i) {
      SCOPED_TRACE(kFixtures[i]);
      for (const char* section : {"text", "attr"}) {
        EXPECT_EQ(Section(pack_views[i], section, 25), Section(views[i], section, 25)) << section;
      }
      EXPECT_EQ(Section(pack_views[i], "palette", 16), Section(views[i], "palette", 16));
    }
  }
}

// A scene picture larger than the viewer reads whole (256 KiB) said "too large for
// conventional memory" in a folder, although build --convert makes an XBin of it: the
// folder serves it as that XBin, which shows the screen the picture shows in a pack.
TEST(ScenePictureView, APictureTooLargeToReadWholeShowsFromAFolder) {
  const std::string artworx = ReadFile(kScene + "ARTWORX.ADF");
  // 1,700 rows more of blanks on black, as the screen below a picture shows.
  std::string large = artworx;
  for (int i = 0; i < 80 * 1700; ++i) large += std::string(" \0", 2);
  const std::string script = "+300 tap Enter\n+800 dump view.txt\n+100 tap Esc\n";
  ScratchDir packed;
  const testing_support::RunResult in_pack =
      RunOnPack(packed, {{"MAIN.AL", "A\"A.ADF"}, {"A.ADF", artworx}}, script);
  ASSERT_EQ(in_pack.exit_code, 0) << in_pack.err;
  const std::string pack_view = ReadFile(packed / "view.txt");

  ScratchDir folder;
  std::filesystem::create_directories(folder.path() / "art");
  folder.Write("art/A.ADF", large);
  const testing_support::RunResult r =
      RunVeltrix(folder, "art",
                 "100 tap y\n" + std::to_string(kBrowserReadyMs) + " dump menu.txt\n" + script +
                     "+300 tap Esc\n+2000 tap Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string view = ReadFile(folder / "view.txt");
  EXPECT_NE(DumpRow(pack_view, "text", 1).find("Artworx: its own palette and font"),
            std::string::npos);
  for (const char* section : {"text", "attr"}) {
    EXPECT_EQ(Section(view, section, 25), Section(pack_view, section, 25)) << section;
  }
  EXPECT_EQ(Section(view, "palette", 16), Section(pack_view, "palette", 16));
}

// The S key shows the picture's SAUCE record over it in the menu's colours and glyphs; S
// or Esc hides it and the picture's own colours come back; a picture without a record says
// so.
TEST(ScenePictureView, TheSauceKeyShowsTheRecord) {
  ScratchDir dir;
  const std::string comments = std::string("COMNT") + "first comment line" +
                               std::string(64 - 18, ' ') + "second" + std::string(58, ' ');
  const testing_support::RunResult r = RunOnPack(
      dir,
      {{"ART.ADF", ReadFile(kScene + "ARTWORX.ADF") + "\x1A" + comments +
                       testing_support::SauceRecordBytes({.title = "Sunrise",
                                                          .author = "Kvo",
                                                          .group = "Tests",
                                                          .date = "20270104",
                                                          .file_size = 5409,
                                                          .data_type = 1,
                                                          .file_type = 1,
                                                          .comment_lines = 2,
                                                          .flags = 0x01 | 0x02 | 0x08,
                                                          .font = "IBM VGA"})},
       {"MAIN.AL", "Art\"ART.ADF\r\nPlain\"PCB.PCB"},
       {"PCB.PCB", ReadFile(kScene + "PCBOARD.PCB")}},
      "+300 tap Enter\n+800 dump picture.txt\n+100 tap s\n+300 dump sauce.txt\n+100 tap s\n"
      "+300 dump hidden.txt\n+100 tap s\n+300 tap Esc\n+300 dump esc.txt\n+100 tap Esc\n"
      "+800 tap Down\n+300 tap Enter\n+800 tap s\n+300 dump none.txt\n+100 tap Esc\n"
      "+300 tap Esc\n+800 tap Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string menu = ReadFile(dir / "menu.txt");
  const std::string picture = ReadFile(dir / "picture.txt");
  const std::string sauce = ReadFile(dir / "sauce.txt");
  // The box: its lines from the row below the frame's top, centred on the 25 rows, 64
  // columns of text from column 8 inside a frame of 68.
  const std::vector<std::string> lines = {"Title:   Sunrise",
                                          "Author:  Kvo",
                                          "Group:   Tests",
                                          "Date:    2027-01-04",
                                          "Size:    5409 bytes",
                                          "Type:    ANSI",
                                          "Font:    IBM VGA",
                                          "Flags:   iCE colours, 8-dot letters, 4:3 screen",
                                          "Comments:",
                                          "first comment line",
                                          "second"};
  const int first = (25 - (static_cast<int>(lines.size()) + 2)) / 2 + 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The frame and a blank in front of the line (the text is UTF-8: no byte offsets).
    const std::string row = DumpRow(sauce, "text", first + static_cast<int>(i));
    EXPECT_NE(row.find("\u2551 " + lines[i]), std::string::npos) << row;
  }
  EXPECT_EQ(DumpRow(sauce, "attr", first).substr(16, 4), "0D0D");  // the label in the menu's colour
  EXPECT_EQ(DumpRow(sauce, "attr", first).substr(34, 4), "0F0F");  // the value in white
  EXPECT_NE(DumpRow(sauce, "text", first - 1).find("\u2554\u2550\u2550"), std::string::npos);
  EXPECT_EQ(Section(sauce, "palette", 16), Section(menu, "palette", 16));
  // Hidden again: the picture as it was, its colours too; Esc hides it without leaving.
  for (const char* file : {"hidden.txt", "esc.txt"}) {
    SCOPED_TRACE(file);
    const std::string view = ReadFile(dir / file);
    EXPECT_EQ(Section(view, "text", 25), Section(picture, "text", 25));
    EXPECT_EQ(Section(view, "palette", 16), Section(picture, "palette", 16));
  }
  EXPECT_NE(Section(picture, "palette", 16), Section(menu, "palette", 16));
  const std::string none = ReadFile(dir / "none.txt");
  EXPECT_NE(DumpRow(none, "text", 12).find("No SAUCE record"), std::string::npos) << none;
}

// A picture whose SAUCE record asks for 8-dot letters is shown in 8-dot cells (640 pixels
// across), the menu in 9-dot ones again after Esc.
TEST(ScenePictureView, EightDotLettersAsTheRecordSays) {
  ScratchDir dir;
  const testing_support::RunResult r =
      RunOnPack(dir,
                {{"MAIN.AL", "Eight\"VGA50.BIN\r\nNine\"PCB.PCB"},
                 {"VGA50.BIN", ReadFile(kScene + "VGA50.BIN")},
                 {"PCB.PCB", ReadFile(kScene + "PCBOARD.PCB")}},
                "+0 shot menu.png\n+300 tap Enter\n+800 shot eight.png\n+100 tap Esc\n"
                "+800 shot back.png\n+100 tap Down\n+300 tap Enter\n+800 shot nine.png\n"
                "+100 tap Esc\n+800 tap Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct Shot {
    const char* file;
    int width;
  };
  for (const Shot& shot : {Shot{"menu.png", 720}, Shot{"eight.png", 640}, Shot{"back.png", 720},
                           Shot{"nine.png", 720}}) {
    SCOPED_TRACE(shot.file);
    textmode::Image image;
    ASSERT_TRUE(test_png::ReadPng((dir.path() / shot.file).string(), &image));
    EXPECT_EQ(image.width, shot.width);
    EXPECT_EQ(image.height, 400);
  }
}

// The glyphs of the first cell of a shot (9-dot cells, 16 lines): a row's 8 bits set where
// the pixel is not the background's black.
std::vector<uint8_t> FirstGlyph(const textmode::Image& image) {
  std::vector<uint8_t> glyph(16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t* pixel = image.Pixel(x, y);
      if (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0) glyph[y] |= 0x80 >> x;
    }
  }
  return glyph;
}

// A picture whose SAUCE record names a font of another code page is shown in it, from a
// pack veltrix-tool build makes, a folder and an archive (an XBin without a font of its own
// too); the menu in the VGA's font after Esc.
TEST(ScenePictureView, TheSauceFontNameGivesThePictureItsFont) {
  ScratchDir dir;
  const std::string record = "\x1A" + testing_support::SauceRecordBytes({.font = "IBM VGA 866"});
  const std::vector<release_test::Item> items = {
      {"art/A866.ANS", "\x1b[1;33m\x80\x81\x82 CP866\x1b[0m\r\n" + record},
      {"art/B866.PCB", "@X0E\x80\x81\x82 PCBoard" + record},
      {"art/C866.BIN", "\x80\x0E\x81\x0E" + std::string(2 * 78, '\0') + "\x1A" +
                           testing_support::SauceRecordBytes(
                               {.data_type = 5, .file_type = 40, .font = "IBM VGA 866"})},
      // 2 x 1 cells, 16-line, no palette, no font, uncompressed.
      {"art/D866.XB", std::string("XBIN\x1A\x02\x00\x01\x00\x10\x00\x80\x0E\x81\x0E", 15) + "\x1A" +
                          testing_support::SauceRecordBytes(
                              {.data_type = 6, .file_type = 0, .font = "IBM VGA 866"})},
  };
  std::filesystem::create_directories(dir.path() / "art");
  for (const release_test::Item& item : items) dir.Write(item.name, item.data);
  ASSERT_TRUE(release_test::WriteRelease((dir.path() / "art.zip").string(),
                                         release_test::Format::kZip, items));
  const testing_support::RunResult built = testing_support::RunInFolder(
      dir.path(), "'" VELTRIX_TOOL_PATH "' build --convert art -o art.dat");
  ASSERT_EQ(built.exit_code, 0) << built.err;

  console_font::Font cp866, vga;
  sauce::FontChoice choice;
  std::string err;
  ASSERT_TRUE(sauce::LoadFontForName("IBM VGA 866", &cp866, &choice, &err)) << err;
  ASSERT_TRUE(console_font::LoadDefaultFont(&vga, &err)) << err;
  const std::vector<uint8_t> cyrillic_a(cp866.Glyph(0x80), cp866.Glyph(0x80) + 16);
  ASSERT_NE(cyrillic_a, std::vector<uint8_t>(vga.Glyph(0x80), vga.Glyph(0x80) + 16));

  for (const char* pack : {"art.dat", "art", "art.zip"}) {
    SCOPED_TRACE(pack);
    std::string script = "100 tap y\n" + std::to_string(kBrowserReadyMs) + " shot menu.png\n";
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) script += "+800 tap Down\n";
      script += "+300 tap Enter\n+800 shot " + std::to_string(i) + ".png\n+100 tap Esc\n";
      if (i == 0) script += "+800 shot back.png\n";
    }
    const testing_support::RunResult r =
        RunVeltrix(dir, pack, script + "+800 tap Esc\n+2000 tap Esc\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i].name);
      textmode::Image image;
      ASSERT_TRUE(test_png::ReadPng((dir.path() / (std::to_string(i) + ".png")).string(), &image));
      EXPECT_EQ(FirstGlyph(image), cyrillic_a);
    }
    // The menu's font back: its letters as the VGA's own draw them.
    textmode::Image menu, back;
    ASSERT_TRUE(test_png::ReadPng((dir.path() / "menu.png").string(), &menu));
    ASSERT_TRUE(test_png::ReadPng((dir.path() / "back.png").string(), &back));
    EXPECT_EQ(back.rgb, menu.rgb);
  }
}

}  // namespace
