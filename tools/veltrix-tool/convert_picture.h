// The --convert step of pack, build and render (picture_convert/), its losses printed as
// "veltrix-tool COMMAND: warning: FILE: what".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "commands.h"
#include "formats/picture_convert/picture_convert.h"

namespace tool {

using picture_convert::ConvertedPicture;
using picture_convert::PictureKind;
using picture_convert::PictureKindOf;

inline ConvertedPicture ConvertPicture(const char* command, const std::string& path,
                                       std::span<const uint8_t> picture, PictureKind kind,
                                       bool keep_ansi = false) {
  ConvertedPicture converted = picture_convert::ConvertPicture(picture, kind, keep_ansi);
  for (const std::string& warning : converted.warnings) {
    Warning(command, std::string(path).append(": ").append(warning));
  }
  return converted;
}

}  // namespace tool
