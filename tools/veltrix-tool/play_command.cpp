// veltrix-tool play MODULE -o OUT.wav [--seconds N]: plays a module with the program's
// player on a virtual PC and records the chip's output.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "formats/tool_files/tool_files.h"
#include "music/module_format.h"
#include "music/module_player.h"
#include "options.h"
#include "pc/machine/machine.h"
#include "pc/opl2/card_renderer.h"
#include "pc/opl2/stamped_renderer.h"
#include "pc/opl2/wav_writer.h"
#include "pc/platform.h"
#include "wav_output.h"

namespace tool {
namespace {

constexpr const char* kUsage =
    "Usage: veltrix-tool play MODULE -o OUT.wav [--seconds N]\n"
    "\n"
    "Plays an .AMD music module as the viewer does, on a virtual PC whose clock runs only\n"
    "as fast as the rendering, and records the sound card's output (the OPL2 chip through\n"
    "the card's DC-blocking output stage): the first N seconds of machine time as a mono\n"
    "16-bit WAV file at the chip's rate (3579545 / 72 Hz, written as 49716 Hz in the\n"
    "header). A module the player would refuse is an error.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the WAV file to write (required)\n"
    "      --seconds N     how much to record, above 0 and up to 3600 (default 30)\n"
    "  -h, --help          show this help\n";

constexpr double kDefaultSeconds = 30;
// The bound keeps the later arithmetic small: 3600 seconds are 3.6e12 ns, well within int64_t, and
// 3600000 ms, which fits the uint32_t that Record hands to Delay.
constexpr double kMaxSeconds = 3600;

// Hands the machine's stamped register writes to the card, up to the end of the
// recording: later writes (the player's stop) are not part of it.
class RecordingSink : public machine::OplSink {
 public:
  RecordingSink(opl2::CardRenderer& card, int64_t end_ns) : card_(card), end_ns_(end_ns) {}
  void OnOplWrite(const machine::OplWrite& write) override {
    // The end is exclusive: with end_ns 30000000000 a write stamped 29999999999 is passed on and
    // one stamped 30000000000 is dropped.
    if (write.time_ns < end_ns_) card_.Write(write.time_ns, write.reg, write.value);
  }

 private:
  // Held by reference, so the card has to outlive the sink; in Record both the sink and its
  // registration end before the caller's card does.
  opl2::CardRenderer& card_;
  int64_t end_ns_;
};

// Plays `module` from machine time 0 until end_ns into `card`.
void Record(const std::vector<uint8_t>& module, int64_t end_ns, opl2::CardRenderer& card) {
  machine::Machine pc;  // virtual time, with the card
  RecordingSink sink(card, end_ns);
  pc.AddOplSink(&sink);
  {
    // The block sets the order of the ending: the player goes before the binding, and both go
    // before the sink is unregistered and the card renders its tail.
    machine::Machine::Binding binding(pc);
    music::ModulePlayer player;
    music::PlayerWorkArea work{};
    player.Start(module.data(), module.size(), &work);
    while (pc.NowNs() < end_ns) {
      // Rounded up to whole milliseconds, so the delay is at least 1 while time is left: 1 ns
      // gives 1 ms, 1500001 ns give 2 ms. Rounding down would ask for a delay of 0 in the last
      // fraction of a millisecond, and the loop might not end.
      const int64_t left_ms = (end_ns - pc.NowNs() + 999999) / 1000000;
      platform::Delay(static_cast<uint32_t>(left_ms));
    }
    player.Stop();
  }
  pc.RemoveOplSink(&sink);
  // The last register write can lie long before the end; this renders what follows it, so that the
  // recording reaches end_ns.
  card.RenderUntil(end_ns);
}

// Takes whatever strtod reads as long as it uses up the whole text: "1e3" is 1000, while "5s"
// stops at the s and is refused. On refusal *seconds keeps its value.
bool ParseSeconds(const std::string& text, double* seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The finiteness test is needed beside the ranges because "nan" parses and both comparisons are
  // false for it.
  if (*end != '\0' || !std::isfinite(value) || value <= 0 || value > kMaxSeconds) return false;
  *seconds = value;
  return true;
}

}  // namespace

int RunPlay(const std::vector<std::string>& args) {
  std::string module_path, out_path;
  double seconds = kDefaultSeconds;
  const auto own = [&seconds](const std::vector<std::string>& words, size_t& i) {
    std::string value;
    switch (MatchOption(words, i, "--seconds", "", &value)) {
      case OptionMatch::kNo:
        return OwnOption::kNotMine;
      case OptionMatch::kMissingValue:
        UsageError("play", "option '--seconds' needs a number");
        return OwnOption::kRefused;
      case OptionMatch::kValue:
        break;
    }
    if (!ParseSeconds(value, &seconds)) {
      UsageError("play", "--seconds '" + host_files::ShownWord(value) +
                             "' is not a number above 0 and up to 3600");
      return OwnOption::kRefused;
    }
    return OwnOption::kTaken;
  };
  if (const auto done = ReadFileToFileWords({"play", kUsage, "module", "OUT.wav"}, args,
                                            &module_path, &out_path, own)) {
    return *done;
  }

  std::vector<uint8_t> module;
  std::string error;
  if (!ReadHostFile(module_path, &module, &error)) return Failure("play", error);
  return WorkOnFile("play", module_path, [&]() -> int {
    // The viewer treats a module that fails this check as missing and stays silent.
    if (!music::CheckModule(module.data(), module.size(), &error)) {
      return Failure("play", module_path + ": not a module the player can play: " + error);
    }

    const bool written = RenderWavFile(
        out_path,
        [&](opl2::WavWriter& wav) {
          opl2::CardRenderer card(wav);
          // Seconds become whole nanoseconds by rounding, not truncation: 0.5 gives 500000000.
          Record(module, std::llround(seconds * 1e9), card);
        },
        &error);
    return written ? kExitOk : Failure("play", error);
  });
}

}  // namespace tool
