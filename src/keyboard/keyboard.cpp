#include "keyboard/keyboard.h"

#include <cassert>

namespace {

// Keyboard controller and interrupt controller ports.
//   0x60 read:  the scan code byte the keyboard sent.
//   0x61:       system control port B. Pulsing bit 7 (set, then clear) tells the keyboard
//               logic that the byte has been taken; the pulse also sets bit 1, which stays
//               set.
//   0x20 write: 0x20 = non-specific end of interrupt to the master interrupt controller.
constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kSystemControlPort = 0x61;
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kAcknowledgeSet = 0x82;
constexpr uint8_t kAcknowledgeClear = 0x7F;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint8_t kReleaseBit = 0x80;
constexpr uint8_t kEscRelease = kScanEsc | kReleaseBit;

}  // namespace

void KeyboardHandler() {
  // The CPU entered with interrupts off; let the music timer in while this runs.
  platform::EnableInterrupts();

  LastScanCode = platform::PortIn(kKeyboardDataPort);

  const uint8_t control = platform::PortIn(kSystemControlPort);
  const uint8_t pulsed = static_cast<uint8_t>(control | kAcknowledgeSet);
  platform::PortOut(kSystemControlPort, pulsed);
  platform::PortOut(kSystemControlPort, static_cast<uint8_t>(pulsed & kAcknowledgeClear));

  platform::PortOut(kPicCommandPort, kEndOfInterrupt);

  // The keyboard sends its next byte only once this one has been read, and it takes a
  // byte's transmission time to arrive; only a timer interrupt that holds this handler up
  // that long lets the next byte's interrupt run inside this one, after the end of
  // interrupt, and replace LastScanCode. Reading the variable again (rather than a copy
  // taken above) then makes the table end with the newest byte, so a quick press and
  // release can never leave a key recorded as held.
  //
  // Esc's release is ignored: the entry stays 1 until the main line has acted on it.
  // The prefixes 0xE0 and 0xE1 have bit 7 set and so read as releases of 0x60 and 0x61;
  // the byte after a prefix is recorded like any other, which makes the grey cursor
  // keys share their entries with the keypad's.
  const uint8_t code = LastScanCode;
  if (code == kEscRelease) return;
  const uint8_t key = code & 0x7F;
  if ((code & kReleaseBit) != 0) {
    KeyDown[key] = 0;
  } else {
    // A press, not a typematic repeat; counted, so that two presses between two passes of
    // the main line are two.
    if (KeyDown[key] == 0 && KeyPressed[key] < kMaxKeyPresses) {
      KeyPressed[key] = static_cast<uint8_t>(KeyPressed[key] + 1);
    }
    KeyDown[key] = 1;
  }
}

void InstallKeyboard() {
  // Vectors are changed with interrupts off; the caller's interrupt flag is kept.
  const bool interrupts_were_enabled = platform::InterruptsEnabled();
  platform::DisableInterrupts();
  const platform::InterruptHandler current =
      platform::GetInterruptVector(platform::kKeyboardVector);
  // Installing twice must not lose the BIOS handler for the restoration.
  if (current != &KeyboardHandler) OldKeyboardVector = current;
  platform::SetInterruptVector(platform::kKeyboardVector, &KeyboardHandler);
  if (interrupts_were_enabled) platform::EnableInterrupts();
}

void RestoreKeyboard() {
  if (OldKeyboardVector == nullptr) return;  // never installed: nothing to give back
  const bool interrupts_were_enabled = platform::InterruptsEnabled();
  platform::DisableInterrupts();
  platform::SetInterruptVector(platform::kKeyboardVector, OldKeyboardVector);
  if (interrupts_were_enabled) platform::EnableInterrupts();
}

bool TakeKeyPress(uint8_t scan_code) {
  assert(scan_code < kKeyCount);
  // Read and cleared with interrupts off, so that a press arriving in between is not lost.
  const bool interrupts_were_enabled = platform::InterruptsEnabled();
  platform::DisableInterrupts();
  const bool pressed = KeyPressed[scan_code] != 0;
  if (pressed) KeyPressed[scan_code] = static_cast<uint8_t>(KeyPressed[scan_code] - 1);
  if (interrupts_were_enabled) platform::EnableInterrupts();
  return pressed;
}

void DiscardKeyPresses(uint8_t scan_code) {
  assert(scan_code < kKeyCount);
  KeyPressed[scan_code] = 0;  // one write: no press arriving meanwhile can be half taken
}

void WaitWhileKeyDown(uint8_t scan_code) {
  assert(scan_code < kKeyCount);
  while (KeyDown[scan_code & 0x7F] != 0) platform::Halt();
}
