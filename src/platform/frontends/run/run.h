// What every front-end is given for a run: the options of the `veltrix` command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine/machine.h"

namespace run {

inline constexpr int kUsageExitCode = 2;

struct Options {
  std::string display;  // empty: chosen from the environment
  machine::MachineConfig machine;
  std::string trace_opl_path;
  std::string wav_path;
  std::string font_path;
  std::string colors;     // terminal: "16", "256" or "24bit"; empty: from the environment
  std::string keys_path;  // "-" for standard input
  std::optional<int64_t> until_ms;
  bool aspect_correction = true;  // window: the picture at 4:3; --no-aspect: square pixels
  bool help = false;
};

}  // namespace run
