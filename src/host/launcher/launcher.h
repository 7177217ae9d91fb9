// The `veltrix` command line and the table of front-ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/run/run.h"

namespace launcher {

// Parses the arguments (without the program name); false with a message on a bad option.
bool ParseOptions(const std::vector<std::string>& args, run::Options* options, std::string* error);

std::string UsageText();

// Runs `program` as the options say; returns the process's exit code.
int Launch(const run::Options& options, const std::function<void()>& program);

}  // namespace launcher
