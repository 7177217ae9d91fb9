// The headless front-end: the program in virtual time, keys from a script, frames saved
// as PNG shots and text dumps, console text copied to standard output as UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "host/headless/key_script.h"
#include "host/run/run.h"

namespace headless {

// A run still going this long after the script's last event ends as if --until had said so.
inline constexpr int64_t kDefaultTailMs = 60000;
inline constexpr int kUntilExitCode = 124;

// Checks that every file the script writes can be created; false with a message.
bool CheckCaptureFiles(const KeyScript& script, std::string* error);

// The launcher's entry (--display=headless). Without --display it runs only when given its
// own options, a key script or --until: a run with neither would show nothing to anyone.
bool Available(const run::Options& options, std::string* error);
int RunHeadlessFrontEnd(const run::Options& options, const run::Program& program);

}  // namespace headless
