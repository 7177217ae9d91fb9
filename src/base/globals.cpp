/*
 * Holds the program's shared state and puts it back to its starting values between runs.
 * Constructing a GlobalsReset stores a library's reset function in one list with room for four;
 * ResetProgramGlobals sets the globals defined here first, then calls the stored functions in the
 * order they were registered.
 */
#include "base/globals.h"

#include <array>
#include <cassert>

ScreenBuffer* Screen = nullptr;
DataArchive* Archive = nullptr;
MenuList* Menu = nullptr;
ExtendedPage* PicturePage = nullptr;
int32_t ScreenRows = platform::kTextRows;
bool MusicEnabled = false;
bool MusicPlaying = false;
uint32_t ModemRate = 0;
uint16_t AutoscrollRate = 0;

uint8_t* MusicModule = nullptr;
uint16_t MusicModuleSize = 0;
music::PlayerWorkArea* MusicWorkArea = nullptr;

volatile uint8_t KeyDown[kKeyCount] = {};
volatile uint8_t KeyPressed[kKeyCount] = {};
volatile uint8_t LastScanCode = 0;
platform::InterruptHandler OldKeyboardVector = nullptr;

namespace {

struct Resets {
  std::array<void (*)(), 4> functions{};
  int count = 0;
};

// Constructed on first use: the libraries' GlobalsReset objects are built during static
// initialisation, in no particular order.
Resets& LinkedResets() {
  static Resets resets;
  return resets;
}

}  // namespace

GlobalsReset::GlobalsReset(void (*reset)()) {
  Resets& resets = LinkedResets();
  assert(resets.count < static_cast<int>(resets.functions.size()));
  resets.functions[resets.count++] = reset;
}

// Pointers are only set to null; nothing is freed through them. A global added above needs its
// starting value here too, or its old value carries over into the next run.
void ResetProgramGlobals() {
  Screen = nullptr;
  Archive = nullptr;
  Menu = nullptr;
  PicturePage = nullptr;
  ScreenRows = platform::kTextRows;
  MusicEnabled = false;
  MusicPlaying = false;
  ModemRate = 0;
  AutoscrollRate = 0;
  MusicModule = nullptr;
  MusicModuleSize = 0;
  MusicWorkArea = nullptr;
  for (volatile uint8_t& entry : KeyDown) entry = 0;
  for (volatile uint8_t& entry : KeyPressed) entry = 0;
  LastScanCode = 0;
  OldKeyboardVector = nullptr;
  const Resets& resets = LinkedResets();
  for (int i = 0; i < resets.count; ++i) resets.functions[i]();
}
