// Runs the veltrix binary headless in a scratch folder, as a user would from a shell.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace testing_support {

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output (the console text)
  std::string err;  // standard error
};

// Line `row` (from 0) after the line `section` ("text", "attr", "palette") of a dump.
inline std::string DumpRow(const std::string& dump, const std::string& section, int row) {
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line) && line != section) {
  }
  for (int i = 0; i <= row; ++i) std::getline(lines, line);
  return line;
}

// Runs the shell command line `command` in `dir`, reading nothing, with its standard output
// and error in stdout.txt and stderr.txt there; `redirections` follow those, as the line's
// own (">&-").
inline RunResult RunInFolder(const std::filesystem::path& dir, const std::string& command,
                             const std::string& redirections = "") {
  const std::string line = "cd '" + dir.string() + "' && " + command +
                           " >stdout.txt 2>stderr.txt </dev/null " + redirections;
  const int status = std::system(line.c_str());
  RunResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(dir / "stdout.txt");
  result.err = ReadFile(dir / "stderr.txt");
  return result;
}

// Runs `veltrix --display=headless ARGS --keys=script` in `dir` with the given script.
inline RunResult RunVeltrix(const ScratchDir& dir, const std::string& args,
                            const std::string& script) {
  dir.Write("script.keys", script);
  return RunInFolder(dir.path(), "'" VELTRIX_BINARY_DIR "/veltrix' --display=headless " + args +
                                     " --keys=script.keys");
}

}  // namespace testing_support
