// veltrix-tool song SOURCE -o OUT.AMD: compiles a song source into a music module.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "tool_files.h"
#include "song/song_compiler.h"

namespace tool {
namespace {

constexpr const char* kUsage =
    "Usage: veltrix-tool song SOURCE -o OUT.AMD\n"
    "\n"
    "Compiles a song source into an .AMD music module: instruments by their register\n"
    "fields, the order list, and patterns written row by row, one cell per channel\n"
    "('C-4 01 4 063': note and octave, instrument, effect, parameter). The format is\n"
    "described in docs/song-format.md. An error names the line and what is wrong, and\n"
    "leaves no output file.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the module to write (required)\n"
    "  -h, --help          show this help\n";

int Fail(const std::string& what) {
  std::fprintf(stderr, "veltrix-tool song: %s\n", what.c_str());
  return kExitFailure;
}

// Writes beside the target, then renames: a failed run never leaves a half-written file.
}  // namespace

int RunSong(const std::vector<std::string>& args) {
  std::string source_path, out_path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "-o" || arg == "--output") {
      if (i + 1 == args.size()) return UsageError("song", "option '" + arg + "' needs a file name");
      out_path = args[++i];
    } else if (arg.rfind("--output=", 0) == 0) {
      out_path = arg.substr(9);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("song", "unknown option '" + arg + "'");
    } else if (source_path.empty()) {
      source_path = arg;
    } else {
      return UsageError("song", "more than one song source given");
    }
  }
  if (source_path.empty()) return UsageError("song", "no song source given");
  if (out_path.empty()) return UsageError("song", "no output file given (-o OUT.AMD)");

  std::ifstream in(source_path, std::ios::binary);
  if (!in) return Fail(source_path + ": cannot open");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Fail(source_path + ": read error");

  std::vector<uint8_t> module;
  song::SongError song_error;
  if (!song::CompileSong(text.str(), &module, &song_error)) {
    return Fail(song::FormatSongError(source_path, song_error));
  }
  std::string error;
  if (!WriteHostFile(out_path, module, &error)) return Fail(error);
  return kExitOk;
}

}  // namespace tool
