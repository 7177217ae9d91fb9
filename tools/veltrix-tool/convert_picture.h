// The --convert step of pack, build and render: an ANSI picture drawn for standard ANSI
// viewers, rewritten into the dialect of the viewer's interpreter (SAUCE left out).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_convert/ansi_convert.h"

namespace tool {

// Prints each loss the conversion reports as "veltrix-tool COMMAND: warning: FILE: what".
inline std::vector<uint8_t> ConvertPicture(const char* command, const std::string& path,
                                           std::span<const uint8_t> picture) {
  const ansi_convert::ConvertResult result = ansi_convert::ConvertAnsi(
      std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()));
  for (const std::string& warning : result.warnings) {
    std::fprintf(stderr, "veltrix-tool %s: warning: %s: %s\n", command, path.c_str(),
                 warning.c_str());
  }
  return {result.output.begin(), result.output.end()};
}

}  // namespace tool
