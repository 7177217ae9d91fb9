// Deterministic bytes that look random: every seed its own sequence, every byte value
// likely, so that a byte read from the wrong place shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

inline std::string BytePattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& ch : bytes) {
    state = state * 1664525u + 1013904223u;
    ch = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace testing_support
