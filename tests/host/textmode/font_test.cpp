/*
 * Checks that PSF console fonts load as 256 glyphs in code page 437 order, or fail with an exact
 * message. Fonts are built in memory with MakePsf1 and MakePsf2, some passed through Gzip, and
 * their rows follow TestRow, so ExpectGlyphs can tell which glyph of the file each character
 * received. Entry lists turn into either format's Unicode table through Psf1Table and Psf2Table.
 * FontFileTest goes through real files in a scratch folder, and the last test looks at the
 * installed default font, if there is one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/cp437/cp437.h"
#include "host/textmode/textmode.h"
#include "psf_builder.h"
#include "support/scratch_dir.h"

namespace textmode {
namespace {

using textmode_test::Gzip;
using textmode_test::MakePsf1;
using textmode_test::MakePsf2;
using textmode_test::Psf2Header;
using textmode_test::TestRow;

// Character c of a parsed font shows glyph glyph_of(c) of the file.
template <typename GlyphOf>
void ExpectGlyphs(const Font& font, int height, GlyphOf glyph_of) {
  ASSERT_EQ(font.height, height);
  // One byte holds a row of 8 pixels, so a glyph takes height bytes. This must hold before the
  // loop reads any rows; a failed ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(font.glyphs.size(), static_cast<size_t>(256 * height));
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE("character " + std::to_string(c));
    const int g = glyph_of(c);
    for (int y = 0; y < height; ++y)
      ASSERT_EQ(font.Glyph(static_cast<uint8_t>(c))[y], TestRow(g, y));
  }
}

TEST(PsfFont, ParsesPsf1AndPsf2PlainAndGzipped) {
  Psf2Header wide_header;
  wide_header.header_size = 40;  // glyphs start at the header size, not at 32
  // Both change together, since at 8 pixels wide the glyph size in bytes equals the height.
  wide_header.char_size = wide_header.height = 8;
  Psf2Header long_header;  // more than the first 16 KiB that a gzipped font inflates into
  long_header.header_size = 20000;
  // Without a Unicode table character c takes glyph c, so of 512 glyphs only the first 256 are
  // expected.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int height;
  } cases[] = {
      {"PSF1 8x16", MakePsf1(16, 256, 0), 16},
      {"PSF1 8x14 with 512 glyphs", MakePsf1(14, 512, 0x01), 14},
      {"PSF2 8x16", MakePsf2({}), 16},
      {"PSF2 8x8, 40-byte header", MakePsf2(wide_header), 8},
      {"PSF2 8x16, 20000-byte header", MakePsf2(long_header), 16},
  };
  for (const auto& c : cases) {
    for (bool gzipped : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gzipped ? " gzipped" : " plain"));
      Font font;
      std::string err;
      // The name is "f.psf" either way, so gzip has to be recognised from the data.
      ASSERT_TRUE(ParsePsfFont(gzipped ? Gzip(c.data) : c.data, "f.psf", &font, &err)) << err;
      ExpectGlyphs(font, c.height, [](int ch) { return ch; });
    }
  }
}

// A Unicode table entry of one glyph: single code points and sequences.
struct Entry {
  // Each of these alone stands for the glyph.
  std::vector<char32_t> points;
  // Characters made of several code points; being part of one must not give a single code point
  // this glyph.
  std::vector<std::vector<char32_t>> sequences;
};

// PSF1 tables are 16-bit little-endian values: 0xFFFE starts a sequence and 0xFFFF ends the
// glyph's entry. A glyph with only U+0041 gives 41 00 FF FF.
std::vector<uint8_t> Psf1Table(const std::vector<Entry>& entries) {
  std::vector<uint8_t> out;
  // Keeps the low 16 bits, so entries for PSF1 must stay within U+FFFF.
  auto put = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  for (const auto& e : entries) {
    // Single points go first, because a value after 0xFFFE would count as part of the sequence.
    for (char32_t v : e.points) put(v);
    for (const auto& s : e.sequences) {
      put(0xFFFE);
      for (char32_t v : s) put(v);
    }
    put(0xFFFF);
  }
  return out;
}

// The same layout in UTF-8, with the single bytes 0xFE and 0xFF as marks; neither byte can occur
// in UTF-8 text.
std::vector<uint8_t> Psf2Table(const std::vector<Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    for (char32_t v : e.points) AppendUtf8(v, &out);
    for (const auto& s : e.sequences) {
      out += '\xFE';
      for (char32_t v : s) AppendUtf8(v, &out);
    }
    out += '\xFF';
  }
  return {out.begin(), out.end()};
}

// 512 glyphs: glyph g carries character g + 1's code point, except that glyphs 0x80-0x8F
// carry nothing and glyph 0x90 has character 0x91's only inside a sequence. Glyphs 256
// and up carry letters that glyphs 0x40-0x5F have already claimed.
std::vector<Entry> ShiftedTable() {
  std::vector<Entry> entries(512);
  for (int g = 0; g < 256; ++g) {
    // The entry stays empty but its end mark is still written, so later entries keep their glyph
    // numbers.
    if (g >= 0x80 && g <= 0x8F) continue;
    // The mask wraps glyph 0xFF round to character 0x00.
    const char32_t next = Cp437ToUnicode[(g + 1) & 0xFF];
    if (g == 0x90) {
      entries[g].sequences.push_back({next, 0x0301});
    } else {
      entries[g].points.push_back(next);
    }
  }
  // g % 26 picks a letter from A to Z: glyph 256 gets W, which glyph 0x56 already has. The lower
  // glyph must win.
  for (int g = 256; g < 512; ++g) entries[g].points.push_back(Cp437ToUnicode[0x41 + g % 26]);
  return entries;
}

// The glyph each character should get from ShiftedTable: 'A' (0x41) comes from glyph 0x40.
// Characters 0x81-0x90 lost their entries to the empty glyphs 0x80-0x8F, and 0x91 is only in a
// sequence, so these fall back to their own number.
int ShiftedGlyph(int c) {
  if (c == 0x00) return 0x1F;            // 0x00 is a blank: the glyph of U+0020
  if (c >= 0x81 && c <= 0x91) return c;  // not in the table: glyph c
  return (c - 1) & 0xFF;
}

TEST(PsfFont, UnicodeTablePutsGlyphsInCp437Order) {
  Psf2Header h;
  // Flag 1 says that a Unicode table follows the glyphs.
  h.flags = 1;
  h.glyphs = 512;
  // PSF1 mode bit 0x01 means 512 glyphs and 0x02 a table. With 0x05 only the sequences bit, 0x04,
  // announces the table, which must be read all the same.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"PSF1", MakePsf1(16, 512, 0x03, Psf1Table(ShiftedTable()))},
      {"PSF1 sequences flag only", MakePsf1(16, 512, 0x05, Psf1Table(ShiftedTable()))},
      {"PSF2", MakePsf2(h, Psf2Table(ShiftedTable()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    std::string err;
    ASSERT_TRUE(ParsePsfFont(c.data, "f.psf", &font, &err)) << err;
    ExpectGlyphs(font, 16, ShiftedGlyph);
  }
}

// Each glyph has its own character's code point and one from the private use area, which code page
// 437 lacks; the extra one must change nothing.
TEST(PsfFont, TableInCp437OrderKeepsGlyphIndices) {
  std::vector<Entry> entries(256);
  for (int g = 0; g < 256; ++g)
    entries[g].points = {Cp437ToUnicode[g], 0xE000 + static_cast<char32_t>(g)};
  Font font;
  std::string err;
  ASSERT_TRUE(ParsePsfFont(MakePsf1(16, 256, 0x02, Psf1Table(entries)), "f.psf", &font, &err));
  ExpectGlyphs(font, 16, [](int c) { return c; });
}

TEST(PsfFont, BadFontsGiveExactMessages) {
  // Starts from a valid default header and applies one change, so that each case fails for the
  // reason it names.
  auto psf2 = [](auto change, const std::vector<uint8_t>& table = {}) {
    Psf2Header h;
    change(h);
    return MakePsf2(h, table);
  };
  std::vector<uint8_t> truncated = MakePsf1(16, 256, 0);
  // 4 header bytes and 256 glyphs of 16 bytes make 4100; one less is the smallest shortage.
  truncated.pop_back();
  std::vector<uint8_t> bad_method = Gzip(MakePsf1(16, 256, 0));
  bad_method[2] = 7;  // compression method: only 8 (deflate) exists
  std::vector<uint8_t> cut_gzip = Gzip(MakePsf1(16, 256, 0));
  cut_gzip.resize(cut_gzip.size() / 2);
  // Ten empty entries, just end marks: the table runs out at glyph 10, counted from 0.
  std::vector<Entry> ten(10);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* message;
  } cases[] = {
      {"empty", {}, "bad.psf: not a PSF font"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "bad.psf: not a PSF font"},
      {"PSF1 header alone is short", {0x36, 0x04, 0x00}, "bad.psf: not a PSF font"},
      {"PSF1 height 0", MakePsf1(0, 256, 0), "bad.psf: glyph height 0 is not in 1..32"},
      {"PSF1 height 33", MakePsf1(33, 256, 0), "bad.psf: glyph height 33 is not in 1..32"},
      {"PSF1 truncated", truncated,
       "bad.psf: truncated: 256 glyphs of 16 bytes need 4100 bytes, the file has 4099"},
      {"PSF1 512 glyphs missing", MakePsf1(16, 256, 0x01),
       "bad.psf: truncated: 512 glyphs of 16 bytes need 8196 bytes, the file has 4100"},
      {"PSF1 table too short", MakePsf1(16, 256, 0x02, Psf1Table(ten)),
       "bad.psf: Unicode table ends early, at glyph 10"},
      {"PSF1 table missing", MakePsf1(16, 256, 0x02),
       "bad.psf: Unicode table ends early, at glyph 0"},
      {"PSF2 version 1", psf2([](Psf2Header& h) { h.version = 1; }),
       "bad.psf: unsupported PSF2 version 1"},
      {"PSF2 header size 16", psf2([](Psf2Header& h) { h.header_size = 16; }),
       "bad.psf: PSF2 header size 16 is below 32"},
      {"PSF2 9 wide", psf2([](Psf2Header& h) {
         h.width = 9;
         // Nine pixels need 2 bytes a row, 32 for 16 rows, so the size agrees with the width and
         // only the width is at fault.
         h.char_size = 32;
       }),
       "bad.psf: glyphs are 9 pixels wide; only 8 is supported"},
      {"PSF2 height 0", psf2([](Psf2Header& h) { h.height = 0; }),
       "bad.psf: glyph height 0 is not in 1..32"},
      {"PSF2 glyph size", psf2([](Psf2Header& h) { h.char_size = 32; }),
       "bad.psf: glyphs of 32 bytes do not match 8 x 16 pixels"},
      {"PSF2 128 glyphs", psf2([](Psf2Header& h) { h.glyphs = 128; }),
       "bad.psf: 128 glyphs; 256 are needed"},
      {"PSF2 glyph count beyond the file",
       [] {
         auto d = MakePsf2({});
         // The count is little-endian at offset 16. The size needs 64-bit arithmetic: 4294967295 *
         // 16 + 32 is 68719476752, but in 32 bits it would wrap to 16 and seem to fit the file.
         d[16] = d[17] = d[18] = d[19] = 0xFF;  // 4294967295 glyphs
         return d;
       }(),
       "bad.psf: truncated: 4294967295 glyphs of 16 bytes need 68719476752 bytes, the file has "
       "4128"},
      {"PSF2 table bad UTF-8", psf2([](Psf2Header& h) { h.flags = 1; }, {0xC3, 0x28, 0xFF}),
       "bad.psf: bad UTF-8 in the Unicode table, at glyph 0"},
      {"PSF2 table cut inside a character", psf2([](Psf2Header& h) { h.flags = 1; }, {0xE2, 0x96}),
       "bad.psf: bad UTF-8 in the Unicode table, at glyph 0"},
      {"PSF2 table too short", psf2([](Psf2Header& h) { h.flags = 1; }, Psf2Table(ten)),
       "bad.psf: Unicode table ends early, at glyph 10"},
      {"gzip method", bad_method, "bad.psf: bad gzip data (unknown compression method)"},
      {"gzip cut", cut_gzip, "bad.psf: gzip data ends early"},
      {"gzip of 2 MiB", Gzip(std::vector<uint8_t>(2 << 20, 0)),
       "bad.psf: more than 1048576 bytes uncompressed, too large for a console font"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Font font;
    std::string err;
    EXPECT_FALSE(ParsePsfFont(c.data, "bad.psf", &font, &err));
    EXPECT_EQ(err, c.message);
  }
}

// Gives each test a scratch folder and a way to put font files in it.
class FontFileTest : public ::testing::Test {
 protected:
  // Returns the full path, which is also what the loader's messages begin with.
  std::string Write(const std::string& name, const std::vector<uint8_t>& data) {
    std::string path = (dir_ / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return path;
  }
  // Must stay declared before dir_, which is initialised from it.
  testing_support::ScratchDir scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(FontFileTest, LoadsFilesAndNamesThemInErrors) {
  Font font;
  std::string err;
  ASSERT_TRUE(LoadPsfFont(Write("a.psf.gz", Gzip(MakePsf1(16, 256, 0))), &font, &err)) << err;
  ExpectGlyphs(font, 16, [](int c) { return c; });

  const std::string bad = Write("bad.psf", {1, 2, 3, 4});
  // font and err still hold the previous results here; the message must replace the old text, not
  // add to it.
  EXPECT_FALSE(LoadPsfFont(bad, &font, &err));
  EXPECT_EQ(err, bad + ": not a PSF font");

  const std::string missing = (dir_ / "missing.psf").string();
  EXPECT_FALSE(LoadPsfFont(missing, &font, &err));
  EXPECT_EQ(err, missing + ": cannot open: No such file or directory");

  // A folder can be opened for reading on Linux and fails only at the first read, hence "cannot
  // read" rather than "cannot open".
  EXPECT_FALSE(LoadPsfFont(dir_.string(), &font, &err));
  EXPECT_EQ(err, dir_.string() + ": cannot read: Is a directory");
}

TEST(PsfFont, DefaultFontIsTheVgaDesignInCp437Order) {
  // The font comes from a system package, so a machine without it skips the test instead of
  // failing.
  if (!std::filesystem::exists(std::string(kDefaultFontPath))) {
    GTEST_SKIP() << kDefaultFontPath << " is not installed (console-data)";
  }
  Font font;
  std::string err;
  ASSERT_TRUE(LoadDefaultFont(&font, &err)) << err;
  ASSERT_EQ(font.height, 16);
  for (int y = 0; y < 16; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(font.Glyph(0xDB)[y], 0xFF);  // full block
    EXPECT_EQ(font.Glyph(0x20)[y], 0x00);
    EXPECT_EQ(font.Glyph(0x00)[y], 0x00);
    // The VGA's half blocks split the cell 7 over 9 scan lines.
    EXPECT_EQ(font.Glyph(0xDC)[y], y >= 7 ? 0xFF : 0x00);  // lower half block
    EXPECT_EQ(font.Glyph(0xDF)[y], y < 7 ? 0xFF : 0x00);   // upper half block
    // The leftmost pixel is the highest bit, so the left four are 0xF0.
    EXPECT_EQ(font.Glyph(0xDD)[y], 0xF0);                  // left half block
  }
  // The horizontal line reaches the right edge, which the ninth column continues.
  bool has_full_row = false;
  // The row that holds the line is left open; one full row of 8 pixels is enough.
  for (int y = 0; y < 16; ++y) has_full_row |= font.Glyph(0xC4)[y] == 0xFF;
  EXPECT_TRUE(has_full_row);
}

}  // namespace
}  // namespace textmode
