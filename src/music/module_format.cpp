#include "music/module_format.h"

#include <algorithm>
#include <cstdio>

namespace music {
namespace {

bool Fail(std::string* message, const char* format, long a = 0, long b = 0, long c = 0) {
  if (message != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    *message = text;
  }
  return false;
}

}  // namespace

bool CheckModule(const uint8_t* data, size_t size, std::string* message) {
  const long length = static_cast<long>(size);
  if (size > kMaxModuleSize) {
    return Fail(message, "module of %ld bytes is larger than 65535 bytes", length);
  }
  if (data == nullptr || size < kPatternTableOffset) {
    return Fail(message, "module of %ld bytes ends before its pattern table", length);
  }
  const int song_length = data[kSongLengthOffset];
  const int last_pattern = data[kLastPatternOffset];
  if (song_length > kOrderListCapacity) {
    return Fail(message, "song length %ld is above %ld", song_length, kOrderListCapacity);
  }
  if (last_pattern > 254) {
    return Fail(message, "last pattern %ld is above 254", last_pattern);
  }
  const size_t track_count_pos = kPatternTableOffset + kPatternRecordSize * (last_pattern + 1);
  if (size < track_count_pos + 2) {
    return Fail(message, "module of %ld bytes ends inside its pattern table", length);
  }
  // A song length of 0 plays order position 0.
  for (int order_pos = 0; order_pos < std::max(song_length, 1); ++order_pos) {
    const int pattern = data[kOrderListOffset + order_pos];
    if (pattern > last_pattern) {
      return Fail(message, "order position %ld names pattern %ld, above the last pattern %ld",
                  order_pos, pattern, last_pattern);
    }
  }
  const int track_count = ReadWord(data, track_count_pos);
  if (track_count < 1) return Fail(message, "module stores no tracks");

  size_t pos = track_count_pos + 2;
  for (int track = 0; track < track_count; ++track) {
    if (pos + 2 > size) {
      return Fail(message, "track %ld of %ld starts past the end of the module", track,
                  track_count);
    }
    const int number = ReadWord(data, pos);
    if (number >= kTrackNumberLimit) {
      return Fail(message, "track %ld has number %ld, above 575", track, number);
    }
    pos += 2;
    int rows = 0;
    while (rows < kRowsPerPattern) {
      if (pos >= size) {
        return Fail(message, "track number %ld ends past the end of the module", number);
      }
      const uint8_t first = data[pos];
      if (first & kRunFlag) {
        if (first == kRunFlag) {
          return Fail(message, "track number %ld has the empty run byte 0x80 at position 0x%04lX",
                      number, static_cast<long>(pos));
        }
        rows += first & 0x7F;
        pos += 1;
        continue;
      }
      if (pos + kEventSize > size) {
        return Fail(message, "track number %ld ends past the end of the module", number);
      }
      const ModuleEvent event = DecodeEvent(data + pos);
      if (event.Instrument > kInstrumentCount) {
        return Fail(message, "track number %ld names instrument %ld at position 0x%04lX", number,
                    event.Instrument, static_cast<long>(pos));
      }
      if (event.Note > kHighestNote) {
        return Fail(message, "track number %ld has note %ld at position 0x%04lX", number,
                    event.Note, static_cast<long>(pos));
      }
      rows += 1;
      pos += kEventSize;
    }
  }
  return true;
}

}  // namespace music
