/*
 * Converts between make codes and characters with two tables indexed by scan code, one per shift
 * state.
 */
#include "pc/machine/scan_codes.h"

#include <string_view>

namespace machine {

namespace {

// Make codes 0x00-0x39, unshifted and shifted (0 = no character).
constexpr std::string_view kUnshifted(
    "\0\x1b"
    "1234567890-=\b\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ",
    0x3A);
// The explicit length is needed: the leading NUL would otherwise end the view at once.
constexpr std::string_view kShifted(
    "\0\x1b"
    "!@#$%^&*()_+\b\t"
    "QWERTYUIOP{}\r\0"
    "ASDFGHJKL:\"~\0|"
    "ZXCVBNM<>?\0*\0 ",
    0x3A);

}  // namespace

char AsciiForScanCode(uint8_t scan, bool shift) {
  if (scan >= kUnshifted.size()) return 0;
  return shift ? kShifted[scan] : kUnshifted[scan];
}

bool ScanCodeForAscii(char ch, uint8_t* scan, bool* shift) {
  // NUL marks keys without a character, so a search would wrongly match 0x1D.
  if (ch == 0) return false;
  // Unshifted keys win: '*' gives 0x37 without shift, not 0x09 with it.
  for (size_t s = 1; s < kUnshifted.size(); ++s) {
    if (kUnshifted[s] == ch) {
      *scan = static_cast<uint8_t>(s);
      *shift = false;
      return true;
    }
  }
  for (size_t s = 1; s < kShifted.size(); ++s) {
    if (kShifted[s] == ch) {
      *scan = static_cast<uint8_t>(s);
      *shift = true;
      return true;
    }
  }
  return false;
}

}  // namespace machine
