// The `veltrix` command line: options every front-end takes, and the table of front-ends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace launcher {

inline constexpr int kUsageExitCode = 2;

struct Options {
  std::string display;  // empty: chosen from the environment
  machine::MachineConfig machine;
  std::string trace_opl_path;
  std::string wav_path;
  std::string font_path;
  std::string colors;  // terminal: "16", "256" or "24bit"; empty: from the environment
  std::string keys_path;  // "-" for standard input
  std::optional<int64_t> until_ms;
  bool aspect_correction = true;  // window: the picture at 4:3; --no-aspect: square pixels
  bool help = false;
};

// Parses the arguments (without the program name); false with a message on a bad option.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* err);

std::string UsageText();

// Runs `program` as the options say; returns the process's exit code.
int Launch(const Options& options, const std::function<void()>& program);

}  // namespace launcher
