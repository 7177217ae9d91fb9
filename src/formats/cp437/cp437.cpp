#include "formats/cp437/cp437.h"

namespace textmode {

void AppendUtf8(char32_t code_point, std::string* out) {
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

const std::array<std::string, 256>& Cp437Utf8Table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> utf8;
    for (int ch = 0; ch < 256; ++ch) AppendUtf8(Cp437ToUnicode[ch], &utf8[ch]);
    return utf8;
  }();
  return table;
}

std::string Cp437ToUtf8(std::string_view cp437, Cp437Controls controls) {
  std::string out;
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
