// Parses the input as a register log and, when it passes and is short enough to render
// quickly, plays it into a chip: any register value in any order, between any samples,
// applied at once or spaced on the bus (by the input's length). The sink must receive
// exactly the log's samples, the chip count its power-on samples too, and the log read a
// command at a time must give the same samples; a refused log names its line.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "pc/opl2/chip.h"
#include "pc/opl2/register_log.h"

namespace {

// About a third of a second of output; longer logs are only parsed.
constexpr int64_t kMaxRenderedSamples = 16384;

class CountingSink : public opl2::SampleSink {
 public:
  void OnSamples(const int16_t* samples_given, size_t count) override {
    samples += static_cast<int64_t>(count);
    for (size_t i = 0; i < count; ++i) {
      hash = (hash ^ static_cast<uint16_t>(samples_given[i])) * 0x100000001B3u;
    }
  }
  int64_t samples = 0;
  uint64_t hash = 0xCBF29CE484222325u;  // of the samples, in order
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  opl2::RegisterLog log;
  std::string error;
  if (!opl2::ParseRegisterLog(text, &log, &error)) {
    fuzz::Check(error.rfind("line ", 0) == 0 && error.find(": ") != std::string::npos,
                "an error names its line and what is wrong");
    return 0;
  }
  const int64_t total = log.TotalSamples();
  fuzz::Check(total >= 0, "sample counts are not negative");
  if (total > kMaxRenderedSamples || log.power_on_samples > kMaxRenderedSamples) return 0;
  static opl2::Chip chip;  // RenderRegisterLog resets it first
  CountingSink sink;
  const opl2::LogRenderOptions options{.write_spacing_clocks = static_cast<int>(size % 3) * 52};
  opl2::RenderRegisterLog(log, chip, sink, options);
  fuzz::Check(sink.samples == total, "every sample of the log reaches the sink");
  fuzz::Check(chip.SampleCount() == log.power_on_samples + total, "the chip counted them");
  CountingSink from_text;
  fuzz::Check(opl2::RenderRegisterLogText(text, chip, from_text, options, &error),
              "the log read a command at a time is good too");
  fuzz::Check(from_text.samples == sink.samples && from_text.hash == sink.hash,
              "read a command at a time, the log gives the same samples");
  return 0;
}
