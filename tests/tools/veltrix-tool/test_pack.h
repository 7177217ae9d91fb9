// Small pieces of art packs for the tool's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/one_note_song.h"

namespace tool_test {

// A SAUCE record (with the 0x1A in front of it) titled `title`.
inline std::string SauceWithTitle(const std::string& title) {
  std::string record = "\x1aSAUCE00";
  std::string field = title;
  field.resize(35, ' ');
  record += field;
  record += std::string(128 - 7 - 35, '\0');
  return record;
}

}  // namespace tool_test
