/*
 * Picks a colour depth from two environment strings, trying COLORTERM's exact values before
 * searching TERM.
 */
#include "host/terminal/colours.h"

#include <string_view>

namespace terminal {

ColourDepth ColourDepthFromEnvironment(const char* colorterm, const char* term) {
  // A string_view must not be built from a null pointer, so unset becomes empty.
  const std::string_view colour_term = colorterm ? colorterm : "";
  if (colour_term == "truecolor" || colour_term == "24bit") return ColourDepth::k24Bit;
  if (term && std::string_view(term).find("256color") != std::string_view::npos) {
    return ColourDepth::k256;
  }
  return ColourDepth::k16;
}

}  // namespace terminal
