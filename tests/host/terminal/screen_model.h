// A model of the terminal the encoder talks to: it applies exactly the sequences the encoder
// may send (CUP, CUF, SGR colours, ED 2, DECTCEM, DECSCUSR) to a grid of cells, without
// autowrap, and records anything else: a control byte, an unknown sequence, bad UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal_test {

// A colour as an SGR sets it: kind 2 is 24-bit (value 0xRRGGBB), 5 a 256-colour index, 16 a
// colour of the 16 (value: ANSI index 0-15); kind 0 is the terminal's default.
struct ModelColour {
  int kind = 0;
  uint32_t value = 0;
  // Compares kind as well as value, so SGR 31 ({16, 1}) and SGR 38;5;1 ({5, 1}) are different
  // colours here.
  bool operator==(const ModelColour&) const = default;
};

struct ModelCell {
  char32_t glyph = U' ';
  ModelColour fg, bg;
};

// Cursor, colours and faults carry over from one Apply to the next, but a half-read sequence does
// not: an escape sequence or UTF-8 character must be whole within one call. Faults are only
// collected, so a test has to look at Faults() itself.
class ScreenModel {
 public:
  ScreenModel(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

  // Escape and Text return the index after what they consumed, which is beyond i even on a fault,
  // so the loop always moves forward.
  void Apply(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b < 0x20 || b == 0x7F) {
        // CR, LF and Tab count as well, and leave the cursor where it is.
        Fault("control byte " + std::to_string(b));
        ++i;
      } else {
        i = Text(bytes, i);
      }
    }
  }

  // Cells are stored row by row: with 80 columns, x 3 and y 2 is cell 163. The caller keeps x and
  // y inside the grid, as there is no check.
  const ModelCell& At(int x, int y) const { return cells_[static_cast<size_t>(y * columns_ + x)]; }
  bool CursorVisible() const { return cursor_visible_; }
  int CursorX() const { return x_; }
  int CursorY() const { return y_; }
  int CursorStyle() const { return cursor_style_; }
  // Everything that a real terminal would not have taken as the encoder meant it.
  const std::vector<std::string>& Faults() const { return faults_; }
  // The glyphs written, in order (for checking what text reached the terminal).
  const std::u32string& Written() const { return written_; }

 private:
  void Fault(const std::string& what) { faults_.push_back(what); }

  // Splits a CSI into parameter bytes (0x30 to 0x3F), intermediates (0x20 to 0x2F) and one final
  // byte, in that order.
  size_t Escape(std::string_view s, size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      Fault("ESC not followed by [");
      // Skips the ESC alone, so the bytes after it are read as ordinary input.
      return i + 1;
    }
    size_t j = i + 2;
    std::string params;
    while (j < s.size() && s[j] >= 0x30 && s[j] <= 0x3F) params.push_back(s[j++]);
    std::string intermediates;
    while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F) intermediates.push_back(s[j++]);
    if (j >= s.size()) {
      Fault("unterminated CSI");
      return j;
    }
    Csi(params, intermediates, s[j]);
    return j + 1;
  }

  static std::vector<int> Numbers(const std::string& params) {
    // Starts with one zero, so that empty parameters give {0} and callers can read n[0] unchecked;
    // "5;" gives {5, 0}.
    std::vector<int> numbers(1, 0);
    for (char c : params) {
      if (c == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    return numbers;
  }

  void Csi(const std::string& params, const std::string& intermediates, char final_byte) {
    const bool is_private = !params.empty() && params[0] == '?';
    const std::vector<int> n = Numbers(is_private ? params.substr(1) : params);
    // Tested ahead of the general intermediates branch, which would otherwise report the cursor
    // style as a fault.
    if (intermediates == " " && final_byte == 'q') {
      cursor_style_ = n[0];
    } else if (!intermediates.empty()) {
      Fault("CSI with intermediates " + intermediates + final_byte);
    } else if (is_private && (final_byte == 'l' || final_byte == 'h') && n[0] == 25) {
      cursor_visible_ = final_byte == 'h';
    } else if (is_private) {
      Fault("private CSI ?" + params + final_byte);
    } else if (final_byte == 'H') {
      // CUP is one-based with the row first, and an absent or zero number counts as 1: "3;5" gives
      // y 2 and x 4. A position outside the grid is kept, so text written there is a fault too.
      y_ = (n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1;
      x_ = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1;
      if (x_ >= columns_ || y_ >= rows_) Fault("CUP outside the screen");
    } else if (final_byte == 'C') {
      x_ += n[0] > 0 ? n[0] : 1;
      if (x_ >= columns_) Fault("CUF past the edge");
    } else if (final_byte == 'J' && n[0] == 2) {
      // Clears with the colours in force, so those set before the ED 2 decide what the blank cells
      // look like. The cursor stays put.
      for (ModelCell& cell : cells_) cell = ModelCell{U' ', fg_, bg_};
    } else if (final_byte == 'm') {
      Sgr(n);
    } else {
      Fault(std::string("CSI ") + params + final_byte);
    }
  }

  void Sgr(const std::vector<int>& n) {
    for (size_t k = 0; k < n.size(); ++k) {
      const int p = n[k];
      if (p == 0) {
        fg_ = bg_ = ModelColour{};
      } else if ((p == 38 || p == 48) && k + 1 < n.size()) {
        ModelColour& target = p == 38 ? fg_ : bg_;
        if (n[k + 1] == 2 && k + 4 < n.size()) {
          // For example 38;2;255;128;0 gives 0xFF8000; k then skips the four arguments so that
          // they are not read as SGR codes.
          target = {2, static_cast<uint32_t>(n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4])};
          k += 4;
        } else if (n[k + 1] == 5 && k + 2 < n.size()) {
          target = {5, static_cast<uint32_t>(n[k + 2])};
          k += 2;
        } else {
          // Only the 38 or 48 is consumed, so the numbers after it are taken as codes of their
          // own.
          Fault("bad extended colour");
        }
      } else if (p >= 30 && p <= 37) {
        fg_ = {16, static_cast<uint32_t>(p - 30)};
      } else if (p >= 90 && p <= 97) {
        // The bright colours follow the first eight: 91 gives index 9.
        fg_ = {16, static_cast<uint32_t>(p - 90 + 8)};
      } else if (p >= 40 && p <= 47) {
        bg_ = {16, static_cast<uint32_t>(p - 40)};
      } else if (p >= 100 && p <= 107) {
        bg_ = {16, static_cast<uint32_t>(p - 100 + 8)};
      } else {
        Fault("SGR " + std::to_string(p));
      }
    }
  }

  size_t Text(std::string_view s, size_t i) {
    const auto lead = static_cast<uint8_t>(s[i]);
    // The lead byte gives the length; 0 marks a continuation byte (0x80 to 0xBF) where a character
    // should start.
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > s.size()) {
      Fault("bad UTF-8");
      return i + 1;
    }
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For C3 A9 that is 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto b = static_cast<uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80) {
        Fault("bad UTF-8");
        // Steps over the lead only, so the byte that broke the character is looked at afresh.
        return i + 1;
      }
      cp = cp << 6 | (b & 0x3F);
    }
    if (cp >= 0x80 && cp < 0xA0) Fault("C1 control");
    if (x_ < 0 || x_ >= columns_ || y_ < 0 || y_ >= rows_) {
      Fault("text outside the screen");
    } else {
      cells_[static_cast<size_t>(y_ * columns_ + x_)] = ModelCell{cp, fg_, bg_};
      if (x_ < columns_ - 1) ++x_;  // no autowrap: the cursor stays on the last column
    }
    // Recorded even when the text fell outside the grid, so Written can hold glyphs that no cell
    // shows.
    written_.push_back(cp);
    return i + length;
  }

  int columns_, rows_;
  std::vector<ModelCell> cells_;
  // Zero-based, unlike the numbers in CUP.
  int x_ = 0, y_ = 0;
  ModelColour fg_, bg_;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  std::vector<std::string> faults_;
  std::u32string written_;
};

}  // namespace terminal_test
