// Small pieces of art packs for the tool's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/one_note_song.h"
#include "support/sauce_bytes.h"

namespace tool_test {

// A SAUCE record (with the 0x1A in front of it) titled `title`.
inline std::string SauceWithTitle(const std::string& title) {
  return "\x1a" + testing_support::SauceRecordBytes({.title = title});
}

}  // namespace tool_test
