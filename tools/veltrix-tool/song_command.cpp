// veltrix-tool song SOURCE -o OUT.AMD: compiles a song source into a music module.

#include <string>
#include <vector>

#include "commands.h"
#include "formats/song/song_compiler.h"
#include "formats/tool_files/tool_files.h"
#include "options.h"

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

}  // namespace

int RunSong(const std::vector<std::string>& args) {
  std::string source_path, out_path;
  // A returned value is the exit code of a run that the words alone have settled; without one,
  // both paths are set for the steps below.
  if (const auto done = ReadFileToFileWords({"song", kUsage, "song source", "OUT.AMD"}, args,
                                            &source_path, &out_path)) {
    return *done;
  }

  std::vector<uint8_t> source;
  std::string error;
  if (!ReadHostFile(source_path, &source, &error)) return Failure("song", error);
  return WorkOnFile("song", source_path, [&]() -> int {
    std::vector<uint8_t> module;
    song::SongError song_error;
    // The string is built from the whole byte range, so a zero byte in the source reaches the
    // compiler instead of cutting the text short. The module is compiled into memory first: a
    // source error returns from here before WriteHostFile runs, which keeps kUsage's promise that
    // an error leaves no output file.
    if (!song::CompileSong(std::string(source.begin(), source.end()), &module, &song_error)) {
      return Failure("song", song::FormatSongError(source_path, song_error));
    }
    if (!WriteHostFile(out_path, module, &error)) return Failure("song", error);
    return kExitOk;
  });
}

}  // namespace tool
