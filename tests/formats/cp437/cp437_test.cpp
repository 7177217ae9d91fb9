#include "formats/cp437/cp437.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/textmode/textmode.h"

namespace textmode {
namespace {

TEST(Cp437, CharactersAsUtf8) {
  struct Case {
    uint8_t ch;
    const char* utf8;
  } cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x20, " "},
      {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"},
      {0xB0, "\u2591"}, {0xC4, "\u2500"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"},
      {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ch));
    std::string out;
    AppendCp437AsUtf8(c.ch, &out);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(Cp437, EveryByteHasItsOwnCodePointExceptTheTwoBlanks) {
  std::set<char32_t> seen(Cp437ToUnicode.begin(), Cp437ToUnicode.end());
  EXPECT_EQ(seen.size(), 255u);
  EXPECT_EQ(Cp437ToUnicode[0x00], Cp437ToUnicode[0x20]);
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(Cp437ToUnicode[c], static_cast<char32_t>(c));
}

// An independent source for the whole table: the installed VGA console font lists the
// code points of each of its glyphs, which are in CP437 order.
TEST(Cp437, AgreesWithTheConsoleFontsUnicodeTable) {
  const std::string path(kDefaultFontPath);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed (console-data)";
  gzFile file = gzopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> data(1 << 16);
  data.resize(static_cast<size_t>(gzread(file, data.data(), static_cast<unsigned>(data.size()))));
  gzclose(file);
  ASSERT_GE(data.size(), 4u);
  ASSERT_EQ(data[0], 0x36);
  ASSERT_NE(data[2] & 0x02, 0) << "no Unicode table";
  const size_t glyphs = (data[2] & 1) ? 512 : 256;
  size_t pos = 4 + glyphs * data[3];
  for (int g = 0; g < 256; ++g) {
    std::vector<char32_t> points;
    while (pos + 1 < data.size()) {
      const char32_t v = data[pos] | (data[pos + 1] << 8);
      pos += 2;
      if (v == 0xFFFF) break;
      points.push_back(v);
    }
    if (g == 0) continue;  // the font calls its blank glyph 0 U+2008; we use U+0020
    SCOPED_TRACE(g);
    EXPECT_NE(std::find(points.begin(), points.end(), Cp437ToUnicode[g]), points.end());
  }
}

TEST(Cp437, TextConversionKeepsTeletypeControlsOnlyWhenAsked) {
  const std::string text = "A\x07\x08\x09\x0A\x0D\x1B\xB3";
  EXPECT_EQ(Cp437ToUtf8(text), "A\u2022\u25D8\u25CB\u25D9\u266A\u2190\u2502");
  EXPECT_EQ(Cp437ToUtf8(text, Cp437Controls::kTeletype), "A\x07\x08\u25CB\n\r\u2190\u2502");
}

TEST(Cp437, Utf8EncodingOfEveryLength) {
  struct Case {
    char32_t code_point;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xD800, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.code_point));
    std::string out;
    AppendUtf8(c.code_point, &out);
    EXPECT_EQ(out, c.utf8);
  }
}

// Read back: the sequences of every length (at an offset, before more text); a lead byte
// that starts none, a sequence cut short by the end or broken by a byte that continues
// none; overlong forms and surrogates as they stand.
TEST(Cp437, Utf8DecodingOfEveryLength) {
  struct Case {
    std::string text;
    size_t pos;
    bool decoded;
    char32_t code_point;
    size_t length;
  };
  const Case cases[] = {
      {"xA", 1, true, 0x41, 1},
      {"\xC2\x80z", 0, true, 0x80, 2},
      {"\xDF\xBF", 0, true, 0x7FF, 2},
      {"x\xE2\x94\x80y", 1, true, 0x2500, 3},
      {"\xF0\x9F\x98\x80", 0, true, 0x1F600, 4},
      {"\xC1\x81", 0, true, 0x41, 2},        // overlong
      {"\xED\xA0\x80", 0, true, 0xD800, 3},  // a surrogate
      {"\x80\x80", 0, false, 0, 0},          // a continuation byte first
      {"\xF8\x88\x80\x80\x80", 0, false, 0, 0},
      {"\xFF", 0, false, 0, 0},
      {"\xE2\x94", 0, false, 0, 0},  // cut short
      {"x\xF0\x9F\x98", 1, false, 0, 0},
      {"\xE2\x41\x80", 0, false, 0, 0},  // broken
      {"\xF0\x9F\x98\xC0", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    char32_t code_point = 0;
    size_t length = 0;
    EXPECT_EQ(DecodeUtf8(c.text, c.pos, &code_point, &length), c.decoded);
    EXPECT_EQ(code_point, c.code_point);
    EXPECT_EQ(length, c.length);
  }
}

// The reverse of the table: ASCII as itself, the rest by the first byte above 0x7F that
// shows it; the glyphs of the control bytes and of 0x7F are not found.
TEST(Cp437, ByteOfACodePoint) {
  const std::pair<char32_t, uint8_t> cases[] = {
      {0x41, 0x41},   {0x20, 0x20},   {0x0A, 0x0A},   {0x7F, 0x7F},   {0xC7, 0x80},
      {0x2500, 0xC4}, {0x00A0, 0xFF}, {0x263A, 0x00}, {0x2302, 0x00}, {0x20AC, 0x00},
  };
  for (const auto& [code_point, byte] : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(code_point));
    EXPECT_EQ(Cp437ByteOf(code_point), byte);
  }
  for (size_t c = 0x80; c < 0x100; ++c) {
    EXPECT_EQ(Cp437ByteOf(Cp437ToUnicode[c]), c) << c;
  }
}

}  // namespace
}  // namespace textmode
