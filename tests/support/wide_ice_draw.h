// An iCE Draw picture of a wide window (up to 65,536 columns) filled by runs: each run of
// 6 bytes draws 65,535 cells of 'X', so a few bytes reach millions of cells. Its font is
// blank and its palette white.
#pragma once

#include <string>

namespace testing_support {

inline std::string WideIceDraw(int columns, int runs) {
  std::string data = std::string(
                         "\x04"
                         "1.4",
                         4) +
                     std::string(4, '\0') + static_cast<char>((columns - 1) & 0xFF) +
                     static_cast<char>((columns - 1) >> 8) + std::string(2, '\0');
  for (int i = 0; i < runs; ++i)
    data += std::string(
        "\x01\x00\xff\xff"
        "X\x1f",
        6);
  return data + std::string(4096, '\0') + std::string(48, '\x3f');
}

}  // namespace testing_support
