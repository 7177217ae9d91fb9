// SDL's keys as a PC keyboard sends them: scan code set 1, make codes on press (and again
// on each typematic repeat), break codes (bit 7 set) on release, 0xE0 before the keys that
// the PC/AT's 84-key keyboard did not have (the grey cursor block, Insert, Delete, Home, End,
// Page Up, Page Down, right Ctrl and Alt, keypad Enter and slash, the Windows keys). The
// numeric keypad's other keys send their codes without it.
#pragma once

#include <SDL_scancode.h>

#include <array>
#include <cstdint>

namespace window {

// The bytes one key event sends, in order.
struct KeyBytes {
  std::array<uint8_t, 6> bytes{};
  int count = 0;
  const uint8_t* begin() const { return bytes.data(); }
  const uint8_t* end() const { return bytes.data() + count; }
};

// What the key sends when it goes down or repeats; nothing for a key a PC keyboard lacks.
KeyBytes MakeBytes(SDL_Scancode key);
// What the key sends when it is released (Pause sends nothing).
KeyBytes BreakBytes(SDL_Scancode key);

}  // namespace window
