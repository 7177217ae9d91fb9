// Compiles the input as a song source. A source that compiles gives a module the player's
// check accepts (the module fuzzer plays such modules); one that does not names a line of
// the input (or 0, the song as a whole) and leaves the output as it was.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/song/song_compiler.h"
#include "fuzz_support.h"
#include "music/module_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const std::vector<uint8_t> untouched = {0xAB};
  std::vector<uint8_t> module = untouched;
  song::SongError error;
  if (!song::CompileSong(source, &module, &error)) {
    const long lines = static_cast<long>(std::count(source.begin(), source.end(), '\n')) + 1;
    fuzz::Check(error.line >= 0 && error.line <= lines, "the error's line is one of the source's");
    fuzz::Check(!error.message.empty(), "the error says what is wrong");
    fuzz::Check(module == untouched, "a failed compile leaves the module as it was");
    const std::string formatted = song::FormatSongError("song.txt", error);
    fuzz::Check(formatted.rfind("song.txt:", 0) == 0, "the formatted error names the file");
    return 0;
  }
  std::string why;
  if (!music::CheckModule(module.data(), module.size(), &why)) {
    fuzz::Fail("a compiled song fails the module check: " + why);
  }
  return 0;
}
