#include "formats/text_convert/text_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "formats/cp437/cp437.h"
#include "formats/sauce/sauce.h"

namespace text_convert {
namespace {

constexpr int kColumns = 80;
constexpr int kTabStop = 8;
constexpr char32_t kByteOrderMark = 0xFEFF;
// Characters named in the warning; more are summed up by "...".
constexpr size_t kMaxNamed = 8;

// One code point of UTF-8 at text[*i], moving *i past it; false at bytes that are not
// UTF-8 (overlong forms and surrogates included).
bool NextCodePoint(std::string_view text, size_t* i, char32_t* code) {
  char32_t value = 0;
  size_t length = 0;
  if (!textmode::DecodeUtf8(text, *i, &value, &length)) return false;
  constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  *i += length;
  *code = value;
  return true;
}

// UTF-8 with at least one character outside ASCII.
bool IsUtf8Text(std::string_view text) {
  bool beyond_ascii = false;
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    if (!NextCodePoint(text, &i, &code)) return false;
    beyond_ascii = beyond_ascii || code >= 0x80;
  }
  return beyond_ascii;
}

std::string CodeName(char32_t code) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
  return name;
}

}  // namespace

TextResult ConvertText(std::string_view input) {
  TextResult result;
  const std::span<const uint8_t> content = sauce::StripSauce(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
  std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());

  // The text in the PC character set: made anew from UTF-8, else the text as it is (not a
  // copy of it: a large text is held as little as can be).
  std::string from_utf8;
  std::vector<char32_t> missing;
  size_t missing_count = 0;
  const bool utf8 = IsUtf8Text(text);
  if (utf8) {
    for (size_t i = 0; i < text.size();) {
      char32_t code = 0;
      NextCodePoint(text, &i, &code);
      if (code == kByteOrderMark && from_utf8.empty()) continue;
      const uint8_t byte = textmode::Cp437ByteOf(code);
      if (byte == 0 && code != 0) {
        ++missing_count;
        if (std::find(missing.begin(), missing.end(), code) == missing.end()) {
          missing.push_back(code);
        }
        from_utf8 += '?';
      } else {
        from_utf8 += static_cast<char>(byte);
      }
    }
  }
  const std::string_view bytes = utf8 ? std::string_view(from_utf8) : text;

  // Line ends and tabs.
  std::string& out = result.output;
  out.reserve(bytes.size());
  int column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (ch == '\n') {
      if (i == 0 || bytes[i - 1] != '\r') out += '\r';
      out += '\n';
      column = 0;
    } else if (ch == '\r') {
      out += '\r';
      column = 0;
    } else if (ch == '\t') {
      const int spaces = kTabStop - column % kColumns % kTabStop;
      out.append(static_cast<size_t>(spaces), ' ');
      column += spaces;
    } else {
      out += ch;
      if (static_cast<uint8_t>(ch) >= 0x20) ++column;
    }
  }

  if (missing_count > 0) {
    std::string list;
    for (size_t k = 0; k < missing.size() && k < kMaxNamed; ++k) {
      if (k > 0) list += ", ";
      list += CodeName(missing[k]);
    }
    if (missing.size() > kMaxNamed) list += ", ...";
    result.warnings.push_back(std::to_string(missing_count) + " character" +
                              (missing_count == 1 ? "" : "s") +
                              " without a glyph in the PC character set shown as '?': " + list);
  }
  return result;
}

}  // namespace text_convert
