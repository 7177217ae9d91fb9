// The .AMD module layout as the player reads it, and the check a module must pass
// before it is played.
//
//   0x000        71 bytes, not read
//   0x047        InstrumentData of instrument i (1..26) at 0x047 + 34 * (i - 1), 11 bytes each
//   0x3A4        SongLength: order positions played before the song starts again
//   0x3A5        LastPattern: the pattern table holds LastPattern + 1 records
//   0x3A6        OrderList: one pattern number per order position (room for 138)
//   0x430        PatternTable: per pattern nine 16-bit track numbers, channel 0 first
//   after it     TrackCount (16 bits), then the tracks back to back:
//                  16-bit track number, then packed rows covering 64 rows:
//                  0x81..0xFF  a run of (byte AND 0x7F) empty rows
//                  0x00..0x7F  a 3-byte event filling one row:
//                    byte 0  bits 0-6 Param
//                    byte 1  bits 0-3 Effect, bits 4-7 Instrument bits 0-3
//                    byte 2  bit 0 Instrument bit 4, bits 1-3 Octave, bits 4-7 Note
// Multi-byte fields are 16-bit little-endian; positions are 16-bit byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/player_work_area.h"

namespace music {

inline constexpr uint16_t kInstrumentDataOffset = 0x047;
inline constexpr uint16_t kInstrumentStride = 34;
inline constexpr int kInstrumentDataSize = 11;
inline constexpr int kInstrumentCount = 26;
inline constexpr uint16_t kSongLengthOffset = 0x3A4;
inline constexpr uint16_t kLastPatternOffset = 0x3A5;
inline constexpr uint16_t kOrderListOffset = 0x3A6;
inline constexpr int kOrderListCapacity = 138;
inline constexpr uint16_t kPatternTableOffset = 0x430;
inline constexpr int kPatternRecordSize = 2 * kChannelCount;
inline constexpr int kHighestNote = 12;
inline constexpr uint8_t kRunFlag = 0x80;
inline constexpr int kEventSize = 3;
inline constexpr size_t kMaxModuleSize = 0xFFFF;  // positions are 16-bit

inline uint16_t ReadWord(const uint8_t* module, size_t position) {
  return static_cast<uint16_t>(module[position] | (module[position + 1] << 8));
}

// The 11 register bytes of instrument 1..26.
inline const uint8_t* InstrumentData(const uint8_t* module, int instrument) {
  return module + kInstrumentDataOffset + kInstrumentStride * (instrument - 1);
}

inline ModuleEvent DecodeEvent(const uint8_t* bytes) {
  ModuleEvent event;
  event.Param = bytes[0] & 0x7F;
  event.Effect = bytes[1] & 0x0F;
  event.Instrument = static_cast<uint8_t>((bytes[1] >> 4) | ((bytes[2] & 0x01) << 4));
  event.Octave = (bytes[2] >> 1) & 0x07;
  event.Note = bytes[2] >> 4;
  return event;
}

// Whether the player can play `data` without reading outside it or outside one of its
// tables: the header and pattern table present (LastPattern + 1 records, counted in 8
// bits), every played order position naming a pattern whose record is inside the module,
// every track number below 576, every track's packed rows inside the module. A track that a
// pattern names but the module does not store is allowed: that channel plays empty rows.
// What plays but was hardly meant is allowed too, and each case is added to `warnings` (if
// given): SongLength above 138 (the order positions after the list are the bytes that
// follow it), LastPattern 255, an order position naming a pattern above LastPattern, a
// TrackCount of 0 (every channel plays empty rows), a run byte 0x80 (a run of no rows: the
// track goes on with the next byte, and the player leaves the channel without events for
// the rest of the pattern), an event with an instrument above 26 or a note above 12 (played
// as an event without note and instrument).
// On failure `error` (if given) says what is wrong.
bool CheckModule(const uint8_t* data, size_t size, std::string* error,
                 std::vector<std::string>* warnings = nullptr);

// Whether the player has a table entry for the event's instrument (0, none, or 1..26) and
// for its note (0, none, or 1..12): the one rule the player plays by and the check warns by.
inline bool InstrumentInTable(const ModuleEvent& event) {
  return event.Instrument <= kInstrumentCount;
}
inline bool NoteInTable(const ModuleEvent& event) { return event.Note <= kHighestNote; }

// An event the player takes as having no note and no instrument.
inline bool PlaysWithoutNote(const ModuleEvent& event) {
  return !NoteInTable(event) || !InstrumentInTable(event);
}

}  // namespace music
