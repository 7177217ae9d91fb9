// veltrix: the art-pack viewer on the emulated PC.
#include <iostream>

#include "base/globals.h"
#include "host/host_files/host_files.h"
#include "host/launcher/launcher.h"
#include "main/open_pack.h"
#include "shell/main_sequence.h"

namespace {

// A release's warnings, the first few of them: a large one can have thousands.
void PrintWarnings(const std::vector<std::string>& warnings) {
  constexpr size_t kShown = 10;
  for (size_t i = 0; i < warnings.size() && i < kShown; ++i) {
    host_files::Warn("veltrix", warnings[i]);
  }
  if (warnings.size() > kShown) {
    host_files::Warn("veltrix", "... and " + std::to_string(warnings.size() - kShown) + " more");
  }
}

// The exit code once standard output is checked: text that did not arrive (a full disk,
// a closed pipe) is a failure.
int CheckedExit(int exit_code) {
  std::string error;
  if (host_files::FlushStandardOutput(&error)) return exit_code;
  host_files::Say("veltrix", error);
  return exit_code == 0 ? run::kUsageExitCode : exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  host_files::OpenStandardStreams();
  // Headless runs; the window and terminal put their own handlers in place of these.
  host_files::RemoveTemporaryFilesOnSignals();
  run::Options options;
  std::string error;
  if (!launcher::ParseOptions({argv + 1, argv + argc}, &options, &error)) {
    host_files::Say("veltrix", error + "\nTry 'veltrix --help'.");
    return run::kUsageExitCode;
  }
  if (options.help) {
    std::cout << launcher::UsageText();
    return CheckedExit(0);
  }
  if (options.version) {
    std::cout << "veltrix " VELTRIX_VERSION "\n";
    return CheckedExit(0);
  }
  open_pack::OpenedPack pack;
  if (!open_pack::OpenPack(options.pack, open_pack::DemoPack(), &pack, &error)) {
    PrintWarnings(pack.warnings);
    host_files::Say("veltrix", error);
    return run::kUsageExitCode;
  }
  PrintWarnings(pack.warnings);
  if (!pack.message.empty()) host_files::Say("veltrix", pack.message);
  if (pack.mapped) options.machine.mapped_files.push_back(pack.file);
  // What the command line says of moving pictures is the program's to start with.
  const auto program = [&options] {
    ModemRate = options.baud;
    AutoscrollRate = options.autoscroll;
    MainSequence();
  };
  return CheckedExit(launcher::Launch(options, program));
}
