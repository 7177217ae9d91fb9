/*
 * Walks a module's bytes once, in file order, to decide whether it can be played without a read
 * past its end. The header and pattern table are measured first, because the order list check and
 * the position of the track count rely on them; then each stored track is unpacked row by row.
 * Structural faults end the check at once through Fail, while oddities that still play are passed
 * to a local warn helper and do not change the result.
 */
#include "music/module_format.h"

#include <algorithm>
#include <cstdio>

namespace music {
namespace {

// The arguments are long so that int values convert on the call and match %ld; a format may use
// fewer than three. Returning false lets a caller report and reject in one statement.
bool Fail(std::string* error, const char* format, long a = 0, long b = 0, long c = 0) {
  if (error != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    *error = text;
  }
  return false;
}

}  // namespace

// Warnings are appended to what the vector already holds, and those found before a failure stay in
// it. A success leaves error untouched.
bool CheckModule(const uint8_t* data, size_t size, std::string* error,
                 std::vector<std::string>* warnings) {
  const auto warn = [warnings](const char* format, long a = 0, long b = 0, long c = 0) {
    if (warnings == nullptr) return;
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    warnings->push_back(text);
  };
  const long length = static_cast<long>(size);
  if (size > kMaxModuleSize) {
    return Fail(error, "module of %ld bytes is larger than 65535 bytes", length);
  }
  if (data == nullptr || size < kPatternTableOffset) {
    return Fail(error, "module of %ld bytes ends before its pattern table", length);
  }
  const int song_length = data[kSongLengthOffset];
  const int last_pattern = data[kLastPatternOffset];
  // The number of pattern records, in 8 bits as the player counts it: 255 gives 0.
  const int patterns = (last_pattern + 1) & 0xFF;
  // With last pattern 2 there are 3 records of 18 bytes, so the track count is at 0x430 + 54 =
  // 0x466.
  const size_t track_count_pos = kPatternTableOffset + kPatternRecordSize * size_t(patterns);
  if (size < track_count_pos + 2) {
    return Fail(error, "module of %ld bytes ends inside its pattern table", length);
  }
  if (song_length > kOrderListCapacity) {
    warn(
        "song length %ld is above %ld: order positions from %ld on are the bytes after the "
        "order list",
        song_length, kOrderListCapacity, kOrderListCapacity);
  }
  if (patterns == 0) {
    warn(
        "last pattern 255 leaves the pattern table with no records: the track count is "
        "read from its start");
  }
  // A song length of 0 plays order position 0.
  const int played = std::max(song_length, 1);
  // The list starts at 0x3A6 and its 138 bytes end at 0x430, so only a longer song length can fail
  // here.
  if (size_t{kOrderListOffset} + size_t(played) > size) {
    return Fail(error, "song length %ld reads order positions past the end of the module",
                song_length);
  }
  for (int order_pos = 0; order_pos < played; ++order_pos) {
    const int pattern = data[kOrderListOffset + order_pos];
    const size_t record_end = kPatternTableOffset + kPatternRecordSize * size_t(pattern + 1);
    if (record_end > size) {
      return Fail(error,
                  "order position %ld names pattern %ld, whose record is past the end "
                  "of the module",
                  order_pos, pattern);
    }
    if (pattern > last_pattern) {
      warn(
          "order position %ld names pattern %ld, above the last pattern %ld: its tracks are "
          "read from the bytes after the pattern table",
          order_pos, pattern, last_pattern);
    }
  }
  const int track_count = ReadWord(data, track_count_pos);
  if (track_count < 1) warn("module stores no tracks: every channel plays empty rows");

  // Tracks carry no byte length, so the start of the next one is known only after this one's 64
  // rows are counted.
  size_t pos = track_count_pos + 2;
  for (int track = 0; track < track_count; ++track) {
    if (pos + 2 > size) {
      return Fail(error, "track %ld of %ld starts past the end of the module", track, track_count);
    }
    const int number = ReadWord(data, pos);
    if (number >= kTrackNumberLimit) {
      return Fail(error, "track %ld has number %ld, above 575", track, number);
    }
    pos += 2;
    int rows = 0;
    // A run may overshoot: 60 rows followed by 0x85 give 65, which ends the track and is accepted.
    while (rows < kRowsPerPattern) {
      if (pos >= size) {
        return Fail(error, "track number %ld ends past the end of the module", number);
      }
      const uint8_t first = data[pos];
      if (first & kRunFlag) {
        if (first == kRunFlag) {
          warn(
              "track number %ld has the empty run byte 0x80 at position 0x%04lX: the channel "
              "plays no event for the rest of the pattern",
              number, static_cast<long>(pos));
        }
        // The byte 0x80 adds no rows, but the position still advances, so the loop ends at the
        // latest at the end of the data.
        rows += first & 0x7F;
        pos += 1;
        continue;
      }
      if (pos + kEventSize > size) {
        return Fail(error, "track number %ld ends past the end of the module", number);
      }
      const ModuleEvent event = DecodeEvent(data + pos);
      // The instrument is tested first, so an event with both values out of range gets one
      // warning.
      if (!InstrumentInTable(event)) {
        warn(
            "track number %ld names instrument %ld at position 0x%04lX: played without note "
            "and instrument",
            number, event.Instrument, static_cast<long>(pos));
      } else if (!NoteInTable(event)) {
        warn(
            "track number %ld has note %ld at position 0x%04lX: played without note and "
            "instrument",
            number, event.Note, static_cast<long>(pos));
      }
      rows += 1;
      pos += kEventSize;
    }
  }
  return true;
}

}  // namespace music
