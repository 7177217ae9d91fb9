/*
 * Assembles the song in memory with ModuleWriter, then hands the built bytes back as a string.
 */
#include "support/one_note_song.h"

#include <cstdint>
#include <vector>

#include "formats/module_writer/module_writer.h"

namespace testing_support {

std::string OneNoteSong() {
  music::ModuleWriter writer;
  writer.SetInstrument(1, {0x01, 0x10, 0xF0, 0x77, 0x00, 0x01, 0x00, 0xF0, 0x77, 0x00, 0x00});
  music::PatternRows rows{};
  // Instrument 1 is the one set above; every other event keeps its default.
  rows[0][0] = music::SourceEvent{.Note = 1, .Octave = 4, .Instrument = 1};
  writer.AddPattern(rows);
  // Entry 0 names the only pattern added.
  writer.SetOrder({0});
  const std::vector<uint8_t> bytes = writer.Build();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace testing_support
