// Shared by the fuzz targets: a machine that opens only files held in memory, loud
// failures, and the check that a run the program ended ended with an allowed run-time
// error and its message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#include "pc/machine/machine.h"

namespace fuzz {

// Ends the run with an abort, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// A machine without a host folder (its DOS directory does not exist): DosOpen finds only
// the files added with AddMemoryFile.
inline machine::MachineConfig MemoryOnlyConfig() {
  machine::MachineConfig config;
  config.dos_directory = "/nonexistent/veltrix-fuzz";
  return config;
}

// One machine, bound to the fuzzing thread, for many runs: building a machine costs more
// than most runs (it sets up every device and clears video memory). A run that ends the
// program, or leaves a heap block behind, is followed by a new machine.
class SharedMachine {
 public:
  machine::Machine& Get() {
    if (!machine_ || discarded_ || machine_->Probe().HeapInUse() != 0) {
      binding_.reset();
      machine_.reset();
      machine_.emplace(MemoryOnlyConfig());
      binding_.emplace(*machine_);
      discarded_ = false;
    }
    return *machine_;
  }
  // The run ended the program: open files and blocks may be left.
  void Discard() { discarded_ = true; }

 private:
  std::optional<machine::Machine> machine_;
  std::optional<machine::Machine::Binding> binding_;
  bool discarded_ = false;
};

// The program ended through `exit`: it must be a run-time error with one of `codes`, and
// the machine must have the line "Runtime error N: ..." for it.
inline void CheckRunError(const machine::Machine& m, const machine::ProgramExit& exit,
                          std::initializer_list<int> codes) {
  bool allowed = false;
  for (int code : codes) allowed = allowed || exit.exit_code == code;
  const std::string prefix = "Runtime error " + std::to_string(exit.exit_code) + ": ";
  if (!allowed || m.LastRunError().compare(0, prefix.size(), prefix) != 0 ||
      m.LastRunError().size() == prefix.size()) {
    Fail("unexpected end: exit code " + std::to_string(exit.exit_code) + ", \"" + m.LastRunError() +
         "\"");
  }
}

}  // namespace fuzz
