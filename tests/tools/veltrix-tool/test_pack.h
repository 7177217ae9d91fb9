// Small pieces of art packs for the tool's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/module_writer.h"

namespace tool_test {

// A short song the player accepts: one note on channel 0.
inline std::string GoodModule() {
  music::ModuleWriter writer;
  writer.SetInstrument(1, {0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0x00, 0x00, 0x00});
  music::PatternRows rows{};
  rows[0][0] = music::SourceEvent{1, 4, 1, 0, 0};
  writer.AddPattern(rows);
  writer.SetOrder({0});
  const std::vector<uint8_t> bytes = writer.Build();
  return {bytes.begin(), bytes.end()};
}

// A SAUCE record (with the 0x1A in front of it) titled `title`.
inline std::string SauceWithTitle(const std::string& title) {
  std::string record = "\x1aSAUCE00";
  std::string field = title;
  field.resize(35, ' ');
  record += field;
  record += std::string(128 - 7 - 35, '\0');
  return record;
}

}  // namespace tool_test
