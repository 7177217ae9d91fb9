// What a SAUCE record asks of the drawing (character and binary-text pictures): the letter
// spacing and aspect flags, and the font its name picks among the console fonts at hand
// (Debian's console-data).
//
// Flags, bits 1-2: letter spacing, 01 = 8 dots, 10 = 9 dots (00: not said); bits 3-4:
// aspect, 01 = drawn for the stretched 4:3 screen of a 400-line mode (pixels 1.35 times as
// tall as wide), 10 = square pixels. Font names: "IBM VGA", "IBM VGA50", "IBM EGA",
// "IBM EGA43", each optionally followed by a code page ("IBM VGA 850").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/console_font/console_font.h"

namespace sauce {

struct DrawingHints {
  int cell_width = 0;      // 8 or 9 from the flags, 0 when not said
  bool stretched = false;  // drawn for the 4:3 screen
  std::string font_name;   // as stored, empty when not given
};

// The hints of a record's data type, file type and flags and TInfoS; data types other than
// character (1) and binary text (5) give none, but for XBin (6) the font name alone (the
// font of an XBin that carries none).
DrawingHints HintsOf(uint8_t data_type, uint8_t flags, const std::string& tinfo_s);

// A font for a SAUCE font name: its file, the code page its characters are in ("437",
// "850", ...), and whether it is the font the name asks for or only the nearest at hand.
struct FontChoice {
  std::string path;
  std::string code_page;
  bool exact = true;
  // Non-empty: the font at `path` is CP865's, nearest to the PC's own CP437 glyphs of its
  // height; the characters where CP865 differs from CP437 (kCp865Differs) come from this
  // font, put in CP437 order.
  std::string patch_path;
};
inline constexpr uint8_t kCp865Differs[] = {0x9B, 0x9D, 0xAF};
// The font for `name` (an empty name is "IBM VGA"); lines are 16, 14 or 8 as the name says.
FontChoice FontForName(const std::string& name);

// The font for `name` loaded: FontForName's file, in the order of its code page (the C
// library's converters give the code points of a DOS code page other than 437), patched
// where it says. *choice says which it is. False with *error set when it cannot be read.
// `folder`, when given ("/veltrix/fonts/"), holds the files instead, unpacked (their names
// without ".gz"); choice's paths stay the console fonts'.
bool LoadFontForName(const std::string& name, console_font::Font* font, FontChoice* choice,
                     std::string* error, const std::string& folder = "");

// The PC's 8 x 8 glyphs, the font "IBM VGA50" names, as 256 glyphs of 8 bytes (what a VGA
// BIOS holds as its 8-line font); empty with *error set when they cannot be read. `folder`
// as LoadFontForName takes it.
std::vector<uint8_t> LoadPcGlyphs8(std::string* error, const std::string& folder = "");

// The height the aspect flag stretches `height` pixel rows to.
inline int64_t StretchedHeight(int64_t height) { return height * 135 / 100; }

}  // namespace sauce
