// veltrix-tool opl LOG -o OUT.wav: renders a register log with the synthesizer.

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "formats/tool_files/tool_files.h"
#include "options.h"
#include "pc/opl2/card_renderer.h"
#include "pc/opl2/register_log.h"
#include "pc/opl2/wav_writer.h"
#include "wav_output.h"

namespace tool {
namespace {

constexpr const char* kUsage =
    "Usage: veltrix-tool opl LOG -o OUT.wav [--signal=sum|dac|card] [--write-spacing=CLOCKS]\n"
    "\n"
    "Renders an OPL2 register log (lines 'w RR VV', 's N', '#' comments; it starts from a\n"
    "reset chip, or from one that ran N samples since its reset when a header line says\n"
    "'# power-on N') to a mono 16-bit WAV file at the chip's rate (3579545 / 72 Hz,\n"
    "written as 49716 Hz in the header).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE       the WAV file to write (required)\n"
    "      --signal=WHICH      what is written: 'card' (the default), the sound card's\n"
    "                          output after its DC-blocking high-pass; 'dac', the chip's\n"
    "                          DAC (10 significant bits, what recordings of the chip hold);\n"
    "                          'sum', the chip's clipped 16-bit sum before the DAC\n"
    "      --raw               the same as --signal=sum\n"
    "      --write-spacing=CLOCKS\n"
    "                          the writes before each 's' line arrive this many master\n"
    "                          clocks apart on the chip's bus, the last as that sample\n"
    "                          starts (a real program spaces them: 104 is about 1.44\n"
    "                          samples); 0, the default, applies them all at once\n"
    "  -h, --help              show this help\n";

// kCard records the card's output. kDac and kSum both record the chip directly and differ only in
// whether its DAC quantization is on.
enum class Signal { kCard, kDac, kSum };

// Spacings beyond a sample's worth of clocks times the longest group are meaningless.
constexpr int kMaxWriteSpacing = 72 * 1000;

}  // namespace

// The log is loaded whole and then walked twice: once to check it and add up its length, once to
// render it. The output file is not touched until the first walk has passed.
int RunOpl(const std::vector<std::string>& args) {
  std::string log_path, out_path;
  Signal signal = Signal::kCard;
  opl2::LogRenderOptions render_options;
  // Called by ReadFileToFileWords for each word before it tries its own options. MatchOption moves
  // i onto a value given as a separate word, so the caller's loop then steps past it. --raw and
  // --signal set the same variable, and the last one given wins.
  const auto own = [&](const std::vector<std::string>& words, size_t& i) {
    if (words[i] == "--raw") {
      signal = Signal::kSum;
      return OwnOption::kTaken;
    }
    std::string value;
    if (const OptionMatch m = MatchOption(words, i, "--signal", "", &value);
        m != OptionMatch::kNo) {
      // A missing value leaves the string empty, which matches none of the three, so that case
      // also ends in the error below, where m picks the message.
      if (value == "card" || value == "dac" || value == "sum") {
        signal = value == "card" ? Signal::kCard : value == "dac" ? Signal::kDac : Signal::kSum;
        return OwnOption::kTaken;
      }
      UsageError("opl",
                 m == OptionMatch::kMissingValue
                     ? "option '--signal' needs sum, dac or card"
                     : "--signal '" + host_files::ShownWord(value) + "' is not sum, dac or card");
      // UsageError's return value can be dropped: the caller turns kRefused into the usage exit
      // code.
      return OwnOption::kRefused;
    }
    if (const OptionMatch m = MatchOption(words, i, "--write-spacing", "", &value);
        m != OptionMatch::kNo) {
      int clocks = -1;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), clocks);
      // The whole value must be a number in range. For "104x" from_chars reads 104 but stops at
      // the x, so end falls short of the value's end; an empty value or one too big for an int
      // sets ec. A missing value fails on m.
      if (m == OptionMatch::kValue && ec == std::errc() && end == value.data() + value.size() &&
          clocks >= 0 && clocks <= kMaxWriteSpacing) {
        render_options.write_spacing_clocks = clocks;
        return OwnOption::kTaken;
      }
      UsageError("opl", "--write-spacing '" + host_files::ShownWord(value) +
                            "' is not a number of clocks from 0 to " +
                            std::to_string(kMaxWriteSpacing));
      return OwnOption::kRefused;
    }
    // Leaves -o, the log's name and unknown options to ReadFileToFileWords.
    return OwnOption::kNotMine;
  };
  if (const auto done = ReadFileToFileWords({"opl", kUsage, "register log", "OUT.wav"}, args,
                                            &log_path, &out_path, own)) {
    return *done;
  }

  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(log_path, &bytes, &error)) return Failure("opl", error);
  // Reading and rendering run inside WorkOnFile, so running out of memory there is reported
  // against the log's path.
  return WorkOnFile("opl", log_path, [&]() -> int {
    // A view, not a copy: bytes must stay alive and unchanged through both walks.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Read through once, keeping nothing, so that a bad log or one too long for a WAV file is
    // refused before anything is rendered.
    opl2::RegisterLogReader reader(text);
    opl2::LogCommand command{};
    opl2::RegisterLogReader::Step step;
    int64_t total_samples = 0;
    // Ends at the first step that is not a command, either a bad line or the end of the log; the
    // check after the loop tells them apart. Only the sample counts are kept.
    while ((step = reader.Next(&command, &error)) == opl2::RegisterLogReader::Step::kCommand) {
      total_samples += command.samples;
    }
    if (step == opl2::RegisterLogReader::Step::kBadLine) {
      return Failure("opl", log_path + ": " + error);
    }
    // The cast lets the sum be compared with an unsigned limit; a negative sum would become a huge
    // number and be refused as well.
    if (static_cast<uint64_t>(total_samples) > opl2::kMaxWavSamples) {
      return Failure("opl", out_path + ": " + log_path + " lasts " + std::to_string(total_samples) +
                                " samples, more than a WAV file holds (" +
                                std::to_string(opl2::kMaxWavSamples) + ")");
    }

    const bool written = RenderWavFile(
        out_path,
        [&](opl2::WavWriter& wav) {
          // The card is built on the same writer that the chip feeds directly for kDac and kSum,
          // so only one of the two paths may carry the samples in a run.
          opl2::CardRenderer card(wav);
          // Quantization stays on for kCard as well as kDac, because the card's output is made
          // from what the DAC gives.
          card.ChipItself().SetDacQuantization(signal != Signal::kSum);
          // Read through above: no bad line stops it.
          opl2::RenderRegisterLogText(text, card.ChipItself(),
                                      signal == Signal::kCard ? card.Output() : wav, render_options,
                                      &error);
        },
        &error);
    return written ? kExitOk : Failure("opl", error);
  });
}

}  // namespace tool
