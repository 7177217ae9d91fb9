// A WAV file rendered by a subcommand, written beside its target and renamed over it at the
// end, so that a failed run never leaves a half-written file.
#pragma once

#include <functional>
#include <string>

#include "platform/opl2/wav_writer.h"

namespace tool {

// Opens a temporary WAV at the chip's rate, lets `render` fill it, and renames it to
// `path`. On failure removes the temporary file and sets *err.
bool RenderWavFile(const std::string& path, const std::function<void(opl2::WavWriter&)>& render,
                   std::string* err);

}  // namespace tool
