// The layer between the sequencer and the OPL2 chip at ports 0x388 (register number on
// write, status on read) and 0x389 (register value): paced register writes, detection and
// reset, the linear pitch value, instruments, notes and volume on the nine melodic
// channels.
#pragma once

#include <cstdint>

#include "music/player_work_area.h"
#include "pc/platform.h"

namespace music {

// The port access the player's code goes through. It is the platform's in the program;
// a benchmark substitutes accesses that cost nothing.
struct PortIo {
  uint8_t (*In)(uint16_t port) = &platform::PortIn;
  void (*Out)(uint16_t port, uint8_t value) = &platform::PortOut;
};

inline constexpr uint16_t kOplStatusPort = 0x388;  // read: status; write: register number
inline constexpr uint16_t kOplDataPort = 0x389;

// Status reads after the register number and after the value of a register write.
inline constexpr int kReadsAfterRegister = 6;
inline constexpr int kReadsAfterValue = 22;

// The pitch value: (F-number - 342) + 344 * block, linear within an octave.
inline constexpr int kPitchStepsPerOctave = 344;
inline constexpr int kLowestFNumber = 342;
inline constexpr int kHighestPitch = 2713;  // block 7, F-number 647: B of octave 7

// F-numbers of the notes 1..12 (C..B).
inline constexpr uint16_t FNumberTable[12] = {343, 363, 385, 408, 432, 458,
                                              485, 514, 544, 577, 611, 647};
// Per channel 0..8: 0x20 plus the register offset of the channel's modulator operator;
// the carrier's offset is 3 higher. Level, attack/decay, sustain/release and waveform
// registers lie 0x20, 0x40, 0x60 and 0xC0 above.
inline constexpr uint8_t OperatorTable[kChannelCount] = {0x20, 0x21, 0x22, 0x28, 0x29,
                                                         0x2A, 0x30, 0x31, 0x32};
// Loudness of each Volume 0..63; 63 minus the entry is added to an operator's attenuation.
inline constexpr uint8_t VolumeTable[64] = {
    0,  3,  5,  8,  10, 13, 15, 17, 18, 20, 22, 23, 25, 26, 28, 29,  //
    30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 43, 44, 45,  //
    46, 47, 47, 48, 49, 49, 50, 51, 51, 52, 53, 53, 54, 54, 55, 56,  //
    56, 57, 57, 58, 58, 59, 59, 60, 60, 61, 61, 62, 62, 63, 63, 63};

// Register writes of one PlayNote and of one ApplyVolume.
inline constexpr int kPlayNoteWrites = 16;
inline constexpr int kApplyVolumeWrites = 2;

class OplDriver {
 public:
  // 1 once DetectAndReset has found the chip; nothing clears it again.
  uint8_t ChipPresent = 0;
  PortIo Io;

  // Register number to 0x388, 6 status reads, value to 0x389, 22 status reads.
  void WriteRegister(uint8_t reg, uint8_t value);

  // Tests for the chip through Timer 1's overflow flag; when it answers, sets ChipPresent
  // and writes every register 1..255 to its silent state (attenuation 0x3F for
  // 0x40..0x5F, 0 elsewhere), then enables waveform selection. Without a chip nothing is
  // written after the Timer 1 count.
  void DetectAndReset();

  // Note 1..12, octave 0..7 (taken AND 7).
  static uint16_t NoteToPitch(uint8_t note, uint8_t octave);

  // Sets the channel's frequency from a pitch value (clamped to 0..2713) and keys it on,
  // without a new attack.
  void WritePitch(int channel, int16_t pitch);

  // Loads the instrument of work.CurrentEvent into the channel and starts its note with a
  // fresh attack. An event without an instrument plays nothing. Effect 3 in the event sets
  // the operators' base levels from the parameter's digits (63 - 7 * digit, at least 0).
  void PlayNote(int channel, const uint8_t* module, PlayerWorkArea& work);

  // Writes the channel's operator attenuations from its Volume (above 63 counts as 63)
  // and base levels: the carrier always, the modulator only for additive instruments.
  void ApplyVolume(int channel, const uint8_t* module, PlayerWorkArea& work);
};

}  // namespace music
