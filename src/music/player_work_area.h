// The block in which the player keeps all per-song state. The main program allocates it
// (kPlayerWorkAreaSize bytes) and hands it to ModulePlayer::Start, which zeroes it.
#pragma once

#include <cstdint>

namespace music {

inline constexpr int kChannelCount = 9;        // the chip's melodic channels 0..8
inline constexpr int kTrackNumberLimit = 576;  // track numbers are 0..575
inline constexpr int kRowsPerPattern = 64;

#pragma pack(push, 1)

// One event as the row step decodes it.
struct ModuleEvent {
  uint8_t Note;        // 0 = none, 1..12 = C..B
  uint8_t Octave;      // 0..7, the chip's block
  uint8_t Instrument;  // 0 = none, 1..26
  uint8_t Effect;      // 0..15
  uint8_t Param;       // 0..127
};

struct ChannelState {
  uint8_t Note;  // current note, 0 until the first one
  uint8_t Octave;
  uint8_t Instrument;  // last non-zero instrument an event gave the channel
  uint8_t Effect;      // effect and parameter of the channel's last event
  uint8_t Param;
  uint8_t Volume;        // 0..63, or effect 4's parameter up to 127 (played as 63)
  uint8_t ArpPhase;      // 0..2
  int16_t PitchOffset;   // added to the note's pitch value by slides and portamento
  uint16_t PortaTarget;  // pitch value tone portamento moves toward
  uint8_t PortaSpeed;    // last non-zero parameter of any of the channel's events
};

struct PlayerWorkArea {
  uint16_t TrackStart[kTrackNumberLimit];  // first packed byte of each track, 0 if not stored
  uint16_t ReadPos[kChannelCount];         // next packed byte each channel reads
  // Bit 7: the channel is idle in the current row. Bits 0-6: further empty rows to come.
  uint8_t RunState[kChannelCount];
  uint8_t OrderPos;
  uint8_t Row;               // 0..63
  uint8_t TickCounter;       // ticks left until the next row step
  uint8_t Speed;             // ticks per row, 1..31
  ModuleEvent CurrentEvent;  // shared by all channels during a row step
  ChannelState Channels[kChannelCount];
  uint8_t CarrierLevel[kChannelCount];    // base attenuation 0..63 of each carrier
  uint8_t ModulatorLevel[kChannelCount];  // base attenuation 0..63 of each modulator
};

#pragma pack(pop)

inline constexpr uint32_t kPlayerWorkAreaSize = 1314;
static_assert(sizeof(ChannelState) == 12);
static_assert(sizeof(PlayerWorkArea) == kPlayerWorkAreaSize);

}  // namespace music
