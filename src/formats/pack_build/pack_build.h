// An art pack made from a release: a tree of folders and files, read from a folder on disk
// or from an archive file (release.h). One maker for `veltrix-tool build` and for the
// viewer, which opens a release as a pack made in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/archive_writer/archive_writer.h"

namespace pack_build {

// The program's list parser reads at most this many entries.
inline constexpr int kListLimit = 256;

// One file or folder of a release.
struct SourceItem {
  std::string name;   // as the release spells it (UTF-8 where the release says so)
  std::string where;  // for messages: "art/x.ans", or "release.zip:art/x.ans"
  bool folder = false;
  std::vector<SourceItem> children;  // a folder's files and folders, in any order
  // A file's bytes: read from `host_path` when it is set, else held in `bytes`.
  std::string host_path;
  std::string bytes;  // a string, as the entry's data is: it moves into the entry
};

enum class Kind {
  kOther,
  kAnsi,
  kText,
  kXBin,
  kBin,
  kModule,
  kArtworx,
  kIceDraw,
  kPcBoard,
  kTundra,
  kAvatar
};

// What the build makes of a file, by the extension of its name in any letter case.
Kind KindOf(const std::string& file_name);

struct BuildOptions {
  bool strip_sauce = false;  // leave every picture's SAUCE record out (but a .BIN's)
  // Make pictures what the viewer shows as meant (picture_convert/): .ANS into the viewer's
  // dialect or an .XB entry, texts with CR LF, spaces for tabs and the PC character set.
  bool convert = false;
  // The most entries a list the build makes may hold; a folder with more is split into
  // pages reached from an index (tests lower it to show the layout on small trees).
  int list_limit = kListLimit;
  // What converting may make (an .ANS's cells, a text's bytes), in all: this many bytes, and
  // kConvertBytesPerByte for each byte of the pictures converted; the picture that would
  // pass it stops the build, so that a few bytes that draw a huge canvas cost little.
  uint64_t convert_budget_bytes = uint64_t{1} << 30;
  // Told after each file made into an entry, with the count so far (for a progress line).
  std::function<void(int files)> on_file;
};

inline constexpr uint64_t kConvertBytesPerByte = 64;

struct BuiltPack {
  std::vector<archive_writer::SourceEntry> entries;  // MAIN.AL first
  int lists = 0, pictures = 0, texts = 0, modules = 0;
  std::vector<std::string> warnings;  // "WHERE: what", in the order met
};

inline constexpr const char* kMainList = "MAIN.AL";
// The entries the intro loads by name: the title, the menu's panel and the intro's music.
inline constexpr const char* kIntroEntries[] = {"VELTRIX.ANS", "KVO!PANEL.ANS", "ZOVUZO.AMD"};

// Makes the pack of the folder `top`: its list MAIN.AL, a list per folder below it, an
// entry per picture, text and module. False with *error ("WHERE: what") on the first
// failure; `pack` is then incomplete.
bool BuildPack(const SourceItem& top, const BuildOptions& options, BuiltPack* pack,
               std::string* error);
// BuildPack that takes each file's bytes out of `top` once its entry is made, so that a
// release and its pack are not held whole at once.
bool BuildPack(SourceItem&& top, const BuildOptions& options, BuiltPack* pack, std::string* error);

// What a release holds, by the extensions of its files' names (no file is read): what
// BuildPack counts, and the warnings of the files it leaves out.
struct ReleaseSurvey {
  int pictures = 0, texts = 0, modules = 0;
  std::vector<std::string> warnings;
};
ReleaseSurvey Survey(const SourceItem& top);

// Whether the pack has an entry of exactly this name.
bool HasEntry(const BuiltPack& pack, const std::string& name);

}  // namespace pack_build
