// Faults in whole runs of the program. In-process: the main sequence on a machine with
// the pack in memory and the keys of a short session queued, with a fault at every DOS
// read and every allocation the session makes in turn; each run ends with its run-time
// error and exit code, and nothing of the host stays open once the machine is gone.
// Through the headless binary: damaged packs on disk end the process with the right exit
// code and the error line on standard error.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fault_rig.h"
#include "formats/archive_writer/archive_writer.h"
#include "pc/machine/machine.h"
#include "program/run_veltrix.h"
#include "program/test_pack.h"
#include "shell/main_sequence.h"

namespace {

using faults_test::Fault;

// Scan codes (set 1) of the session's keys.
constexpr uint8_t kT = 0x14;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kEsc = 0x01;
constexpr uint8_t kDown = 0x50;  // behind the 0xE0 prefix
constexpr uint8_t kBreak = 0x80;
constexpr uint8_t kExtended = 0xE0;
constexpr int64_t kNsPerMs = 1000000;

void Tap(machine::Machine& m, int64_t at_ms, uint8_t scan, bool extended = false) {
  for (int64_t t : {at_ms, at_ms + 60}) {
    if (extended) m.QueueScanCode(t * kNsPerMs, kExtended);
    m.QueueScanCode(t * kNsPerMs, t == at_ms ? scan : static_cast<uint8_t>(scan | kBreak));
  }
}

// Music on; the picture (first entry) opened and closed; the text picture (second)
// opened and closed; the song (fourth) started; Esc in the menu ends the program.
void QueueSession(machine::Machine& m) {
  Tap(m, 100, kT);
  Tap(m, 6000, kEnter);
  Tap(m, 7500, kEsc);
  Tap(m, 9000, kDown, true);
  Tap(m, 9300, kEnter);
  Tap(m, 10800, kEsc);
  Tap(m, 12000, kDown, true);
  Tap(m, 12300, kDown, true);
  Tap(m, 12600, kEnter);
  Tap(m, 13500, kEsc);
}

struct Outcome {
  int exit_code;
  std::string error;  // the machine's last run-time error
};

// One session on a fresh machine, with `fault` injected (if any) before it starts.
Outcome RunSession(const Fault* fault, const machine::MachineConfig& config) {
  ResetProgramGlobals();
  machine::Machine m(config);
  if (config.dos_directory == faults_test::MemoryOnly().dos_directory) {
    m.AddMemoryFile("ansi.dat", faults_test::PackBytes());
  }
  QueueSession(m);
  if (fault != nullptr) fault->InjectInto(m);
  const int code = m.Run(MainSequence);
  Outcome outcome{code, m.LastRunError()};
  ResetProgramGlobals();
  return outcome;
}

TEST(ProgramFaults, TheSessionRunsCleanWithoutFaults) {
  const Outcome outcome = RunSession(nullptr, faults_test::MemoryOnly());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.error, "");
}

// The session's DOS reads, in order: Open's four; for each entry loaded, its record read
// again and its bytes; Open's four again after the list; before the ANSI and the text
// picture, the start of its bytes, where an XBin would have its signature.
std::vector<std::string> SessionReadErrors() {
  const std::string cut =
      "ansi.dat: the directory claims 10 entries, but the file ends inside record 1";
  const std::vector<std::string> directory = {"ansi.dat: the file ends inside the header",
                                              "ansi.dat: the file ends inside the entry count", cut,
                                              cut};
  std::vector<std::string> errors = directory;
  for (const std::string entry : {"ZOVUZO.AMD", "VELTRIX.ANS", "KVO!PANEL.ANS", "MAIN.AL",
                                  "PIC.ANS", "PIC.ANS", "NOTE.ASC", "NOTE.ASC", "SONG.AMD"}) {
    errors.push_back("ansi.dat: the file ends inside the record of \"" + entry + "\"");
    errors.push_back("ansi.dat: entry \"" + entry + "\" (" + faults_test::Placement(entry) +
                     ") reaches past the end of the file");
    if (entry == "MAIN.AL") errors.insert(errors.end(), directory.begin(), directory.end());
  }
  return errors;
}

