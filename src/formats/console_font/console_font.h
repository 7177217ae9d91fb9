// PSF console fonts (Debian's console-data), for the front-ends and for the converters that
// give a picture the font its SAUCE record names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace console_font {

inline constexpr int kFontGlyphs = 256;
inline constexpr int kMaxGlyphHeight = 32;  // the VGA's largest character cell

// 256 glyphs, 8 pixels wide, in CP437 order; or 512, the second 256 for the characters
// whose attribute has bit 3 set.
struct Font {
  int height = 0;               // scan lines per glyph, 1..kMaxGlyphHeight
  std::vector<uint8_t> glyphs;  // glyph c, scan line y at [c * height + y]; bit 7 is the left pixel

  const uint8_t* Glyph(uint8_t ch) const {
    return glyphs.data() + static_cast<size_t>(ch) * height;
  }
  const uint8_t* Glyph(uint8_t ch, uint8_t attr) const {
    const bool second =
        (attr & 0x08) != 0 && glyphs.size() == static_cast<size_t>(2 * kFontGlyphs) * height;
    return glyphs.data() + (static_cast<size_t>(ch) + (second ? kFontGlyphs : 0)) * height;
  }
};

// The console font every front-end uses unless told otherwise (Debian's console-data).
inline constexpr std::string_view kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// The code point of each of the 256 characters of a code page.
using CodePage = std::array<char32_t, kFontGlyphs>;

// Reads a PSF1 or PSF2 console font, plain or gzip-compressed. Glyphs must be 8 pixels
// wide and at least 256. A font with a Unicode table is put into CP437 order through it
// (or the order of `code_page`): character c gets glyph c when that glyph carries c's code
// point, else the glyph that does, else glyph c. On failure returns false and sets *error to
// "FILE: what is wrong".
bool LoadPsfFont(const std::string& path, Font* font, std::string* error,
                 const CodePage* code_page = nullptr);
// LoadPsfFont(kDefaultFontPath); a missing file's message names the package that has it.
bool LoadDefaultFont(Font* font, std::string* error);
// The same for a font already in memory; name stands for the file in messages.
bool ParsePsfFont(std::span<const uint8_t> data, std::string_view name, Font* font,
                  std::string* error, const CodePage* code_page = nullptr);

}  // namespace console_font
