// What every front-end shares: the options of the `veltrix` command line, typed once by the
// launcher, and the entry a front-end has in the launcher's table. The run itself is
// run::Runtime (runtime.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/colours.h"
#include "host/window/view.h"
#include "pc/machine/machine.h"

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
  std::optional<terminal::ColourDepth> colors;  // terminal; empty: from the environment
  std::string keys_path;                        // "-" for standard input
  std::optional<int64_t> until_ms;
  bool aspect_correction = true;  // window: the picture at 4:3; --no-aspect: square pixels
  window::Scaling scale = window::Scaling::kSharp;
  uint32_t baud = 0;        // pictures arrive at this many bits a second; 0: at once
  uint16_t autoscroll = 0;  // pictures scroll by themselves, rows a second; 0: not
  bool help = false;
  bool version = false;
};

using Program = std::function<void()>;

// The BIOS's 8-line ROM font for the machine (MachineConfig::rom_font_8): the PC's 8 x 8
// glyphs from the console fonts, as `render` draws "IBM VGA50"; nullptr when they cannot be
// read (the machine then shows 8-line cells in its front-ends' font). `folder`: where the
// console fonts are unpacked instead (sauce::LoadFontForName), as in the web page.
std::shared_ptr<const std::vector<uint8_t>> LoadRomFont8(const std::string& folder = "");

// The value a name of `table` (pairs of a name and its value, as the front-ends export
// them for their options) stands for; false for a name it does not have.
template <typename Table, typename Value>
bool ParseName(const Table& table, std::string_view name, Value* value) {
  for (const auto& [known, known_value] : table) {
    if (name == known) {
      *value = known_value;
      return true;
    }
  }
  return false;
}

// The names of `table` as a message lists them: "sharp, integer or smooth".
template <typename Table>
std::string NameChoices(const Table& table) {
  std::string text;
  size_t i = 0;
  for (const auto& entry : table) {
    if (i > 0) text += i + 1 == std::size(table) ? " or " : ", ";
    text += entry.first;
    ++i;
  }
  return text;
}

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

}  // namespace run
