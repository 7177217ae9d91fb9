// Builds .AMD modules in memory from instruments, an order list and patterns of events,
// for tests and the companion tool. Not part of the program: the program only plays
// modules (module_player.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "music/module_format.h"

namespace music {

using InstrumentBytes = std::array<uint8_t, kInstrumentDataSize>;

// One event as a module source gives it.
struct SourceEvent {
  uint8_t Note = 0;        // 0 = none, 1..12
  uint8_t Octave = 0;      // 0..7
  uint8_t Instrument = 0;  // 0 = none, 1..26
  uint8_t Effect = 0;      // 0..15
  uint8_t Param = 0;       // 0..127
};

// The 64 rows of one track; an empty row has no event.
using TrackRows = std::array<std::optional<SourceEvent>, kRowsPerPattern>;
// The rows of the nine channels of one pattern.
using PatternRows = std::array<TrackRows, kChannelCount>;
// The track number each channel of a pattern plays.
using PatternTracks = std::array<uint16_t, kChannelCount>;

// The three bytes of an event.
std::array<uint8_t, kEventSize> EncodeEvent(const SourceEvent& event);

// Packs 64 rows: events as they are, each stretch of empty rows as runs of up to 127.
std::vector<uint8_t> PackRows(const TrackRows& rows);

class ModuleWriter {
 public:
  // Instrument 1..26.
  void SetInstrument(int number, const InstrumentBytes& data);
  // Packs `rows` as a new track and returns its number (0, 1, 2, ... in order). A track
  // whose packed bytes equal an earlier one's gets the earlier number.
  uint16_t AddTrack(const TrackRows& rows);
  // Stores `packed` as it is under track number `number`, for hand-made data.
  void AddPackedTrack(uint16_t number, std::vector<uint8_t> packed);
  // A pattern playing the given tracks; returns its pattern number.
  uint8_t AddPattern(const PatternTracks& tracks);
  // A pattern of rows; each channel's rows become a track.
  uint8_t AddPattern(const PatternRows& rows);
  // The order list (at most 138 positions). SongLength is its length unless set.
  void SetOrder(std::vector<uint8_t> order);
  void SetSongLength(uint8_t song_length);

  // The module's bytes: header and instruments, SongLength, LastPattern (the number of
  // patterns less one; at least one pattern is needed), order list, pattern table,
  // TrackCount and the tracks in the order they were added.
  std::vector<uint8_t> Build() const;

 private:
  struct Track {
    uint16_t number;
    std::vector<uint8_t> packed;
  };
  std::array<InstrumentBytes, kInstrumentCount> instruments_{};
  std::vector<Track> tracks_;
  std::vector<PatternTracks> patterns_;
  std::vector<uint8_t> order_;
  std::optional<uint8_t> song_length_;
  uint16_t next_track_number_ = 0;
};

}  // namespace music
