// CP437 to UTF-8 through iconv. glibc's IBM437 maps 0x00-0x1F and 0x7F to the ASCII
// controls; on the screen those bytes are glyphs (a smiley, the card suits, arrows, a
// house), so they are taken from the screen table instead. A C library without the
// conversion gets the screen table for every byte: the same glyphs.
#include <iconv.h>

#include "platform/frontends/terminal/terminal.h"
#include "platform/frontends/textmode/cp437.h"

namespace terminal {

namespace {

// One byte through the conversion; empty when it fails or yields a control.
std::string ConvertByte(iconv_t cd, uint8_t byte) {
  char in = static_cast<char>(byte);
  char out[8];
  char* in_ptr = &in;
  char* out_ptr = out;
  size_t in_left = 1, out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) return {};
  std::string text(out, out_ptr);
  const auto lead = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
  if (text.empty() || lead < 0x20 || lead == 0x7F) return {};
  // A two-byte sequence C2 80..C2 9F is a C1 control.
  if (text.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) return {};
  return text;
}

std::array<std::string, 256> BuildGlyphTable() {
  std::array<std::string, 256> table;
  const iconv_t cd = iconv_open("UTF-8", "CP437");
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t screen = textmode::Cp437ToUnicode[byte];
    const bool control_byte = byte < 0x20 || byte == 0x7F;
    if (cd != reinterpret_cast<iconv_t>(-1) && !control_byte) {
      table[byte] = ConvertByte(cd, static_cast<uint8_t>(byte));
    }
    if (table[byte].empty()) textmode::AppendUtf8(screen, &table[byte]);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return table;
}

}  // namespace

const std::array<std::string, 256>& GlyphTable() {
  static const std::array<std::string, 256> table = BuildGlyphTable();
  return table;
}

}  // namespace terminal
