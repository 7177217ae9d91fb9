// Present of the viewer's rectangle and ZoomPresent at the outro's two ends. Each call
// must stay far below a frame (the outro calls ZoomPresent once per retrace).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "screen/screen_buffer.h"

namespace {

struct Bench {
  Bench() {
    screen.Init(80, 175);
    for (int i = 0; i < screen.Columns * screen.Rows * 2; ++i) {
      screen.Page[i] = static_cast<uint8_t>(i * 7);
    }
  }
  ~Bench() { screen.Done(); }
  machine::Machine m;
  machine::Machine::Binding bind{m};
  ScreenBuffer screen;
};

void BM_PresentViewer(benchmark::State& state) {
  Bench b;
  b.screen.ScreenTop = -25;  // a picture scrolled in: 25 rows of 160 bytes
  for (auto _ : state) {
    b.screen.Present(0, 0, 79, 174);
    benchmark::DoNotOptimize(platform::TextVideoMemory()[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * platform::kTextBytes);
}
BENCHMARK(BM_PresentViewer);

void BM_ZoomPresent(benchmark::State& state) {
  Bench b;
  const float factor = static_cast<float>(state.range(0));
  for (auto _ : state) {
    b.screen.ZoomPresent(factor);
    benchmark::DoNotOptimize(platform::TextVideoMemory()[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * platform::kTextBytes);
}
BENCHMARK(BM_ZoomPresent)->Arg(1)->Arg(64);

}  // namespace
