// Shared by the fault tests: the small art pack of the whole-program tests held in memory
// as ansi.dat (nothing is written to disk), a bound machine whose DOS folder does not
// exist, the program's globals reset around each test, and a catcher for the run-time
// errors the faults end the program with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/data_archive.h"
#include "base/globals.h"
#include "formats/archive_writer/archive_writer.h"
#include "keyboard/keyboard.h"
#include "menu/menu_list.h"
#include "music/music.h"
#include "pc/machine/machine.h"
#include "program/test_pack.h"
#include "screen/screen_buffer.h"

namespace faults_test {

inline std::vector<uint8_t> PackBytes() {
  std::vector<archive_writer::SourceEntry> sources;
  for (const auto& [name, data] : testing_support::DefaultPackEntries()) {
    sources.push_back({name, data});
  }
  return archive_writer::BuildArchive(sources);
}

// Where an entry of the pack lies: "offset N, size M", as the archive's messages say it.
inline std::string Placement(const std::string& name) {
  int64_t offset = 0;
  for (const auto& [entry, data] : testing_support::DefaultPackEntries()) {
    if (entry == name) {
      return "offset " + std::to_string(offset) + ", size " + std::to_string(data.size());
    }
    offset += static_cast<int64_t>(data.size());
  }
  ADD_FAILURE() << name << " is not in the pack";
  return "";
}

inline uint32_t EntrySize(const std::string& name) {
  return static_cast<uint32_t>(testing_support::DefaultPackEntries().at(name).size());
}

inline machine::MachineConfig MemoryOnly() {
  machine::MachineConfig config;
  config.dos_directory = "/nonexistent/veltrix-faults";
  return config;
}

struct RunError {
  int code = 0;
  std::string text;  // "Runtime error N: ..."
};

// A machine holding the pack, bound for the test.
class FaultTest : public ::testing::Test {
 protected:
  FaultTest() {
    ::ResetProgramGlobals();
    m_.AddMemoryFile("ansi.dat", PackBytes());
  }
  ~FaultTest() override { ::ResetProgramGlobals(); }

  // Runs `action`, which must end the program; returns its exit code and error text.
  RunError RunErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const machine::ProgramExit& exit) {
      return {exit.exit_code, m_.LastRunError()};
    }
    ADD_FAILURE() << "the program did not end";
    return {};
  }

  machine::Machine m_{MemoryOnly()};
  machine::Machine::Binding bind_{m_};
};

// The faults a test injects: a DOS read that fails with a DOS error or comes back short,
// or an allocation that fails, at the nth call from now.
struct Fault {
  enum Kind { kReadError, kShortRead, kNoMemory };
  Kind kind;
  int nth;
  uint16_t short_count = 0;

  void InjectInto(machine::Machine& m) const {
    switch (kind) {
      case kReadError:
        m.Probe().FailDosReadAt(nth, platform::kDosReadFault);
        break;
      case kShortRead:
        m.Probe().FailDosReadAt(nth, 0, short_count);
        break;
      case kNoMemory:
        m.Probe().FailAllocationAt(nth);
        break;
    }
  }
};

}  // namespace faults_test
