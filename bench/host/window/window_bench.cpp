// What the window front-end spends per frame and per second of sound.
//
// Run with a display (DISPLAY set) to measure the real window path; without one SDL's
// offscreen driver stands in. The renderer SDL picks is shown in the label.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/host/textmode/busy_frame.h"
#include "host/audio/audio.h"
#include "host/textmode/textmode.h"
#include "host/window/video.h"
#include "host/window/view.h"

namespace {

using bench_frames::BusyFrame;

textmode::Font LoadFont() {
  textmode::Font font;
  std::string err;
  if (!textmode::LoadDefaultFont(&font, &err)) {
    font.height = 16;
    font.glyphs.assign(size_t{256} * 16, 0x5A);
  }
  return font;
}

// The check made at every retrace: is the new frame any different?
void UnchangedFrame(benchmark::State& state) {
  const machine::Frame a = BusyFrame();
  machine::Frame b = a;
  for (auto _ : state) {
    b.time_ns += 14'268'292;
    b.blink_visible = !b.blink_visible;
    benchmark::DoNotOptimize(window::LooksTheSame(a, b));
  }
  state.SetItemsProcessed(state.iterations());  // frames
}
BENCHMARK(UnchangedFrame);

// A changed frame in a window of the given size: found out, rendered and shown. `rows` 1 is a
// cursor blink, 25 a change of every row (a fade step, a scroll).
void DrawFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  const textmode::Font font = LoadFont();
  machine::Frame frame = BusyFrame();
  textmode::Image image;
  textmode::RenderFrame(frame, font, image);
  {
    window::Video video;
    std::string err;
    const bool aspect = state.range(0) != 0;
    if (!video.Open(image.width, image.height, aspect, window::Scaling::kSharp, &err)) {
      state.SkipWithError(err.c_str());
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return;
    }
    SDL_SetWindowSize(video.Window(), static_cast<int>(state.range(1)),
                      static_cast<int>(state.range(2)));
    SDL_PumpEvents();
    const bool every_row = state.range(3) > 1;
    machine::Frame shown = frame;
    video.Show(image, 0, image.height);
    for (auto _ : state) {
      if (every_row) {
        frame.colours[0].r ^= 1;
      } else {
        frame.cursor_visible_phase = !frame.cursor_visible_phase;
      }
      const window::RowSpan rows = window::ChangedRows(shown, frame);
      shown = frame;
      textmode::RenderFrame(frame, font, image);
      video.Show(image, rows.first * font.height, rows.end * font.height);
    }
    state.SetLabel(video.RendererName());
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  state.SetItemsProcessed(state.iterations());  // frames
}
BENCHMARK(DrawFrame)
    ->ArgNames({"aspect", "w", "h", "rows"})
    ->Args({0, 720, 400, 1})
    ->Args({1, 720, 540, 1})
    ->Args({1, 1440, 1080, 1})
    ->Args({0, 720, 400, 25})
    ->Args({0, 1440, 800, 25})
    ->Args({1, 720, 540, 25})
    ->Args({1, 1440, 1080, 25})
    ->Unit(benchmark::kMicrosecond);

// A second of live sound as the device's callback makes it: the chip rendered from the
// queued writes and resampled to 48 kHz stereo, in blocks of 1024 frames. The time per
// iteration over one second is the share of one core the audio thread needs. Argument: the
// voices sounding (0: a silent chip, as before a song starts).
void LiveSoundSecond(benchmark::State& state) {
  audio::LiveOutput output(48000, 2, 1024);
  for (int ch = 0; ch < state.range(0); ++ch) {
    const int op = ch % 3 + ch / 3 * 8;
    for (auto [reg, value] : std::initializer_list<std::pair<int, int>>{{0x20 + op, 0x21},
                                                                        {0x23 + op, 0x21},
                                                                        {0x40 + op, 0x10},
                                                                        {0x43 + op, 0x00},
                                                                        {0x60 + op, 0xF2},
                                                                        {0x63 + op, 0xF2},
                                                                        {0x80 + op, 0x24},
                                                                        {0x83 + op, 0x24},
                                                                        {0xC0 + ch, 0x0E},
                                                                        {0xA0 + ch, 0x40 + ch * 16},
                                                                        {0xB0 + ch, 0x31}}) {
      output.Renderer().Queue({0, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
    }
  }
  std::vector<int16_t> block(2 * 1024);
  int64_t now_ns = 100'000'000;
  for (auto _ : state) {
    for (int k = 0; k < 47; ++k) {  // 47 blocks of 21.33 ms
      output.Fill(reinterpret_cast<uint8_t*>(block.data()), static_cast<int>(block.size() * 2),
                  now_ns);
      now_ns += 21'333'333;
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * 47 * 1024);  // device frames
}
BENCHMARK(LiveSoundSecond)->Arg(0)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
