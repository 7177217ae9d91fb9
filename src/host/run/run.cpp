#include "host/run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>

namespace run {

bool StandardErrorIsFile(int fd) {
  struct stat file {
  }, standard_error{};
  return ::fstat(fd, &file) == 0 && ::fstat(STDERR_FILENO, &standard_error) == 0 &&
         file.st_dev == standard_error.st_dev && file.st_ino == standard_error.st_ino;
}

RunSetup::RunSetup(const Options& options, machine::TimeMode time_mode)
    : options_(options), config_(options.machine) {
  config_.time_mode = time_mode;
}

bool RunSetup::OpenRecorders(std::ostream& error) {
  std::string what;
  if ((!options_.trace_opl_path.empty() && !trace_.Open(options_.trace_opl_path, &what)) ||
      (!options_.trace_ports_path.empty() && !port_trace_.Open(options_.trace_ports_path, &what)) ||
      (!options_.wav_path.empty() && !wav_.Open(options_.wav_path, &what))) {
    error << "veltrix: " << what << "\n";
    return false;
  }
  return true;
}

void RunSetup::Attach(machine::Machine& m) {
  if (!options_.trace_opl_path.empty()) m.AddOplSink(&trace_);
  if (wav_.IsOpen()) m.AddOplSink(&wav_);
  if (!options_.trace_ports_path.empty()) m.AddPortSink(&port_trace_);
}

int RunSetup::Finish(machine::Machine& m, int exit_code, std::ostream& error) {
  m.RemoveOplSink(&trace_);
  m.RemoveOplSink(&wav_);
  m.RemovePortSink(&port_trace_);
  const machine::UnclaimedPorts& unclaimed = m.UnclaimedPortAccesses();
  if (unclaimed.count > 0) {
    char port[8];
    std::snprintf(port, sizeof port, "0x%03X", unclaimed.first.port);
    error << "veltrix: warning: " << unclaimed.count
          << " port access(es) that no device answers, the first a "
          << (unclaimed.first.is_write ? "write to" : "read of") << " port " << port << "\n";
  }
  // A recording that could not be written completely is a failure of the run.
  std::string what;
  if (!trace_.Finish(m.NowNs(), &what)) {
    error << "veltrix: " << what << "\n";
    if (exit_code == 0) exit_code = kUsageExitCode;
  }
  if (!port_trace_.Finish(&what)) {
    error << "veltrix: " << what << "\n";
    if (exit_code == 0) exit_code = kUsageExitCode;
  }
  if (!wav_.Finish(m.NowNs(), &what)) {
    error << "veltrix: " << what << "\n";
    if (exit_code == 0) exit_code = kUsageExitCode;
  }
  return exit_code;
}

}  // namespace run
