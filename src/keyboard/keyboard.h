// The program's own keyboard interrupt handler and the table of held keys it keeps.
//
// While the handler is installed it takes every byte from the keyboard controller and
// the BIOS sees no keys at all. `KeyDown` has one byte per scan code (set 1 make codes
// 0x00-0x7F): 1 while the key is held, 0 when it is up. The Esc entry is latched: a
// release of Esc leaves it at 1 until the main line writes 0 into it. `KeyPressed` counts
// the presses of a key that was up (at most kMaxKeyPresses) until the main line takes them.
#pragma once

#include <cstdint>

#include "base/globals.h"
#include "pc/platform.h"

// Scan codes (set 1) that the browser and the menu read.
inline constexpr uint8_t kScanEsc = 0x01;
inline constexpr uint8_t kScanEnter = 0x1C;
inline constexpr uint8_t kScanHome = 0x47;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanPgUp = 0x49;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanEnd = 0x4F;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kScanPgDn = 0x51;

// KeyDown, LastScanCode and OldKeyboardVector are declared in base/globals.h.

// Keeps the current INT 09h vector in OldKeyboardVector and points INT 09h at
// KeyboardHandler.
void InstallKeyboard();
// Points INT 09h back at OldKeyboardVector. Keys pressed meanwhile are gone for good.
void RestoreKeyboard();
// The INT 09h routine; entered only through the interrupt.
void KeyboardHandler();

// Whether the key has a press not yet taken (its KeyPressed entry), of which it takes one.
bool TakeKeyPress(uint8_t scan_code);
// Forgets every press of the key not yet taken.
void DiscardKeyPresses(uint8_t scan_code);

// Waits while the key's entry is 1, halting until the next interrupt between two tests
// instead of spinning. Returns at once when the key is up.
void WaitWhileKeyDown(uint8_t scan_code);
