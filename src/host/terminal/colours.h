// The terminal's colour depths and their --colors names.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace terminal {

enum class ColourDepth {
  k16,     // SGR 30-37, 90-97 (and 40-47, 100-107): the nearest of the 16 VGA colours
  k256,    // SGR 38;5 / 48;5: the nearest of the 6 x 6 x 6 cube and the 24 greys
  k24Bit,  // SGR 38;2 / 48;2: the frame's colours exactly
};

// The --colors names.
inline constexpr std::array<std::pair<std::string_view, ColourDepth>, 3> kColourDepthNames = {{
    {"16", ColourDepth::k16},
    {"256", ColourDepth::k256},
    {"24bit", ColourDepth::k24Bit},
}};

// The depth a terminal announces through its environment: COLORTERM "truecolor" or "24bit"
// gives 24-bit, else a TERM that contains "256color" gives 256, else 16. Null means unset.
ColourDepth ColourDepthFromEnvironment(const char* colorterm, const char* term);

}  // namespace terminal
