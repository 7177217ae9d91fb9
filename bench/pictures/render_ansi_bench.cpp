// RenderAnsi over a 64 KB picture as dense in colour changes as ANSI art gets: about half
// of the cells change colour, with one to three parameters. The picture is kept on the
// page (it returns to the origin every 175 rows) so that every glyph is really stored.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/machine/machine.h"
#include "pictures/ansi_interpreter.h"
#include "screen/screen_buffer.h"

namespace {

std::string ColourfulPicture(size_t size) {
  std::string out;
  uint32_t state = 2024;
  auto next = [&](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  int row = 0;
  while (out.size() < size) {
    for (int column = 0; column < 80; ++column) {
      switch (next(6)) {
        case 0:
          out += "\x1B[3" + std::to_string(next(8)) + "m";
          break;
        case 1:
          out += "\x1B[1;3" + std::to_string(next(8)) + ";4" + std::to_string(next(8)) + "m";
          break;
        case 2:
          out += "\x1B[0;4" + std::to_string(next(8)) + "m";
          break;
        default:
          break;
      }
      out += static_cast<char>(0xB0 + next(44));  // shades and box drawing
    }
    out += "\r\n";
    if (++row % 175 == 0) out += "\x1B[0;0H";
  }
  out.resize(size);
  return out;
}

// Renders `picture` into a viewer-sized page once per iteration.
void RenderRepeatedly(benchmark::State& state, const std::string& picture) {
  machine::Machine m;
  machine::Machine::Binding bind(m);
  ScreenBuffer screen;
  screen.Init(80, 175);
  for (auto _ : state) {
    RenderAnsi(reinterpret_cast<const uint8_t*>(picture.data()),
               static_cast<int32_t>(picture.size()), screen, 0, 25);
    benchmark::DoNotOptimize(screen.Page[2 * 80 * 25]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(picture.size()));
  screen.Done();
}

void BM_RenderAnsi(benchmark::State& state) {
  RenderRepeatedly(state, ColourfulPicture(64 * 1024));
}
BENCHMARK(BM_RenderAnsi);

// A published picture (58 KB, mostly long runs of shades with colour changes between).
void BM_RenderAnsiSample(benchmark::State& state) {
  std::ifstream in(VELTRIX_TEST_DATA_DIR "/pictures/ave-cl14.ans", std::ios::binary);
  const std::string picture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (picture.empty()) {
    state.SkipWithError("sample picture not found");
    return;
  }
  RenderRepeatedly(state, picture);
}
BENCHMARK(BM_RenderAnsiSample);

}  // namespace
