// A bound machine whose DOS directory is a fresh temporary folder, with helpers to put
// archive files there and to catch the program's run-time errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/archive_writer/archive_writer.h"
#include "pc/machine/machine.h"
#include "support/scratch_dir.h"

namespace archive_test {

inline machine::MachineConfig ConfigIn(const std::filesystem::path& folder) {
  machine::MachineConfig config;
  config.dos_directory = folder.string();
  return config;
}

class MachineWithFiles : public ::testing::Test {
 protected:
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder_.path() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  void WriteArchive(const std::vector<archive_writer::SourceEntry>& entries,
                    const std::string& name = "ansi.dat") {
    WriteFile(name, archive_writer::BuildArchive(entries));
  }

  // Runs `action`, which must end the program with run-time error `code`; returns the
  // error's text ("Runtime error N: ...").
  std::string RunErrorOf(const std::function<void()>& action, int code) {
    try {
      action();
    } catch (const machine::ProgramExit& exit) {
      EXPECT_EQ(exit.exit_code, code);
      return m_.LastRunError();
    }
    ADD_FAILURE() << "no run-time error";
    return "";
  }

  testing_support::ScratchDir folder_;
  machine::Machine m_{ConfigIn(folder_.path())};
  machine::Machine::Binding bind_{m_};
};

}  // namespace archive_test
