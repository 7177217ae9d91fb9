/*
 * Cuts a picture's bytes down to its text, turns the parameters of control sequences into numbers
 * and applies those that select colours and attributes. A caller starts with ReadSource; for a
 * sequence, SequenceNumbers fills a list that SelectGraphicRendition applies to a Rendition, and
 * DrawnColours and DrawnTrueColours later resolve that Rendition into what a glyph is drawn with.
 * Rendition and Losses belong to the caller and carry the state from one sequence to the next.
 * What cannot be kept is noted in Losses, which AppendWarnings words at the end.
 */
#include "formats/ansi_convert/ansi_reader.h"

#include <algorithm>
#include <array>
#include <span>

#include "formats/sauce/sauce.h"

namespace ansi_reader {
namespace {

// Parameters saturate here digit by digit, so the accumulation cannot overflow: at most 65535 * 10
// + 9 = 655359 before the cap.
constexpr uint32_t kMaxParam = 65535;
constexpr uint8_t kEndOfFile = 0x1A;
// Distinct unsupported sequences named in their warning; more are summed up by "...".
constexpr size_t kMaxNamedSequences = 8;

struct Rgb {
  int r, g, b;
};

// The 16 colours in ANSI order, as common viewers and the viewer's palette show them.
// NOLINTNEXTLINE(readability-identifier-naming): constant tables are named by what they map
constexpr std::array<Rgb, 16> AnsiColourRgb = {{{0, 0, 0},
                                                {170, 0, 0},
                                                {0, 170, 0},
                                                {170, 85, 0},
                                                {0, 0, 170},
                                                {170, 0, 170},
                                                {0, 170, 170},
                                                {170, 170, 170},
                                                {85, 85, 85},
                                                {255, 85, 85},
                                                {85, 255, 85},
                                                {255, 255, 85},
                                                {85, 85, 255},
                                                {255, 85, 255},
                                                {85, 255, 255},
                                                {255, 255, 255}}};

// Least squared distance in RGB. Levels must be 0 to 255, which keeps the sum within 3 * 255 * 255
// = 195075.
int NearestColour(Rgb c) {
  int best = 0;
  int best_distance = INT32_MAX;
  for (int i = 0; i < 16; ++i) {
    const Rgb& p = AnsiColourRgb[i];
    const int distance =
        (c.r - p.r) * (c.r - p.r) + (c.g - p.g) * (c.g - p.g) + (c.b - p.b) * (c.b - p.b);
    // Strictly less, so the lower number wins a tie: (255, 135, 0) is 9725 away from both colour 3
    // and colour 9 and becomes 3.
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// A colour of the 256-colour palette: the 16 colours, a 6 x 6 x 6 cube, 24 greys (and
// white for numbers past the palette).
int Colour256(uint32_t n) {
  if (n < 16) return static_cast<int>(n);
  n = std::min<uint32_t>(n, 255);
  if (n < 232) {
    constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    // The cube index has red as its highest base-6 digit: n = 208 gives i = 192, digits 5, 2, 0,
    // so levels 255, 135, 0.
    const uint32_t i = n - 16;
    return NearestColour({kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]});
  }
  // Greys run from 8 (n = 232) to 238 (n = 255); the latter is nearest to 255, which is how
  // numbers past the palette end up white.
  const int grey = 8 + 10 * static_cast<int>(n - 232);
  return NearestColour({grey, grey, grey});
}

int ClampLevel(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, 255)); }

}  // namespace

Source ReadSource(std::string_view input) {
  Source source;
  source.text = input;
  if (const auto found = sauce::ReadSauce(
          std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()))) {
    // A character picture's width is TInfo1, its iCE colours flag bit 0.
    if (found->record.data_type == 1) {
      source.width = found->record.tinfo[0];
      source.ice_colours = (found->record.flags & 1) != 0;
    }
    source.text = input.substr(0, found->content_size);
  }
  // Searched after the SAUCE record is cut off, so that the record itself does not count as
  // trailing bytes.
  const size_t end = source.text.find(static_cast<char>(kEndOfFile));
  if (end != std::string_view::npos) {
    const std::string_view tail = source.text.substr(end);
    // More 0x1A and NUL bytes are mere padding and cause no warning. The explicit length 2 is
    // needed because the set contains a NUL.
    source.trailing_bytes =
        tail.find_first_not_of(std::string_view("\x1A\0", 2)) != std::string_view::npos;
    source.text = source.text.substr(0, end);
  }
  return source;
}

