/*
 * Converts between code points, UTF-8 and code page 437 bytes, with Cp437ToUnicode as the source
 * for the page's upper half. Encoding appends to the caller's string; decoding takes one character
 * and gives its length, by which the caller moves on. The only state kept is a table of encoded
 * characters, built once.
 */
#include "formats/cp437/cp437.h"

namespace textmode {

void AppendUtf8(char32_t code_point, std::string* out) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so U+FFFD goes out in their place.
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = 0xFFFD;
  }
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// `pos` must lie inside `text`, as the lead byte is read before the bounds check. Each
// continuation byte adds six bits: E2 96 88 goes 0x2, 0x96, 0x2588. On false neither output is
// written.
bool DecodeUtf8(std::string_view text, size_t pos, char32_t* code_point, size_t* length) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  size_t bytes = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    bytes = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    bytes = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    bytes = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    bytes = 4;
    value = lead & 0x07;
  } else {
    return false;
  }
  if (pos + bytes > text.size()) return false;
  for (size_t k = 1; k < bytes; ++k) {
    const auto next = static_cast<uint8_t>(text[pos + k]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  *code_point = value;
  *length = bytes;
  return true;
}

// 0 means either U+0000 or no match in the upper half, so a caller must tell them apart by what it
// passed in.
uint8_t Cp437ByteOf(char32_t code_point) {
  if (code_point < 0x80) return static_cast<uint8_t>(code_point);
  for (size_t c = 0x80; c < 0x100; ++c) {
    if (Cp437ToUnicode[c] == code_point) return static_cast<uint8_t>(c);
  }
  return 0;
}

const std::array<std::string, 256>& Cp437Utf8Table() {
  // A function-local static: the first call fills it, and the returned reference stays valid
  // afterwards.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> utf8;
    for (int ch = 0; ch < 256; ++ch) AppendUtf8(Cp437ToUnicode[ch], &utf8[ch]);
    return utf8;
  }();
  return table;
}

std::string Cp437ToUtf8(std::string_view cp437, Cp437Controls controls) {
  std::string out;
  // A lower bound, since characters past ASCII take two or more bytes.
  out.reserve(cp437.size());
  for (char c : cp437) {
    const auto ch = static_cast<uint8_t>(c);
    const bool teletype_control = ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D;
    if (controls == Cp437Controls::kTeletype && teletype_control) {
      out.push_back(c);
    } else {
      AppendCp437AsUtf8(ch, &out);
    }
  }
  return out;
}

}  // namespace textmode
