// What the converter (ansi_convert.cpp) and the cell drawing (ansi_cells.cpp) read alike
// in a picture made for standard ANSI viewers: the SAUCE record and the end-of-file mark,
// the escape sequences and their numbers, graphic rendition and colours, and the losses
// each output reports. Each output keeps its own cursor and what it writes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ansi_reader {

inline constexpr uint8_t kEscape = 0x1B;

// The picture as its bytes give it: the text up to the first 0x1A (common viewers end
// there), and what its SAUCE record says for a character picture (data type 1).
struct Source {
  std::string_view text;
  int width = 0;  // TInfo1, 0 when not given
  bool ice_colours = false;
  bool trailing_bytes = false;  // bytes other than 0x1A and 0 after the end-of-file mark
};

Source ReadSource(std::string_view input);

// Graphic rendition as common viewers keep it.
struct Rendition {
  int fg = 7;         // 0-7, brightened by bold
  int fg_exact = -1;  // 0-15 from an extended colour, which bold leaves alone; -1: none
  int bg = 0;         // 0-15
  // The 24-bit colour (0xRRGGBB) a side was given by its levels, which fg_exact or bg hold
  // as the nearest of the 16; -1: none.
  int32_t fg_rgb = -1;
  int32_t bg_rgb = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool conceal = false;
};

// What an output could not keep, each kind reported once.
struct Losses {
  bool blink = false;
  bool bright_background = false;
  bool approximate_colour = false;
  bool control_glyph = false;
  bool malformed = false;
  bool trailing = false;
  std::set<uint32_t> dropped_renditions;
  std::vector<std::string> dropped_sequences;  // in the order first met

  void Unsupported(std::string_view params, std::string_view intermediates, char letter);
  // One line per kind of loss, in a fixed order.
  void AppendWarnings(std::vector<std::string>* warnings) const;
};

// The numbers of a sequence's parameters: separated by ";" (":" too, as some writers
// separate colour parts); an empty one is missing.
using Numbers = std::vector<std::optional<uint32_t>>;

// The k-th number, 0 when missing.
inline uint32_t Param(const Numbers& numbers, size_t k) {
  return k < numbers.size() ? numbers[k].value_or(0) : 0;
}

// The numbers of a sequence into *numbers, which a reader keeps from one sequence to the
// next (no allocation per sequence); false (noted as unsupported) for a private form
// (ESC[?7h, ESC[=1h), one with intermediates, or parameters that are not numbers.
bool SequenceNumbers(std::string_view params, std::string_view intermediates, char letter,
                     Losses* losses, Numbers* numbers);

// Applies ESC[...m to `r`. `note_blink` notes blinking as lost.
void SelectGraphicRendition(const Numbers& params, bool note_blink, Rendition* r, Losses* losses);
// ESC[38;2;r;g;bm and its kind: the nearest of the 16 colours.
void SetColourByLevels(bool foreground, uint32_t red, uint32_t green, uint32_t blue, Rendition* r,
                       Losses* losses);

// Foreground and background (ANSI numbers, 0-15) that common viewers draw in, before
// concealing: bold or the exact colour, blink as a bright background with iCE colours,
// reverse video.
std::pair<int, int> DrawnColours(const Rendition& r, bool ice_colours);
// The same sides' 24-bit colours (-1 for a side in one of the 16).
std::pair<int32_t, int32_t> DrawnTrueColours(const Rendition& r);

// Goes through `text`: each complete sequence ESC [ parameters intermediates final goes to
// sequence(params, intermediates, letter), every other byte to byte(b). A sequence broken
// off by a byte that cannot be part of it, or by the end, is dropped (noted as malformed)
// and the byte that broke it is read as text.
template <typename Sequence, typename Byte>
void Scan(std::string_view text, Losses* losses, Sequence&& sequence, Byte&& byte) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t ch = at(i);
    if (ch == kEscape && i + 1 < text.size() && at(i + 1) == '[') {
      // ESC [ parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F), final byte.
      size_t j = i + 2;
      const size_t params_start = j;
      while (j < text.size() && at(j) >= 0x30 && at(j) <= 0x3F) ++j;
      const size_t intermediates_start = j;
      while (j < text.size() && at(j) >= 0x20 && at(j) <= 0x2F) ++j;
      if (j < text.size() && at(j) >= 0x40 && at(j) <= 0x7E) {
        sequence(text.substr(params_start, intermediates_start - params_start),
                 text.substr(intermediates_start, j - intermediates_start),
                 static_cast<char>(text[j]));
        i = j + 1;
      } else {
        losses->malformed = true;
        i = j;
      }
      continue;
    }
    ++i;
    byte(ch);
  }
}

}  // namespace ansi_reader
