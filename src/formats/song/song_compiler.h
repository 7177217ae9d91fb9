// The song compiler: turns a song source, a readable text of instruments, an order list
// and patterns written row by row as in a tracker, into the bytes of an .AMD module.
// docs/song-format.md describes the source format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace song {

// Where a source is wrong: its line (from 1; 0 for the song as a whole) and what is wrong.
struct SongError {
  int line = 0;
  std::string message;
};

// The module's unread bytes carry the song's title and the instruments' names, for
// inspection: the title in the first kTitleSize bytes, each instrument's name in the
// kInstrumentNameSize bytes right before its register bytes. Both are zero-padded.
inline constexpr int kTitleSize = 48;
inline constexpr int kInstrumentNameSize = 23;

// Compiles `source` into a module that music::CheckModule accepts. On failure returns
// false, leaves *module as it was and says in *error what is wrong first.
bool CompileSong(std::string_view source, std::vector<uint8_t>* module, SongError* error);

// "FILE:LINE: message", or "FILE: message" for line 0.
std::string FormatSongError(std::string_view file, const SongError& error);

}  // namespace song
