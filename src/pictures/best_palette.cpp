/*
 * Reduces the 24-bit colours of a text picture to 16 DAC entries. Cells are tallied into a hash
 * table of weighted colours; ChoosePalette then takes the colours as they are when there are 16 or
 * fewer, or else picks seeds and refines them, and rounds to 6-bit levels only at the end.
 * NearestColour works from the finished palette alone and needs no tally.
 */
#include "pictures/best_palette.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kColours = 16;
constexpr int kRounds = 12;

int Red(uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xFF); }
int Green(uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xFF); }
int Blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// Squared distance, enough for comparing. It is at most 3 * 255 * 255 = 195075, so its product
// with a 32-bit weight still fits in int64_t.
int64_t Distance2(uint32_t a, uint32_t b) {
  const int64_t dr = Red(a) - Red(b);
  const int64_t dg = Green(a) - Green(b);
  const int64_t db = Blue(a) - Blue(b);
  return dr * dr + dg * dg + db * db;
}

// 8 bits (0-255) to the 6-bit level that shows nearest (the lower on a tie): one of the
// three around value / 4.
uint8_t ToLevel(int value) {
  uint8_t best = 0;
  int best_miss = 256;
  // The neighbours matter because widening is not a plain multiplication by 4: 3 / 4 is 0, yet
  // level 1 shows as 4 and is nearer, and 252 / 4 is 63, which shows as 255, while 62 shows as
  // 251.
  for (int level = std::max(0, value / 4 - 1); level <= std::min(63, value / 4 + 1); ++level) {
    const int shown = platform::DacLevelTo8Bits(static_cast<uint8_t>(level));
    const int miss = shown > value ? shown - value : value - shown;
    if (miss < best_miss) {
      best = static_cast<uint8_t>(level);
      best_miss = miss;
    }
  }
  return best;
}

// The product wraps at 32 bits and its top 13 bits give 0 to 8191, exactly the 2 * kCapacity
// slots; a change of kCapacity needs a new shift.
uint32_t Hash(uint32_t rgb) { return (rgb * 2654435761u) >> 19; }  // 13 bits

}  // namespace

void ColourTally::Reset() {
  Count = 0;
  std::memset(Slots, 0, sizeof(Slots));
}

void ColourTally::Add(uint32_t rgb, uint32_t weight) {
  // A colour that covers nothing, such as the foreground of a space, must not take up an entry or
  // compete for the palette.
  if (weight == 0) return;
  rgb &= 0xFFFFFF;
  uint32_t slot = Hash(rgb);
  // Ends at a free slot at the latest: at most 4096 of the 8192 slots are ever taken.
  while (Slots[slot] != 0) {
    ColourCount& held = Entries[Slots[slot] - 1];
    if (held.Rgb == rgb) {
      held.Weight += weight;
      return;
    }
    slot = (slot + 1) % (2 * kCapacity);
  }
  if (Count < kCapacity) {
    Entries[Count] = {rgb, weight};
    // The increment comes first, so the slot gets index + 1: the entry at index 0 is stored as 1.
    Slots[slot] = ++Count;
    return;
  }
  // The table is full. The new colour itself is not kept, so each later occurrence scans all the
  // entries again.
  int32_t nearest = 0;
  for (int32_t i = 1; i < Count; ++i) {
    if (Distance2(Entries[i].Rgb, rgb) < Distance2(Entries[nearest].Rgb, rgb)) nearest = i;
  }
  Entries[nearest].Weight += weight;
}

uint32_t InkQuarters(uint8_t character) {
  switch (character) {
    case 0x00:
    case 0x20:
    case 0xFF:
      return 0;
    case 0xDB:
      return 4;
    case 0xB0:
      return 1;
    case 0xB1:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      return 2;
    case 0xB2:
      return 3;
    default:
      // Other glyphs count as one quarter ink, a flat estimate.
      return 1;
  }
}

void ColourTally::AddCell(uint8_t character, uint32_t foreground_rgb, uint32_t background_rgb) {
  const uint32_t ink = InkQuarters(character);
  Add(foreground_rgb, ink);
  // The two shares add up to 4 for each cell: 0xB2 gives 3 to the foreground and 1 to the
  // background.
  Add(background_rgb, 4 - ink);
}