void Losses::Unsupported(std::string_view params, std::string_view intermediates, char letter) {
  std::string text = "ESC[";
  text += params;
  text += intermediates;
  text += letter;
  // Compared as whole text, so the same letter with other parameters is listed separately, in
  // order of first appearance.
  if (std::find(dropped_sequences.begin(), dropped_sequences.end(), text) ==
      dropped_sequences.end()) {
    dropped_sequences.push_back(text);
  }
}

void Losses::AppendWarnings(std::vector<std::string>* warnings) const {
  auto& w = *warnings;
  if (blink) w.push_back("blinking dropped: the text stays steady");
  if (bright_background) w.push_back("bright backgrounds dropped: shown in their dark colours");
  if (approximate_colour) {
    w.push_back("24-bit and 256-colour colours shown as the nearest of the 16 colours");
  }
  if (control_glyph) {
    w.push_back("control characters drawn as symbols replaced by the nearest printable characters");
  }
  if (!dropped_renditions.empty()) {
    std::string list;
    for (const uint32_t v : dropped_renditions) {
      if (!list.empty()) list += ", ";
      list += std::to_string(v);
    }
    w.push_back("graphic renditions dropped: " + list);
  }
  if (!dropped_sequences.empty()) {
    std::string list;
    for (size_t k = 0; k < dropped_sequences.size() && k < kMaxNamedSequences; ++k) {
      if (k > 0) list += ", ";
      list += dropped_sequences[k];
    }
    if (dropped_sequences.size() > kMaxNamedSequences) list += ", ...";
    w.push_back("unsupported sequences dropped: " + list);
  }
  if (malformed) w.push_back("malformed escape sequences dropped");
  if (trailing) w.push_back("bytes after the end-of-file mark (0x1A) dropped");
}

// On false the sequence is already noted as unsupported and `out` may hold part of the list, so
// the caller must not act on it. Empty parameters stay empty entries: ";5" gives (none, 5), while
// "" gives an empty list.
bool SequenceNumbers(std::string_view params, std::string_view intermediates, char letter,
                     Losses* losses, Numbers* out) {
  Numbers& numbers = *out;
  numbers.clear();
  // A first byte from '<' to '?' marks a private sequence. ESC[?33h is refused here too, so a
  // caller that wants it has to test for it beforehand.
  if (!intermediates.empty() ||
      (!params.empty() && params.front() >= 0x3C && params.front() <= 0x3F)) {
    losses->Unsupported(params, intermediates, letter);
    return false;
  }
  std::optional<uint32_t> current;
  bool any = false;
  for (const char c : params) {
    if (c >= '0' && c <= '9') {
      current =
          std::min<uint32_t>(current.value_or(0) * 10 + static_cast<uint32_t>(c - '0'), kMaxParam);
    } else if (c == ';' || c == ':') {
      numbers.push_back(current);
      current.reset();
    } else {
      losses->Unsupported(params, intermediates, letter);
      return false;
    }
    any = true;
  }
  // The last parameter has no separator behind it; "1;" therefore gives two entries, the second
  // one empty.
  if (any) numbers.push_back(current);
  return true;
}

