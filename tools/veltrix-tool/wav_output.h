// A WAV file rendered by a subcommand, written as host_files::OutputFile writes (a regular
// target replaced only once it is complete), so that a failed run never leaves a
// half-written file.
#pragma once

#include <functional>
#include <string>

#include "pc/opl2/wav_writer.h"

namespace tool {

// Opens the WAV at the chip's rate, lets `render` fill it, and completes it. On failure
// sets *error to "PATH: what is wrong".
bool RenderWavFile(const std::string& path, const std::function<void(opl2::WavWriter&)>& render,
                   std::string* error);

}  // namespace tool
