// --convert gives a picture the font its SAUCE record names where the viewer's own VGA font
// is not it: the 16-line font of the record's code page, carried by the XBin entry (of raw
// cells, and of an XBin without a font, too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formats/picture_convert/picture_convert.h"
#include "formats/sauce/sauce.h"
#include "formats/sauce/sauce_fonts.h"
#include "pictures/cell_picture.h"
#include "support/read_file.h"
#include "support/sauce_bytes.h"
#include "support/scratch_dir.h"

namespace picture_convert {
namespace {

const std::string kScene = VELTRIX_TEST_DATA_DIR "/scene/";

std::vector<uint8_t> WithFont(const std::string& picture, const std::string& font) {
  const std::string bytes = picture + "\x1A" + testing_support::SauceRecordBytes({.font = font});
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> Glyphs(const std::string& name) {
  console_font::Font font;
  sauce::FontChoice choice;
  std::string err;
  EXPECT_TRUE(sauce::LoadFontForName(name, &font, &choice, &err)) << err;
  EXPECT_EQ(font.height, 16);
  return font.glyphs;
}

// The PC's 8 x 8 glyphs (the BIOS's 8-line font): the "IBM VGA50" font, 256 glyphs of 8
// lines, CP437's own where CP865 differs; the same from an unpacked copy of the console
// fonts (the web page's), and nothing, with the file named, from a folder without them.
TEST(SauceFont, ThePcEightLineGlyphsFromTheConsoleFontsOrACopy) {
  std::string error;
  const std::vector<uint8_t> glyphs = sauce::LoadPcGlyphs8(&error);
  ASSERT_EQ(glyphs.size(), 256u * 8) << error;
  console_font::Font named;
  sauce::FontChoice choice;
  ASSERT_TRUE(sauce::LoadFontForName("IBM VGA50", &named, &choice, &error)) << error;
  EXPECT_TRUE(std::equal(glyphs.begin(), glyphs.end(), named.glyphs.begin()));
  const std::vector<uint8_t> r(glyphs.begin() + 'R' * 8, glyphs.begin() + 'R' * 8 + 8);
  EXPECT_EQ(r, (std::vector<uint8_t>{0xFC, 0x66, 0x66, 0x7C, 0x6C, 0x66, 0xE6, 0x00}));
  console_font::Font cp865;
  ASSERT_TRUE(console_font::LoadPsfFont(choice.path, &cp865, &error)) << error;
  EXPECT_FALSE(std::equal(glyphs.begin() + 0x9B * 8, glyphs.begin() + 0x9C * 8,
                          cp865.glyphs.begin() + 0x9B * 8))
      << "the cent sign, not CP865's o with a stroke";

  testing_support::ScratchDir copy;
  for (const std::string& path : {choice.path, choice.patch_path}) {
    const std::string file = path.substr(path.rfind('/') + 1);
    const std::string command =
        "gzip -dc '" + path + "' > '" + (copy / file.substr(0, file.size() - 3)).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  EXPECT_EQ(sauce::LoadPcGlyphs8(&error, copy.path().string() + "/"), glyphs) << error;
  testing_support::ScratchDir empty;
  EXPECT_TRUE(sauce::LoadPcGlyphs8(&error, empty.path().string() + "/").empty());
  EXPECT_NE(error.find("cp865-8x8.psf"), std::string::npos) << error;
}

TEST(SauceFont, ConvertCarriesTheNamedFont) {
  struct Case {
    const char* picture;  // a fixture of tests/data/scene, or the bytes of an .ANS
    PictureKind kind;
    const char* font;       // TInfoS
    const char* extension;  // of the entry made
    const char* glyphs_of;  // the font the entry carries; empty: none
  };
  const std::string ansi = "\x1b[1;33m\x80\x81\x82\xE0 CP866 letters\x1b[0m\r\n";
  const Case cases[] = {
      {"", PictureKind::kAnsi, "IBM VGA 866", ".XB", "IBM VGA 866"},
      {"", PictureKind::kAnsi, "IBM VGA 850", ".XB", "IBM VGA 850"},
      // The 14- and 8-line names: their code page in the viewer's 16 lines.
      {"", PictureKind::kAnsi, "IBM EGA 857", ".XB", "IBM VGA 857"},
      {"", PictureKind::kAnsi, "IBM VGA50 865", ".XB", "IBM VGA 865"},
      // The VGA's own font, and names with no PC font (the VGA's is the nearest).
      {"", PictureKind::kAnsi, "IBM VGA", ".ANS", ""},
      {"", PictureKind::kAnsi, "IBM VGA 437", ".ANS", ""},
      // The VGA's 8-line font: an XBin that keeps the record, which the viewer shows in 50
      // rows (an .ANS in its dialect keeps none).
      {"", PictureKind::kAnsi, "IBM VGA50", ".XB", ""},
      {"", PictureKind::kAnsi, "Amiga Topaz 1", ".ANS", ""},
      {"", PictureKind::kAnsi, "IBM VGA 737", ".ANS", ""},
      {"PCBOARD.PCB", PictureKind::kPcBoard, "IBM VGA 866", ".XB", "IBM VGA 866"},
      {"AVATAR.AVT", PictureKind::kAvatar, "IBM VGA 850", ".XB", "IBM VGA 850"},
      {"PCBOARD.PCB", PictureKind::kPcBoard, "IBM VGA", ".XB", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.font);
    const std::string picture =
        *c.picture != '\0' ? testing_support::ReadFile(kScene + c.picture) : ansi;
    const ConvertedPicture converted = ConvertPicture(WithFont(picture, c.font), c.kind);
    EXPECT_EQ(converted.extension, c.extension);
    EXPECT_TRUE(converted.warnings.empty()) << converted.warnings[0];
    if (converted.extension != ".XB") continue;
    CellPicture xbin;
    ASSERT_EQ(ReadXBin(converted.bytes.data(), static_cast<int32_t>(converted.bytes.size()), &xbin),
              nullptr);
    if (*c.glyphs_of == '\0') {
      EXPECT_EQ(xbin.FontHeight, 0);
      if (c.kind == PictureKind::kAnsi) {
        const std::optional<sauce::Found> kept = sauce::ReadSauce(converted.bytes);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(sauce::HintsOf(kept->record.data_type, kept->record.flags, kept->record.tinfo_s)
                      .font_name,
                  c.font);
        EXPECT_EQ(converted.note, "the 50 rows its SAUCE record names");
      }
      continue;
    }
    ASSERT_EQ(xbin.FontHeight, 16);
    ASSERT_EQ(xbin.FontGlyphs, 256);
    EXPECT_EQ(std::vector<uint8_t>(xbin.Font, xbin.Font + 256 * 16), Glyphs(c.glyphs_of));
    if (c.kind == PictureKind::kAnsi) {
      // The cells as drawn: the CP866 letters stay the bytes they are.
      CellDecoder decoder(xbin);
      std::vector<uint8_t> row(2 * static_cast<size_t>(xbin.Width));
      ASSERT_TRUE(decoder.NextRow(row.data()));
      EXPECT_EQ(row[0], 0x80);
      EXPECT_EQ(row[1], 0x0E);
      EXPECT_EQ(row[6], 0xE0);
      EXPECT_EQ(converted.note, "the font its SAUCE record names");
    }
  }
  // The code pages' fonts differ from the VGA's where their letters do.
  EXPECT_NE(Glyphs("IBM VGA 866"), Glyphs("IBM VGA"));

  // Raw cells (80 columns, two rows): an XBin of the same cells with the font; in the VGA's
  // own, as they are.
  std::string cells(2 * 80 * 2, '\0');
  cells[0] = '\x80';
  cells[1] = 0x0E;
  cells[2 * 80 + 1] = 0x1F;
  for (const char* font : {"IBM VGA 866", "IBM VGA"}) {
    SCOPED_TRACE(font);
    const std::string record =
        "\x1A" + testing_support::SauceRecordBytes({.data_type = 5, .file_type = 40, .font = font});
    const std::string bin = cells + record;
    const ConvertedPicture converted =
        ConvertPicture(std::vector<uint8_t>(bin.begin(), bin.end()), PictureKind::kBin);
    const std::string out(converted.bytes.begin(), converted.bytes.end());
    if (std::string(font) == "IBM VGA") {
      EXPECT_EQ(converted.extension, ".BIN");
      EXPECT_EQ(out, bin);
      continue;
    }
    ASSERT_EQ(converted.extension, ".XB");
    EXPECT_TRUE(out.ends_with(record));
    CellPicture xbin;
    ASSERT_EQ(ReadXBin(converted.bytes.data(), static_cast<int32_t>(converted.bytes.size()), &xbin),
              nullptr);
    ASSERT_EQ(xbin.Width, 80);
    ASSERT_EQ(xbin.Height, 2);
    ASSERT_EQ(xbin.FontHeight, 16);
    EXPECT_EQ(std::vector<uint8_t>(xbin.Font, xbin.Font + 256 * 16), Glyphs("IBM VGA 866"));
    CellDecoder decoder(xbin);
    std::string decoded(2 * 80 * 2, '\0');
    for (int y = 0; y < 2; ++y) {
      ASSERT_TRUE(decoder.NextRow(reinterpret_cast<uint8_t*>(decoded.data()) + 2 * 80 * y));
    }
    EXPECT_EQ(decoded, cells);
  }

  // An XBin without a font (with a palette, blinking): the same cells, palette and mode with
  // the font; one with a font of its own stays as it is.
  const std::string xbin_record =
      "\x1A" + testing_support::SauceRecordBytes(
                   {.data_type = 6, .file_type = 0, .height = 2, .font = "IBM VGA 866"});
  std::string palette(48, '\0');
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<char>(i + 10);
  const std::string header = std::string("XBIN\x1A\x50\x00\x02\x00\x10", 10);
  for (const bool own_font : {false, true}) {
    SCOPED_TRACE(own_font ? "its own font" : "no font");
    const std::string xb = header + (own_font ? '\x03' : '\x01') + palette +
                           (own_font ? std::string(256 * 16, '\x3C') : "") + cells + xbin_record;
    const ConvertedPicture converted =
        ConvertPicture(std::vector<uint8_t>(xb.begin(), xb.end()), PictureKind::kXBin);
    EXPECT_EQ(converted.extension, ".XB");
    EXPECT_TRUE(converted.warnings.empty());
    EXPECT_EQ(NamesAFontOfItsOwn({reinterpret_cast<const uint8_t*>(xb.data()), xb.size()},
                                 PictureKind::kXBin),
              !own_font);
    const std::string out(converted.bytes.begin(), converted.bytes.end());
    if (own_font) {
      EXPECT_EQ(out, xb);
      continue;
    }
    EXPECT_TRUE(out.ends_with(xbin_record));
    CellPicture made;
    ASSERT_EQ(ReadXBin(converted.bytes.data(), static_cast<int32_t>(converted.bytes.size()), &made),
              nullptr);
    ASSERT_EQ(made.FontHeight, 16);
    EXPECT_EQ(std::vector<uint8_t>(made.Font, made.Font + 256 * 16), Glyphs("IBM VGA 866"));
    ASSERT_TRUE(made.HasPalette);
    EXPECT_EQ(std::string(made.Palette, made.Palette + 48), palette);
    EXPECT_FALSE(made.NonBlink);
    CellDecoder decoder(made);
    std::string decoded(2 * 80 * 2, '\0');
    for (int y = 0; y < 2; ++y) {
      ASSERT_TRUE(decoder.NextRow(reinterpret_cast<uint8_t*>(decoded.data()) + 2 * 80 * y));
    }
    EXPECT_EQ(decoded, cells);
  }

  // A header that claims 65535 x 65535 cells, of which two are there: kept as it is, in the
  // VGA's font, rather than drawn into 4 billion cells.
  const std::string claims =
      std::string("XBIN\x1A\xFF\xFF\xFF\xFF\x10\x00", 11) + "A\x07" + "B\x07" + xbin_record;
  const ConvertedPicture as_it_is =
      ConvertPicture(std::vector<uint8_t>(claims.begin(), claims.end()), PictureKind::kXBin);
  EXPECT_EQ(std::string(as_it_is.bytes.begin(), as_it_is.bytes.end()), claims);
  EXPECT_EQ(as_it_is.warnings, std::vector<std::string>{"65535 x 65535 cells: too many to give it "
                                                        "the font its SAUCE record names"});

  // The pictures the intro loads by name stay .ANS, in the VGA's font.
  const ConvertedPicture kept = ConvertPicture(WithFont(ansi, "IBM VGA 866"), PictureKind::kAnsi,
                                               /*keep_ansi=*/true);
  EXPECT_EQ(kept.extension, ".ANS");
  // Artworx pictures carry their own font, which stays.
  const std::string adf = testing_support::ReadFile(kScene + "ARTWORX.ADF");
  const ConvertedPicture own = ConvertPicture(WithFont(adf, "IBM VGA 866"), PictureKind::kArtworx);
  CellPicture xbin;
  ASSERT_EQ(ReadXBin(own.bytes.data(), static_cast<int32_t>(own.bytes.size()), &xbin), nullptr);
  ASSERT_EQ(xbin.FontHeight, 16);
  EXPECT_NE(std::vector<uint8_t>(xbin.Font, xbin.Font + 256 * 16), Glyphs("IBM VGA 866"));
}

}  // namespace
}  // namespace picture_convert