int32_t ChoosePalette(ColourTally& tally, uint8_t palette[48]) {
  std::memset(palette, 0, 48);
  const int32_t n = tally.Count;
  // By colour, so that the order the picture drew them in does not count.
  std::sort(tally.Entries, tally.Entries + n,
            [](const ColourCount& a, const ColourCount& b) { return a.Rgb < b.Rgb; });
  // Sorting moved the entries, so the old slot indices are stale. Rebuilding them keeps the tally
  // fit for further Add calls.
  std::memset(tally.Slots, 0, sizeof(tally.Slots));
  for (int32_t i = 0; i < n; ++i) {
    uint32_t slot = Hash(tally.Entries[i].Rgb);
    while (tally.Slots[slot] != 0) slot = (slot + 1) % (2 * ColourTally::kCapacity);
    tally.Slots[slot] = i + 1;
  }
  uint32_t centre[kColours] = {};
  int chosen = 0;
  if (n <= kColours) {
    for (int32_t i = 0; i < n; ++i) centre[chosen++] = tally.Entries[i].Rgb;
  } else {
    // Seeds: the heaviest colour, then each time the one with the largest weighted
    // distance to the nearest seed.
    int32_t heaviest = 0;
    for (int32_t i = 1; i < n; ++i) {
      if (tally.Entries[i].Weight > tally.Entries[heaviest].Weight) heaviest = i;
    }
    centre[chosen++] = tally.Entries[heaviest].Rgb;
    while (chosen < kColours) {
      // Starting the score at -1 lets even a score of 0 win, so best is always a valid index.
      int32_t best = -1;
      int64_t best_score = -1;
      for (int32_t i = 0; i < n; ++i) {
        int64_t nearest = INT64_MAX;
        for (int c = 0; c < chosen; ++c) {
          const int64_t d = Distance2(tally.Entries[i].Rgb, centre[c]);
          if (d < nearest) nearest = d;
        }
        // Colours already chosen score 0. Weight can outdo distance: 100 * 50 beats 1000 * 4.
        const int64_t score = nearest * tally.Entries[i].Weight;
        if (score > best_score) {
          best_score = score;
          best = i;
        }
      }
      centre[chosen++] = tally.Entries[best].Rgb;
    }
    for (int round = 0; round < kRounds; ++round) {
      int64_t sum[kColours][3] = {};
      int64_t weight[kColours] = {};
      for (int32_t i = 0; i < n; ++i) {
        const ColourCount& e = tally.Entries[i];
        int nearest = 0;
        for (int c = 1; c < kColours; ++c) {
          // On a tie the centre with the lower index keeps the colour.
          if (Distance2(e.Rgb, centre[c]) < Distance2(e.Rgb, centre[nearest])) nearest = c;
        }
        sum[nearest][0] += int64_t{Red(e.Rgb)} * e.Weight;
        sum[nearest][1] += int64_t{Green(e.Rgb)} * e.Weight;
        sum[nearest][2] += int64_t{Blue(e.Rgb)} * e.Weight;
        weight[nearest] += e.Weight;
      }
      bool moved = false;
      for (int c = 0; c < kColours; ++c) {
        // A centre that attracted no colour stays where it is, which also avoids dividing by zero.
        if (weight[c] == 0) continue;
        const auto mean = [&](int k) {
          // Adding half the weight rounds to nearest: a sum of 7 over weight 2 gives (7 + 1) / 2 =
          // 4.
          return static_cast<uint32_t>((sum[c][k] + weight[c] / 2) / weight[c]);
        };
        const uint32_t next = mean(0) << 16 | mean(1) << 8 | mean(2);
        moved = moved || next != centre[c];
        centre[c] = next;
      }
      // With unmoved centres the next round would repeat this one.
      if (!moved) break;
    }
  }
  for (int c = 0; c < chosen; ++c) {
    palette[3 * c] = ToLevel(Red(centre[c]));
    palette[3 * c + 1] = ToLevel(Green(centre[c]));
    palette[3 * c + 2] = ToLevel(Blue(centre[c]));
  }
  // Unused entries repeat the first colour, so that nothing maps to them.
  for (int c = chosen; c < kColours; ++c) std::memcpy(palette + 3 * c, palette, 3);
  // This is the tallied count, not the entries used, so it can exceed 16.
  return n;
}

uint8_t NearestColour(const uint8_t palette[48], uint32_t rgb) {
  uint8_t nearest = 0;
  int64_t best = INT64_MAX;
  for (int c = 0; c < kColours; ++c) {
    const int64_t d = Distance2(LevelsRgb(palette + 3 * c), rgb & 0xFFFFFF);
    // Strictly less, so equal entries resolve to the lowest index and the repeats of the first
    // colour never win.
    if (d < best) {
      best = d;
      nearest = static_cast<uint8_t>(c);
    }
  }
  return nearest;
}
