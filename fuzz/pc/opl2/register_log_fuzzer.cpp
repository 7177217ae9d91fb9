// Parses the input as a register log and, when it passes and is short enough to render
// quickly, plays it into a chip: any register value in any order, between any samples,
// applied at once or spaced on the bus (by the input's length). The sink must receive
// exactly the log's samples, the chip count its power-on samples too; a refused log names
// its line.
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
  void OnSamples(const int16_t* /*samples*/, size_t count) override {
    samples += static_cast<int64_t>(count);
  }
  int64_t samples = 0;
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
  opl2::RenderRegisterLog(log, chip, sink,
                          {.write_spacing_clocks = static_cast<int>(size % 3) * 52});
  fuzz::Check(sink.samples == total, "every sample of the log reaches the sink");
  fuzz::Check(chip.SampleCount() == log.power_on_samples + total, "the chip counted them");
  return 0;
}
