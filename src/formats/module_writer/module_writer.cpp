/*
 * Packs sparse track rows and lays out a music module in memory. Rows become numbered tracks,
 * patterns refer to tracks by number, and Build writes both after the fixed header area. Setters
 * and adders may come in any order, but Build needs at least one pattern; it changes nothing, so
 * more can be added and built again.
 */
#include "formats/module_writer/module_writer.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace music {

// The instrument number is split: its low four bits share a byte with the effect, its fifth goes
// below the octave. Instrument 18, effect 3, octave 4, note 5 give 0x23 and 0x59 after the
// parameter.
std::array<uint8_t, kEventSize> EncodeEvent(const SourceEvent& event) {
  return {static_cast<uint8_t>(event.Param & 0x7F),
          static_cast<uint8_t>((event.Effect & 0x0F) | ((event.Instrument & 0x0F) << 4)),
          static_cast<uint8_t>(((event.Instrument >> 4) & 0x01) | ((event.Octave & 0x07) << 1) |
                               ((event.Note & 0x0F) << 4))};
}

std::vector<uint8_t> PackRows(const TrackRows& rows) {
  std::vector<uint8_t> packed;
  int row = 0;
  while (row < kRowsPerPattern) {
    if (rows[row].has_value()) {
      const auto bytes = EncodeEvent(*rows[row]);
      packed.insert(packed.end(), bytes.begin(), bytes.end());
      ++row;
      continue;
    }
    int empty = 0;
    // The count stops at 127 to fit in seven bits beside kRunFlag; a longer gap goes on in another
    // run byte.
    while (row < kRowsPerPattern && !rows[row].has_value() && empty < 127) {
      ++empty;
      ++row;
    }
    packed.push_back(static_cast<uint8_t>(kRunFlag | empty));
  }
  return packed;
}

void ModuleWriter::SetInstrument(int number, const InstrumentBytes& data) {
  assert(number >= 1 && number <= kInstrumentCount);
  instruments_[number - 1] = data;
}

uint16_t ModuleWriter::AddTrack(const TrackRows& rows) {
  std::vector<uint8_t> packed = PackRows(rows);
  // Tracks are compared in packed form, so equal rows share one number, even with a track that
  // came in through AddPackedTrack.
  for (const Track& track : tracks_) {
    if (track.packed == packed) return track.number;
  }
  const uint16_t number = next_track_number_;
  AddPackedTrack(number, std::move(packed));
  return number;
}

void ModuleWriter::AddPackedTrack(uint16_t number, std::vector<uint8_t> packed) {
  tracks_.push_back({number, std::move(packed)});
  // Keeps AddTrack from reusing a number chosen by the caller: with the next at 3, adding track 7
  // moves it to 8, while adding track 1 leaves it.
  if (number >= next_track_number_) next_track_number_ = static_cast<uint16_t>(number + 1);
}

uint8_t ModuleWriter::AddPattern(const PatternTracks& tracks) {
  assert(patterns_.size() < 255);
  patterns_.push_back(tracks);
  return static_cast<uint8_t>(patterns_.size() - 1);
}

uint8_t ModuleWriter::AddPattern(const PatternRows& rows) {
  PatternTracks tracks{};
  for (int k = 0; k < kChannelCount; ++k) tracks[k] = AddTrack(rows[k]);
  return AddPattern(tracks);
}

void ModuleWriter::SetOrder(std::vector<uint8_t> order) {
  assert(order.size() <= static_cast<size_t>(kOrderListCapacity));
  order_ = std::move(order);
}

void ModuleWriter::SetSongLength(uint8_t song_length) { song_length_ = song_length; }

std::vector<uint8_t> ModuleWriter::Build() const {
  assert(!patterns_.empty());
  // Zero-filled up to the pattern table, so header bytes not set below stay 0 and the appends
  // start at the table's offset.
  std::vector<uint8_t> out(kPatternTableOffset, 0);
  for (int i = 0; i < kInstrumentCount; ++i) {
    std::copy(instruments_[i].begin(), instruments_[i].end(),
              out.begin() + kInstrumentDataOffset + long{kInstrumentStride} * i);
  }
  // The order list's size serves as the length unless SetSongLength gave one.
  out[kSongLengthOffset] = song_length_.value_or(static_cast<uint8_t>(order_.size()));
  out[kLastPatternOffset] = static_cast<uint8_t>(patterns_.size() - 1);
  std::copy(order_.begin(), order_.end(), out.begin() + kOrderListOffset);
  auto append_word = [&out](uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
  };
  for (const PatternTracks& pattern : patterns_) {
    for (uint16_t track : pattern) append_word(track);
  }
  append_word(static_cast<uint16_t>(tracks_.size()));
  // No length is written with a track; only counting its rows shows where it ends.
  for (const Track& track : tracks_) {
    append_word(track.number);
    out.insert(out.end(), track.packed.begin(), track.packed.end());
  }
  return out;
}

}  // namespace music
