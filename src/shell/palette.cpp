#include "shell/palette.h"

#include "pc/platform.h"

namespace {

// VGA registers.
//   0x3C8 write: DAC write index. Then 0x3C9 takes red, green, blue (6 bits each) of that
//                colour; after the blue byte the index moves on to the next colour.
//   0x3DA read:  input status 1. Bit 3: vertical retrace in progress; bit 0: display
//                disabled. Reading it also puts the attribute flip-flop into the index
//                state.
//   0x3C0 write: attribute controller, index and data through one port, alternated by the
//                flip-flop. Index byte: bits 0-4 register, bit 5 palette address source
//                (clear: the controller's palette is open to the CPU and the screen is
//                blanked; set: normal display). Registers 0x00-0x0F map text colour i onto
//                a DAC colour; 0x10 is the mode control register (bit 3: blink).
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint16_t kAttributePort = 0x3C0;
constexpr uint8_t kRetraceBit = 0x08;
//   0x3D4 write: CRT controller index; 0x3D5: its data. Register 0x08 is the preset row scan.
constexpr uint16_t kCrtcIndexPort = 0x3D4;
constexpr uint16_t kCrtcDataPort = 0x3D5;
constexpr uint8_t kPresetRowScan = 0x08;
// Index 0x10 with the palette address source bit: display on again, no data byte.
constexpr uint8_t kModeControlDisplayOn = 0x30;

constexpr uint8_t kMaxLevel = 63;

void MapColoursOntoDac() {
  // The BIOS maps colour 6 onto DAC 20 and colours 8-15 onto DAC 56-63; the identity
  // mapping lets DAC 0-15 alone recolour all 16 text colours. It is written on every call
  // because a mode set restores the BIOS mapping.
  platform::PortIn(kInputStatusPort);  // flip-flop to the index state
  for (uint8_t i = 0; i < 16; ++i) {
    platform::PortOut(kAttributePort, i);  // index i, palette address source clear
    platform::PortOut(kAttributePort, i);  // palette register i := DAC colour i
  }
  // Leaves the flip-flop in the data state and the mode control register (and with it the
  // blink setting) untouched.
  platform::PortOut(kAttributePort, kModeControlDisplayOn);
}

}  // namespace

const std::array<uint8_t, 48> BasePalette = {
    0x00, 0x00, 0x00,  // 0 black
    0x00, 0x00, 0x2A,  // 1 blue
    0x00, 0x2A, 0x00,  // 2 green
    0x00, 0x2A, 0x2A,  // 3 cyan
    0x2A, 0x00, 0x00,  // 4 red
    0x2A, 0x00, 0x2A,  // 5 magenta
    0x2A, 0x15, 0x00,  // 6 brown
    0x2A, 0x2A, 0x2A,  // 7 light grey
    0x15, 0x15, 0x15,  // 8 dark grey
    0x15, 0x15, 0x3F,  // 9 light blue
    0x15, 0x3F, 0x15,  // 10 light green
    0x15, 0x3F, 0x3F,  // 11 light cyan
    0x3F, 0x15, 0x15,  // 12 light red
    0x3F, 0x15, 0x3F,  // 13 light magenta
    0x3F, 0x3F, 0x15,  // 14 yellow
    0x3F, 0x3F, 0x3F,  // 15 white
};

uint8_t ClampLevel(int16_t value) {
  if (value < 1) return 0;
  if (value > kMaxLevel - 1) return kMaxLevel;
  return static_cast<uint8_t>(value);
}

void SetPaletteBrightness(int16_t offset) {
  platform::PortOut(kDacWriteIndexPort, 0);
  for (const uint8_t level : BasePalette) {
    // 16-bit signed sum, as the callers' offsets (-63..63) are.
    platform::PortOut(kDacDataPort, ClampLevel(static_cast<int16_t>(level + offset)));
  }
  MapColoursOntoDac();
}

void SetPalette(const uint8_t* levels) {
  platform::PortOut(kDacWriteIndexPort, 0);
  for (size_t i = 0; i < BasePalette.size(); ++i) platform::PortOut(kDacDataPort, levels[i] & 0x3F);
  MapColoursOntoDac();
}

void SetPresetRowScan(uint8_t lines) {
  platform::PortOut(kCrtcIndexPort, kPresetRowScan);
  platform::PortOut(kCrtcDataPort, lines & 0x1F);
}

void WaitRetrace() {
  while ((platform::PortIn(kInputStatusPort) & kRetraceBit) != 0) {
  }
  while ((platform::PortIn(kInputStatusPort) & kRetraceBit) == 0) {
  }
}

void SetLetterDots(int dots) {
  constexpr uint16_t kSequencerIndexPort = 0x3C4;
  constexpr uint16_t kSequencerDataPort = 0x3C5;
  constexpr uint8_t kClockingMode = 0x01;
  platform::PortOut(kSequencerIndexPort, kClockingMode);
  platform::PortOut(kSequencerDataPort, dots == 8 ? 0x01 : 0x00);
}
