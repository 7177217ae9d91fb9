// The 16 text colours that serve a picture of 24-bit colours best: a 16-colour text mode
// shows such a picture with its DAC loaded with them. The colours a picture shows are
// tallied with the share of a cell each covers (the glyph's ink for the foreground, the
// rest for the background); 16 are chosen by weighted k-means in RGB, seeded by the
// heaviest colour and then each time the colour farthest from those chosen, weight for
// weight; every cell colour then maps to its nearest. Deterministic: the same picture
// always gets the same palette.
#pragma once

#include <cstdint>

#include "pc/platform.h"

struct ColourCount {
  uint32_t Rgb;     // 0xRRGGBB
  uint32_t Weight;  // in quarters of a cell
};

// The colours counted; when more distinct colours come than it holds, a new one is
// counted with the nearest held.
struct ColourTally {
  static constexpr int32_t kCapacity = 4096;
  ColourCount Entries[kCapacity];
  int32_t Count = 0;
  int32_t Slots[2 * kCapacity];  // open addressing: index + 1 into Entries, 0 free

  ColourTally() { Reset(); }
  // Forgets every colour counted.
  void Reset();
  void Add(uint32_t rgb, uint32_t weight);
  // The foreground and background of one cell showing `character`.
  void AddCell(uint8_t character, uint32_t foreground_rgb, uint32_t background_rgb);
};

// How much of a cell showing `character` its foreground covers, in quarters.
uint32_t InkQuarters(uint8_t character);

// Chooses 16 colours as 6-bit DAC levels (red, green, blue of text colours 0-15), and
// returns the number of distinct colours tallied. The tally's entries are put in order of
// colour first, so that the order they were counted in does not change the choice.
int32_t ChoosePalette(ColourTally& tally, uint8_t palette[48]);

// The text colour (0-15) of `palette` (6-bit levels) nearest to 0xRRGGBB.
uint8_t NearestColour(const uint8_t palette[48], uint32_t rgb);

// Three 6-bit DAC levels (red, green, blue) as 0xRRGGBB, as the screen shows them.
constexpr uint32_t LevelsRgb(const uint8_t* levels) {
  return uint32_t{platform::DacLevelTo8Bits(levels[0])} << 16 |
         uint32_t{platform::DacLevelTo8Bits(levels[1])} << 8 | platform::DacLevelTo8Bits(levels[2]);
}
