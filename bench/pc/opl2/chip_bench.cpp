// Synthesizer speed on the 60-second benchmark logs: nine held FM voices, and a chip with
// nothing keyed. Reports samples per second (items_per_second) on one core.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "pc/opl2/chip.h"
#include "pc/opl2/register_log.h"

namespace {

// Counts what the chip renders and drops the samples; the checksum takes in the last one of each
// block, which ties the timed work to a value the benchmark uses.
struct CountingSink : opl2::SampleSink {
  int64_t samples = 0;
  int64_t checksum = 0;
  void OnSamples(const int16_t* data, size_t count) override {
    samples += static_cast<int64_t>(count);
    checksum += data[count - 1];
  }
};

opl2::RegisterLog LoadLog(const char* name) {
  const std::string path = std::string(VELTRIX_TEST_DATA_DIR) + "/opl2/logs/" + name;
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  opl2::RegisterLog log;
  std::string error;
  // A file that did not open leaves the parser uncalled and the error empty, hence "cannot read";
  // either failure ends the whole process, not just this benchmark.
  if (!in || !opl2::ParseRegisterLog(text, &log, &error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.empty() ? "cannot read" : error.c_str());
    std::exit(1);
  }
  return log;
}

void PlayLog(benchmark::State& state, const char* name) {
  const opl2::RegisterLog log = LoadLog(name);
  opl2::Chip chip;
  CountingSink sink;
  for (auto _ : state) {
    opl2::RenderRegisterLog(log, chip, sink);
    benchmark::DoNotOptimize(sink.checksum);
  }
  // The sink lives across iterations, so its count is already the total and needs no multiplying
  // by them.
  state.SetItemsProcessed(sink.samples);
}

BENCHMARK_CAPTURE(PlayLog, chord9, "bench-chord9-60s.log")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayLog, silent, "bench-silent-60s.log")->Unit(benchmark::kMillisecond);

}  // namespace