void SelectGraphicRendition(const Numbers& params, bool note_blink, Rendition* rendition,
                            Losses* losses) {
  Rendition& r = *rendition;
  // ESC[m is ESC[0m.
  static const Numbers reset = {0u};
  const auto& list = params.empty() ? reset : params;
  for (size_t k = 0; k < list.size(); ++k) {
    // An empty entry counts as 0, so ESC[1;m sets bold and resets it at once.
    const uint32_t v = list[k].value_or(0);
    if (v == 0) {
      r = Rendition{};
    } else if (v == 1) {
      // Bold is kept apart from the colour number, so 1;31 and 31;1 both draw colour 9.
      r.bold = true;
    } else if (v == 22) {
      r.bold = false;
    } else if (v == 5 || v == 6) {
      r.blink = true;
      if (note_blink) losses->blink = true;
    } else if (v == 25) {
      r.blink = false;
    } else if (v == 7 || v == 27) {
      r.reverse = v == 7;
    } else if (v == 8 || v == 28) {
      r.conceal = v == 8;
    } else if ((v >= 30 && v <= 37) || v == 39) {
      r.fg = v == 39 ? 7 : static_cast<int>(v - 30);
      // Without this an earlier exact colour would still win in DrawnColours and hide the new one.
      r.fg_exact = -1;
      r.fg_rgb = -1;
    } else if ((v >= 40 && v <= 47) || v == 49) {
      r.bg = v == 49 ? 0 : static_cast<int>(v - 40);
      r.bg_rgb = -1;
    } else if (v >= 90 && v <= 97) {
      // An exact colour, 8 to 15, that bold neither changes nor is needed for.
      r.fg_exact = static_cast<int>(v - 90 + 8);
      r.fg_rgb = -1;
    } else if (v >= 100 && v <= 107) {
      r.bg = static_cast<int>(v - 100 + 8);
      r.bg_rgb = -1;
    } else if ((v == 38 || v == 48) && k + 2 < list.size() && list[k + 1] == 5u) {
      const int colour = Colour256(list[k + 2].value_or(0));
      // Numbers below 16 are the text colours themselves, so nothing is lost.
      if (list[k + 2].value_or(0) >= 16) losses->approximate_colour = true;
      (v == 38 ? r.fg_exact : r.bg) = colour;
      (v == 38 ? r.fg_rgb : r.bg_rgb) = -1;
      // Steps over the colour's parts; otherwise the 5 would be read as blinking.
      k += 2;
    } else if ((v == 38 || v == 48) && k + 4 < list.size() && list[k + 1] == 2u) {
      SetColourByLevels(v == 38, list[k + 2].value_or(0), list[k + 3].value_or(0),
                        list[k + 4].value_or(0), rendition, losses);
      k += 4;
    } else if (v == 38 || v == 48) {
      // An extended colour without its parts: the rest of the list cannot be read.
      losses->dropped_renditions.insert(v);
      break;
    } else {
      losses->dropped_renditions.insert(v);
    }
  }
}

// Stores both the nearest of the 16 colours and the packed 0xRRGGBB: levels 200, 0, 0 give colour
// 1 and 0xC80000. The packed value is kept for an exact match too.
void SetColourByLevels(bool foreground, uint32_t red, uint32_t green, uint32_t blue, Rendition* r,
                       Losses* losses) {
  const Rgb rgb = {ClampLevel(red), ClampLevel(green), ClampLevel(blue)};
  const int colour = NearestColour(rgb);
  const Rgb& exact = AnsiColourRgb[colour];
  if (exact.r != rgb.r || exact.g != rgb.g || exact.b != rgb.b) losses->approximate_colour = true;
  (foreground ? r->fg_exact : r->bg) = colour;
  (foreground ? r->fg_rgb : r->bg_rgb) = rgb.r << 16 | rgb.g << 8 | rgb.b;
}

// Brightness is settled before the swap, so it moves with its colour: bold red on black, reversed,
// is black on background 9. Conceal is left to the callers, which must apply it to the swapped
// pair.
std::pair<int, int> DrawnColours(const Rendition& r, bool ice_colours) {
  int fg = r.fg_exact >= 0 ? r.fg_exact : r.fg + (r.bold ? 8 : 0);
  int bg = r.bg;
  // Or-ed rather than added, since the background may already be 8 to 15.
  if (ice_colours && r.blink) bg |= 8;
  if (r.reverse) std::swap(fg, bg);
  return {fg, bg};
}

std::pair<int32_t, int32_t> DrawnTrueColours(const Rendition& r) {
  int32_t fg = r.fg_rgb;
  int32_t bg = r.bg_rgb;
  // Has to swap as DrawnColours does, or the 24-bit values would belong to the wrong sides.
  if (r.reverse) std::swap(fg, bg);
  return {fg, bg};
}

}  // namespace ansi_reader
