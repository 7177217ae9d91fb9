// What `veltrix [PACK]` shows: ./ansi.dat, the demo pack, a pack file of any
// name, or a release (a folder or an archive of art, or one picture) with an ansi.dat in
// it or made into a pack in memory exactly as `veltrix-tool build --convert` makes it. A
// pack given or found is checked first by the program's own directory rules. The program still
// opens "ansi.dat" through its DOS services; the machine maps that name to what was chosen.
#pragma once

#include <string>
#include <vector>

#include "pc/machine/machine.h"

namespace open_pack {

inline constexpr const char* kPackName = "ansi.dat";

struct OpenedPack {
  bool mapped = false;                // false: the program opens ./ansi.dat as it always has
  machine::MappedFile file;           // "ansi.dat" as the program will see it
  std::string message;                // what was opened, when it is not obvious; may be empty
  std::vector<std::string> warnings;  // files of a release left out, conversion losses
};

// The demo pack of the program at BIN/veltrix: BIN/ansi.dat, where the build tree has it,
// else BIN/../share/veltrix/ansi.dat, where it is installed; empty when there is none.
std::string DemoPack();

// Chooses the pack for `pack_argument` (empty: none given). `demo_pack` lends a release
// its missing title, panel and intro music and stands in when there is no ./ansi.dat.
// False with *error ("PACK: what") for input that cannot be shown.
bool OpenPack(const std::string& pack_argument, const std::string& demo_pack, OpenedPack* opened,
              std::string* error);

}  // namespace open_pack
