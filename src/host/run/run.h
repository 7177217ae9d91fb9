// What every front-end shares: the options of the `veltrix` command line, the entry a
// front-end has in the launcher's table, and the set-up of a run that is the same whatever
// runs it (the machine's configuration, the --trace-opl, --trace-ports and --wav recorders,
// the warning about ports no device claims).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "pc/machine/machine.h"
#include "pc/machine/opl_trace.h"
#include "pc/machine/port_trace.h"
#include "pc/machine/wav_recorder.h"

namespace run {

inline constexpr int kUsageExitCode = 2;
// The exit code of a run that signal `signal_number` ended, as a shell reports it (130 for
// Ctrl+C). Safe in a signal handler.
constexpr int SignalExitCode(int signal_number) { return 128 + signal_number; }

struct Options {
  std::string pack;     // the PACK argument; empty: ./ansi.dat, else the demo pack
  std::string display;  // empty: chosen from the environment
  machine::MachineConfig machine;
  std::string trace_opl_path;
  std::string trace_ports_path;
  std::string wav_path;
  std::string font_path;
  std::string colors;     // terminal: "16", "256" or "24bit"; empty: from the environment
  std::string keys_path;  // "-" for standard input
  std::optional<int64_t> until_ms;
  bool aspect_correction = true;  // window: the picture at 4:3; --no-aspect: square pixels
  std::string scale;              // window: "sharp", "integer" or "smooth"; empty: sharp
  uint32_t baud = 0;              // pictures arrive at this many bits a second; 0: at once
  uint16_t autoscroll = 0;        // pictures scroll by themselves, rows a second; 0: not
  bool help = false;
  bool version = false;
};

using Program = std::function<void()>;

// Whether standard error is the file `fd` is (standard output by default: one terminal, one
// log): a run-time error that the console text written there already shows is then not
// written again.
bool StandardErrorIsFile(int fd = 1);

// A front-end of the `veltrix` command.
struct FrontEnd {
  std::string_view name;  // the value of --display
  // Whether it can run here (a display, a terminal) for these options; without --display
  // the launcher takes the first entry of its table that can. When it cannot, *why says
  // why, or is left empty when there is nothing worth telling.
  bool (*available)(const Options& options, std::string* error);
  // Runs `program`; returns the process's exit code.
  int (*run)(const Options& options, const Program& program);
};

// The part of a run that every front-end sets up and finishes the same way. Made before the
// machine, which it configures; it must outlive the machine's run.
class RunSetup {
 public:
  RunSetup(const Options& options, machine::TimeMode time_mode);

  // The machine's configuration: the options' machine in this front-end's time mode.
  const machine::MachineConfig& Config() const { return config_; }
  // Creates the files --trace-opl, --trace-ports and --wav name; false with "veltrix: ..."
  // on `error`.
  bool OpenRecorders(std::ostream& error);
  // The recorders hear every register write (and port access) of `m` from now on.
  void Attach(machine::Machine& m);
  // The --wav recorder, nullptr when there is none (real-time front-ends render it now and
  // then so that a long silence is not rendered at once).
  machine::WavRecorder* Wav() { return wav_.IsOpen() ? &wav_ : nullptr; }
  // Completes the files at m's time and detaches them. A file that could not be completed
  // is reported on `error` and makes a run that ended with 0 end with kUsageExitCode. Port
  // accesses no device answered are reported once, as a warning.
  int Finish(machine::Machine& m, int exit_code, std::ostream& error);

 private:
  const Options& options_;
  machine::MachineConfig config_;
  machine::OplTraceWriter trace_;
  machine::PortTraceWriter port_trace_;
  machine::WavRecorder wav_;
};

}  // namespace run