TEST(ProgramFaults, EveryReadOfTheSessionThatFailsEndsTheProgram) {
  const std::vector<std::string> short_errors = SessionReadErrors();
  for (int nth = 1; nth <= static_cast<int>(short_errors.size()); ++nth) {
    SCOPED_TRACE("read " + std::to_string(nth));
    const Fault error{Fault::kReadError, nth};
    const Outcome failed = RunSession(&error, faults_test::MemoryOnly());
    EXPECT_EQ(failed.exit_code, 30);
    EXPECT_EQ(failed.error, "Runtime error 30: ansi.dat: read error");
    const Fault cut{Fault::kShortRead, nth, 0};
    const Outcome short_read = RunSession(&cut, faults_test::MemoryOnly());
    EXPECT_EQ(short_read.exit_code, 100);
    EXPECT_EQ(short_read.error, "Runtime error 100: " + short_errors[nth - 1]);
  }
  const Fault beyond{Fault::kReadError, static_cast<int>(short_errors.size()) + 1};
  EXPECT_EQ(RunSession(&beyond, faults_test::MemoryOnly()).exit_code, 0)
      << "the session makes no further read";
}

TEST(ProgramFaults, EveryAllocationOfTheSessionThatFailsEndsTheProgram) {
  const std::string prefix = "Runtime error 203: heap overflow: no room for a block of ";
  int nth = 1;
  for (;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    ASSERT_LT(nth, 100) << "the session cannot make that many allocations";
    const Fault fault{Fault::kNoMemory, nth};
    const Outcome outcome = RunSession(&fault, faults_test::MemoryOnly());
    if (outcome.exit_code == 0) break;
    EXPECT_EQ(outcome.exit_code, 203);
    EXPECT_EQ(outcome.error.rfind(prefix, 0), 0u) << outcome.error;
  }
  // The screen (object and page), the archive (object, directory, names), the menu, a
  // module and its work area twice, the three intro entries, the list's two blocks and the
  // two pictures.
  EXPECT_GE(nth - 1, 16);
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// On a pack on disk: the archive stays open while the program runs, the program closes it
// on its way out, and a run that ends with a fault leaves it to the machine, which closes
// it when it goes.
TEST(ProgramFaults, TheHostFileIsClosedWhateverTheEnd) {
  testing_support::ScratchDir dir;
  testing_support::WritePack(dir, testing_support::DefaultPackEntries());
  machine::MachineConfig on_disk;
  on_disk.dos_directory = dir.path().string();
  const int before = OpenDescriptors();
  {
    ResetProgramGlobals();
    machine::Machine m(on_disk);
    QueueSession(m);
    EXPECT_EQ(m.Run(MainSequence), 0);
    EXPECT_EQ(OpenDescriptors(), before) << "the outro closed the archive";
  }
  {
    ResetProgramGlobals();
    machine::Machine m(on_disk);
    QueueSession(m);
    m.Probe().FailDosReadAt(9, platform::kDosReadFault);  // PIC.ANS, while the browser runs
    EXPECT_EQ(m.Run(MainSequence), 30);
    EXPECT_EQ(OpenDescriptors(), before + 1) << "the program ended with the archive open";
  }
  EXPECT_EQ(OpenDescriptors(), before) << "the machine closed it";
  ResetProgramGlobals();
}

// The pack's bytes with `edit` applied.
std::string DamagedPack(
    const std::function<void(std::vector<uint8_t>&)>& edit,
    std::map<std::string, std::string> entries = testing_support::DefaultPackEntries()) {
  std::vector<archive_writer::SourceEntry> sources;
  for (const auto& [name, data] : entries) sources.push_back({name, data});
  std::vector<uint8_t> bytes = archive_writer::BuildArchive(sources);
  edit(bytes);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ProgramFaults, DamagedPacksEndTheBinaryWithTheirErrors) {
  auto big = testing_support::DefaultPackEntries();
  big["VELTRIX.ANS"] = std::string(700000, 'x');
  struct Case {
    const char* what;
    std::string pack;
    int exit_code;
    std::string error;
  } cases[] = {
      {"cut inside the directory", DamagedPack([](auto& b) { b.resize(40); }), 100,
       "Runtime error 100: ansi.dat: the directory claims 10 entries, but the file ends "
       "inside record 2"},
      {"the last entry cut short", DamagedPack([](auto& b) { b.pop_back(); }), 100,
       "Runtime error 100: ansi.dat: entry \"ZOVUZO.AMD\" (" +
           faults_test::Placement("ZOVUZO.AMD") + ") reaches past the end of the file"},
      {"a name of 300 bytes", DamagedPack([](auto& b) {
         b[10] = 0x2C;
         b[11] = 0x01;
       }),
       100,
       "Runtime error 100: ansi.dat: directory record 1 has name length 300 (0 to 255 "
       "allowed)"},
      {"an entry bigger than the heap", DamagedPack([](auto&) {}, big), 203,
       "Runtime error 203: heap overflow: no room for a block of 700000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ScratchDir dir;
    dir.Write("ansi.dat", c.pack);
    const auto result = testing_support::RunVeltrix(dir, "", "100 tap y\n");
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find(c.error + "\n"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find(c.error), std::string::npos) << "also on the console";
  }
}

}  // namespace
