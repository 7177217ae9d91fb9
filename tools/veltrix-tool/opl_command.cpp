// veltrix-tool opl LOG -o OUT.wav: renders a register log with the synthesizer.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "commands.h"
#include "wav_output.h"
#include "platform/opl2/chip.h"
#include "platform/opl2/register_log.h"
#include "platform/opl2/wav_writer.h"

namespace tool {
namespace {

constexpr const char* kUsage =
    "Usage: veltrix-tool opl LOG -o OUT.wav [--raw]\n"
    "\n"
    "Renders an OPL2 register log (lines 'w RR VV', 's N', '#' comments; it starts from a\n"
    "reset chip) to a mono 16-bit WAV file at the chip's rate (3579545 / 72 Hz, written\n"
    "as 49716 Hz in the header).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the WAV file to write (required)\n"
    "      --raw           the chip's clipped 16-bit sum, without the DAC's truncation\n"
    "  -h, --help          show this help\n";

int Fail(const std::string& what) {
  std::fprintf(stderr, "veltrix-tool opl: %s\n", what.c_str());
  return kExitFailure;
}

}  // namespace

int RunOpl(const std::vector<std::string>& args) {
  std::string log_path, out_path;
  bool raw = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "-o" || arg == "--output") {
      if (i + 1 == args.size()) return UsageError("opl", "option '" + arg + "' needs a file name");
      out_path = args[++i];
    } else if (arg.rfind("--output=", 0) == 0) {
      out_path = arg.substr(9);
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("opl", "unknown option '" + arg + "'");
    } else if (log_path.empty()) {
      log_path = arg;
    } else {
      return UsageError("opl", "more than one register log given");
    }
  }
  if (log_path.empty()) return UsageError("opl", "no register log given");
  if (out_path.empty()) return UsageError("opl", "no output file given (-o OUT.wav)");

  std::ifstream in(log_path, std::ios::binary);
  if (!in) return Fail(log_path + ": cannot open");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Fail(log_path + ": read error");

  opl2::RegisterLog log;
  std::string error;
  if (!opl2::ParseRegisterLog(text.str(), &log, &error)) return Fail(log_path + ": " + error);

  const bool written = RenderWavFile(
      out_path,
      [&](opl2::WavWriter& wav) {
        opl2::Chip chip;
        chip.SetDacQuantization(!raw);
        opl2::RenderRegisterLog(log, chip, wav);
      },
      &error);
  return written ? kExitOk : Fail(error);
}

}  // namespace tool
