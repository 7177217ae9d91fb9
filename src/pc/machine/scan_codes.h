// Scan code set 1 as the keyboard controller delivers it, and the US layout's characters.
#pragma once

#include <cstdint>

namespace machine {

inline constexpr uint8_t kScanEsc = 0x01;
inline constexpr uint8_t kScanEnter = 0x1C;
inline constexpr uint8_t kScanCtrl = 0x1D;
inline constexpr uint8_t kScanLeftShift = 0x2A;
inline constexpr uint8_t kScanRightShift = 0x36;
inline constexpr uint8_t kScanAlt = 0x38;
inline constexpr uint8_t kScanCapsLock = 0x3A;
// A byte from the keyboard: a prefix, or bit 7 break (the key released) | 6-0 scan code.
inline constexpr uint8_t kExtendedPrefix = 0xE0;
inline constexpr uint8_t kPausePrefix = 0xE1;
inline constexpr uint8_t kBreakBit = 0x80;

// The character of make code `scan` (0x00-0x39) on a US keyboard, or 0 if it has none.
char AsciiForScanCode(uint8_t scan, bool shift);
// The make code and shift state that type `ch`; false when no key types it.
bool ScanCodeForAscii(char ch, uint8_t* scan, bool* shift);

}  // namespace machine
