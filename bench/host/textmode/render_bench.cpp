// Rendering one 720 x 400 frame (target: at most 0.5 ms), its dump text and its PNG file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/host/textmode/busy_frame.h"
#include "host/textmode/textmode.h"

namespace {

using bench_frames::BusyFrame;

// A font that fails to load does not stop the benchmark: a made-up one takes its place and the run
// is labelled, so its figures can be told apart.
textmode::Font LoadFont(benchmark::State& state) {
  textmode::Font font;
  std::string err;
  if (!textmode::LoadDefaultFont(&font, &err)) {
    // A synthetic font renders at the same speed.
    font.height = 16;
    // 256 glyphs of 16 bytes each, 4096 in all, to agree with the height set above; the cast below
    // keeps the low 8 bits, so byte 7 is 259 - 256 = 3.
    font.glyphs.resize(size_t{256} * 16);
    for (size_t i = 0; i < font.glyphs.size(); ++i) font.glyphs[i] = static_cast<uint8_t>(i * 37);
    state.SetLabel("synthetic font: " + err);
  }
  return font;
}

void RenderOneFrame(benchmark::State& state) {
  const textmode::Font font = LoadFont(state);
  const machine::Frame frame = BusyFrame();
  textmode::Image image;
  const textmode::RenderOptions options{static_cast<int>(state.range(0))};
  for (auto _ : state) {
    textmode::RenderFrame(frame, font, image, options);
    benchmark::DoNotOptimize(image.rgb.data());
    benchmark::ClobberMemory();
  }
  // Read after the loop, since the image gets its size from RenderFrame.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(image.rgb.size()));
  state.SetItemsProcessed(state.iterations());  // frames
}
BENCHMARK(RenderOneFrame)->Arg(9)->Arg(8)->Unit(benchmark::kMicrosecond);

void FormatOneDump(benchmark::State& state) {
  const machine::Frame frame = BusyFrame();
  for (auto _ : state) {
    // A new string each time, so its allocation and release are part of the figure.
    std::string text = textmode::FormatDump(frame);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatOneDump)->Unit(benchmark::kMicrosecond);

void WriteOnePng(benchmark::State& state) {
  const textmode::Font font = LoadFont(state);
  textmode::Image image;
  // Rendered once, outside the loop, so the timing covers WritePng alone.
  textmode::RenderFrame(BusyFrame(), font, image);
  const std::string path =
      (std::filesystem::temp_directory_path() / "veltrix_textmode_bench.png").string();
  std::string err;
  for (auto _ : state) {
    if (!textmode::WritePng(path, image, &err)) {
      // SkipWithError only marks the run as failed; the break leaves the loop, and the clean-up
      // below still runs.
      state.SkipWithError(err.c_str());
      break;
    }
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WriteOnePng)->Unit(benchmark::kMillisecond);

}  // namespace
