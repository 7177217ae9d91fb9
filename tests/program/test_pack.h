// A small art pack for whole-program tests: the entries the intro needs, a picture, a
// text picture, a sub-list and a song, written as ansi.dat into a scratch folder.
#pragma once

#include <map>
#include <string>

#include "formats/archive_writer/archive_writer.h"
#include "formats/module_writer/module_writer.h"
#include "program/run_veltrix.h"
#include "support/one_note_song.h"

namespace testing_support {

// `lines` numbered lines "Line 1" ... of an ANSI picture, CR LF after each.
inline std::string NumberedPicture(int lines) {
  std::string text = "\x1b[1;33m";
  for (int i = 1; i <= lines; ++i) text += "Line " + std::to_string(i) + "\r\n";
  return text;
}

// A picture whose every line shows its number twice: in binary in its first 8 cells (light
// grey for a 1, black for a 0, the lowest bit first), for a test that reads pixels, then as
// " Line N" for one that reads text. Lines up to 255.
inline std::string BitRowPicture(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) {
    for (int bit = 0; bit < 8; ++bit) text += (n >> bit & 1) != 0 ? "\x1b[47m " : "\x1b[40m ";
    text += "\x1b[0m Line " + std::to_string(n) + "\r\n";
  }
  return text;
}

inline std::map<std::string, std::string> DefaultPackEntries() {
  return {
      {"VELTRIX.ANS", "\x1b[1;36mVELTRIX TITLE\r\n\x1b[0;35m~~~~~~~~~~~~~\r\n"},
      {"KVO!PANEL.ANS", "\x1b[0;44m\x1b[2J\x1b[1;37mPANEL\r\n"},
      {"MAIN.AL",
       "Picture\"PIC.ANS\r\n"
       "Text\"NOTE.ASC\r\n"
       "More\"SUB.AL\r\n"
       "Song\"SONG.AMD\r\n"
       "Lower\"pic.ans\r\n"
       "Other\"README.TXT\r\n"
       "Missing\"GONE.ANS\r\n"
       "Long\"LONG.ANS"},
      {"SUB.AL", "Back\"MAIN.AL\r\nPic again\"PIC.ANS"},
      {"PIC.ANS", NumberedPicture(40)},
      {"NOTE.ASC", "A text picture\r\nsecond line"},
      {"LONG.ANS", NumberedPicture(300)},
      {"README.TXT", "not opened"},
      {"ZOVUZO.AMD", OneNoteSong()},
      {"SONG.AMD", OneNoteSong()},
  };
}

// The pack of `entries` as the bytes of its archive file.
inline std::vector<uint8_t> PackBytes(const std::map<std::string, std::string>& entries) {
  std::vector<archive_writer::SourceEntry> sources;
  for (const auto& [name, data] : entries) sources.push_back({name, data});
  return archive_writer::BuildArchive(sources);
}

inline void WritePack(const ScratchDir& dir, const std::map<std::string, std::string>& entries) {
  const std::vector<uint8_t> bytes = PackBytes(entries);
  dir.Write("ansi.dat", std::string(bytes.begin(), bytes.end()));
}

}  // namespace testing_support
