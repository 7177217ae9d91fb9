#include "formats/sauce/sauce_fonts.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "formats/cp437/cp437.h"

namespace sauce {
namespace {

constexpr const char* kFonts = "/usr/share/consolefonts/";

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The console fonts of a code page, by glyph height; empty where Debian has none.
struct CodePageFonts {
  const char* code_page;
  const char* lines16;
  const char* lines14;
  const char* lines8;
};
constexpr CodePageFonts kCodePages[] = {
    // CP437 itself: the VGA font every front-end uses; at 14 and 8 lines CP865's, whose
    // glyphs are the PC's own but for three characters (patched from LatArCyrHeb).
    {"437", "default8x16.psf.gz", "cp865-8x14.psf.gz", "cp865-8x8.psf.gz"},
    {"850", "cp850-8x16.psf.gz", "cp850-8x14.psf.gz", "cp850-8x8.psf.gz"},
    {"857", "cp857-8x16.psf.gz", "cp857-8x14.psf.gz", "cp857-8x8.psf.gz"},
    {"865", "cp865-8x16.psf.gz", "cp865-8x14.psf.gz", "cp865-8x8.psf.gz"},
    {"866", "cp866-8x16.psf.gz", "", ""},
};

// The code points of a DOS code page other than 437 (which is the fonts' own order);
// characters 0x00-0x1F and 0x7F are the symbols every DOS code page draws there.
bool CodePageOf(const std::string& code_page, console_font::CodePage* page) {
  if (code_page == "437") return false;
  iconv_t to_utf32 = iconv_open("UTF-32LE", ("CP" + code_page).c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
  if (to_utf32 == reinterpret_cast<iconv_t>(-1)) return false;
  for (int c = 0; c < 256; ++c) {
    (*page)[c] = textmode::Cp437ToUnicode[c];
    if (c < 0x20 || c == 0x7F) continue;
    char in = static_cast<char>(c);
    uint8_t out[4] = {};
    char* in_at = &in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = 4;
    iconv(to_utf32, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_utf32, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1)) {
      (*page)[c] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }
  }
  iconv_close(to_utf32);
  return true;
}

}  // namespace

DrawingHints HintsOf(uint8_t data_type, uint8_t flags, const std::string& tinfo_s) {
  DrawingHints hints;
  if (data_type == 6) {  // XBin: the record defines no flags; a font name is for one without
    hints.font_name = Trimmed(tinfo_s);
    return hints;
  }
  if (data_type != 1 && data_type != 5) return hints;
  const int spacing = flags >> 1 & 3;
  if (spacing == 1) hints.cell_width = 8;
  if (spacing == 2) hints.cell_width = 9;
  hints.stretched = (flags >> 3 & 3) == 1;
  hints.font_name = Trimmed(tinfo_s);
  return hints;
}

FontChoice FontForName(const std::string& given) {
  const std::string name = given.empty() ? "IBM VGA" : Trimmed(given);
  FontChoice choice;
  choice.path = std::string(kFonts) + kCodePages[0].lines16;
  choice.code_page = "437";
  // "IBM VGA", "IBM VGA50", "IBM EGA", "IBM EGA43", then " NNN".
  int lines = 0;
  std::string rest;
  for (const auto& [prefix, height] : {std::pair<const char*, int>{"IBM VGA50", 8},
                                       {"IBM EGA43", 8},
                                       {"IBM VGA", 16},
                                       {"IBM EGA", 14}}) {
    const std::string p(prefix);
    if (name.compare(0, p.size(), p) == 0) {
      lines = height;
      rest = name.substr(p.size());
      break;
    }
  }
  std::string code_page = "437";
  if (!rest.empty()) {
    if (rest[0] != ' ' || rest.size() < 2) lines = 0;
    code_page = rest.substr(rest.empty() ? 0 : 1);
    for (const char ch : code_page) {
      if (!std::isdigit(static_cast<unsigned char>(ch))) lines = 0;
    }
  }
  if (lines == 0) {  // not a PC font name: the nearest is the VGA's own
    choice.exact = false;
    return choice;
  }
  for (const CodePageFonts& fonts : kCodePages) {
    if (code_page != fonts.code_page) continue;
    const char* file = lines == 16 ? fonts.lines16 : lines == 14 ? fonts.lines14 : fonts.lines8;
    if (*file == '\0') break;
    choice.path = std::string(kFonts) + file;
    choice.code_page = fonts.code_page;
    if (code_page == "437" && lines != 16) {
      choice.patch_path =
          std::string(kFonts) + (lines == 14 ? "LatArCyrHeb-14.psf.gz" : "LatArCyrHeb-08.psf.gz");
    }
    return choice;
  }
  // A code page without a font at hand: the CP437 font of the same height.
  FontChoice nearest = FontForName(lines == 16 ? "IBM VGA" : lines == 14 ? "IBM EGA" : "IBM VGA50");
  nearest.exact = false;
  return nearest;
}

bool LoadFontForName(const std::string& name, console_font::Font* font, FontChoice* choice,
                     std::string* error, const std::string& folder) {
  *choice = FontForName(name);
  const auto located = [&folder](const std::string& path) {
    if (folder.empty()) return path;
    std::string file = path.substr(path.rfind('/') + 1);
    if (file.ends_with(".gz")) file.resize(file.size() - 3);
    return folder + file;
  };
  console_font::CodePage page{};
  const bool own_page = CodePageOf(choice->code_page, &page);
  if (!console_font::LoadPsfFont(located(choice->path), font, error, own_page ? &page : nullptr))
    return false;
  if (choice->patch_path.empty()) return true;
  console_font::Font patch;
  if (!console_font::LoadPsfFont(located(choice->patch_path), &patch, error)) return false;
  if (patch.height != font->height) {
    *error = choice->patch_path + ": glyphs of " + std::to_string(patch.height) + " lines, not " +
             std::to_string(font->height);
    return false;
  }
  for (const uint8_t ch : kCp865Differs) {
    std::copy_n(patch.Glyph(ch), font->height, font->glyphs.begin() + ch * font->height);
  }
  return true;
}

std::vector<uint8_t> LoadPcGlyphs8(std::string* error, const std::string& folder) {
  constexpr size_t kBytes = 256 * 8;
  console_font::Font font;
  FontChoice choice;
  if (!LoadFontForName("IBM VGA50", &font, &choice, error, folder)) return {};
  if (font.height != 8 || font.glyphs.size() < kBytes) {
    *error = choice.path + ": not a font of 8-line glyphs";
    return {};
  }
  font.glyphs.resize(kBytes);
  return std::move(font.glyphs);
}

}  // namespace sauce
