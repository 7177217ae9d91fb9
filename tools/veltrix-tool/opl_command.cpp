// veltrix-tool opl LOG -o OUT.wav: renders a register log with the synthesizer.

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "options.h"
#include "platform/opl2/chip.h"
#include "platform/opl2/output_stage.h"
#include "platform/opl2/register_log.h"
#include "platform/opl2/wav_writer.h"
#include "tool_files/tool_files.h"
#include "wav_output.h"

namespace tool {
namespace {

// Shown by ReadFileToFileWords for -h and --help; the option --raw in it is handled by the own
// callback in RunOpl.
constexpr const char* kUsage =
    "Usage: veltrix-tool opl LOG -o OUT.wav [--raw]\n"
    "\n"
    "Renders an OPL2 register log (lines 'w RR VV', 's N', '#' comments; it starts from a\n"
    "reset chip) to a mono 16-bit WAV file at the chip's rate (3579545 / 72 Hz, written\n"
    "as 49716 Hz in the header).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the WAV file to write (required)\n"
    "      --raw           the chip's own output: its clipped 16-bit sum, without the DAC's\n"
    "                      truncation and the card's output stage (a DC-blocking high-pass)\n"
    "  -h, --help          show this help\n";

}  // namespace

int RunOpl(const std::vector<std::string>& args) {
  std::string log_path, out_path;
  bool raw = false;
  // Sees each word before the shared options do. The flag has no value, so i stays where it is and
  // the loop in ReadFileToFileWords moves on to the next word.
  const auto own = [&raw](const std::vector<std::string>& words, size_t& i) {
    if (words[i] != "--raw") return OwnOption::kNotMine;
    raw = true;
    return OwnOption::kTaken;
  };
  if (const auto done = ReadFileToFileWords({"opl", kUsage, "register log", "OUT.wav"}, args,
                                            &log_path, &out_path, own)) {
    return *done;
  }

  std::vector<uint8_t> bytes;
  std::string error;
  // The read error is passed on as it is, while the parser's error below gets the log's path put
  // in front.
  if (!ReadHostFile(log_path, &bytes, &error)) return Failure("opl", error);
  opl2::RegisterLog log;
  if (!opl2::ParseRegisterLog(std::string(bytes.begin(), bytes.end()), &log, &error)) {
    return Failure("opl", log_path + ": " + error);
  }
  // Refused before rendering: hours of samples would only fail at the end.
  if (static_cast<uint64_t>(log.TotalSamples()) > opl2::kMaxWavSamples) {
    return Failure("opl", out_path + ": " + log_path + " lasts " +
                              std::to_string(log.TotalSamples()) +
                              " samples, more than a WAV file holds (" +
                              std::to_string(opl2::kMaxWavSamples) + ")");
  }

  // RenderWavFile supplies the writer and the callback just feeds samples into it. A false result
  // means that error holds the reason.
  const bool written = RenderWavFile(
      out_path,
      [&](opl2::WavWriter& wav) {
        opl2::Chip chip;
        // One of two places where raw matters: it turns off the DAC's truncation here, and the
        // choice of sink below leaves out the output stage. Both have to change together to give
        // what --raw promises.
        chip.SetDacQuantization(!raw);
        // The card passes its filtered samples on to wav. It is built in raw mode as well, but
        // then receives nothing, because the renderer writes to wav directly.
        opl2::CardOutput card(wav);
        // The cast gives both arms of the conditional the common type SampleSink&; WavWriter and
        // CardOutput are different classes and would not combine without it.
        opl2::RenderRegisterLog(log, chip, raw ? static_cast<opl2::SampleSink&>(wav) : card);
      },
      &error);
  return written ? kExitOk : Failure("opl", error);
}

}  // namespace tool
