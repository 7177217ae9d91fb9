// What the terminal front-end writes per frame, and how fast it encodes, on the frames of a
// real run: the viewer in virtual time on a small art pack (a full-screen coloured panel, a
// menu, a picture), answered "n", the menu faded in and left idle, a picture opened and
// closed, the outro. Consecutive frames are grouped by what changed between them:
//   idle   nothing visible (the menu waiting)
//   prompt only the cursor's blink phase (the music prompt waiting for its answer)
//   fade   only the palette (a fade step)
//   slide  only the cells (a slide step: the page moved by some rows)
//   zoom   both (the outro)
// Each benchmark encodes every pair of its group in turn and reports bytes_per_frame (mean)
// and max_bytes_per_frame; the argument is the colour depth (24, 256, 16).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "formats/archive_writer/archive_writer.h"
#include "host/terminal/terminal.h"
#include "pc/machine/machine.h"
#include "shell/main_sequence.h"

namespace {

using machine::Frame;

std::string Panel() {
  // Every row a run of shades and blocks in changing colours, as art-pack panels are.
  std::string text = "\x1b[0m\x1b[2J";
  static constexpr const char* kShades[] = {"\xb0", "\xb1", "\xb2", "\xdb", " "};
  for (int row = 0; row < 25; ++row) {
    text += "\x1b[0;" + std::to_string(row) + "H";  // column first, both from 0
    for (int col = 0; col < 80; ++col) {
      if (col % 6 == 0) {
        text += "\x1b[" + std::to_string(30 + (row + col / 6) % 8) + ";" +
                std::to_string(40 + (row * 3 + col / 6) % 8) + "m";
      }
      text += kShades[(row + col) % 5];
    }
  }
  return text;
}

std::string Picture() {
  std::string text;
  for (int i = 1; i <= 80; ++i) {
    text += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) + " \x1b[0;4" +
            std::to_string((i + 3) % 8) + "m\xdc\xdc\xdb\xdb\xdf\xdf shaded text\r\n";
  }
  return text;
}

struct Groups {
  std::map<std::string, std::vector<std::pair<Frame, Frame>>> pairs;
};

const char* Kind(const Frame& before, const Frame& after) {
  const bool cells = before.cells != after.cells;
  const bool colours = before.colours != after.colours || before.blanked != after.blanked;
  if (cells && colours) return "zoom";
  if (colours) return "fade";
  if (cells) return "slide";
  return after.cursor_enabled ? "prompt" : "idle";
}

// The frames of one run of the program, grouped.
const Groups& RecordedRun() {
  static const Groups groups = [] {
    char name[] = "/tmp/veltrix-encoder-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(name);
    std::string list;
    for (int i = 1; i <= 30; ++i) list += "Entry number " + std::to_string(i) + "\"PIC.ANS\r\n";
    const std::vector<archive_writer::SourceEntry> entries = {
        {"VELTRIX.ANS", "\x1b[1;36mTITLE\r\n"},
        {"KVO!PANEL.ANS", Panel()},
        {"MAIN.AL", list},
        {"PIC.ANS", Picture()},
    };
    const std::vector<uint8_t> bytes = archive_writer::BuildArchive(entries);
    std::ofstream(dir / "ansi.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    struct Recorder : machine::MachineHost {
      std::vector<Frame> frames;
      void OnFrame(const Frame& frame) override { frames.push_back(frame); }
    } recorder;
    machine::MachineConfig config;
    config.adlib = false;
    config.dos_directory = dir.string();
    machine::Machine m(config);
    m.SetHost(&recorder);
    constexpr int64_t kMs = 1000000;
    const std::pair<int64_t, uint8_t> keys[] = {
        {200, 0x31},  {250, 0xB1},   // n at the music prompt
        {6000, 0x1C}, {6050, 0x9C},  // Enter: the picture slides in
        {7000, 0x01}, {7050, 0x81},  // Esc: back to the menu
        {8000, 0x01}, {8050, 0x81},  // Esc: the outro
    };
    for (const auto& [at_ms, code] : keys) m.QueueScanCode(at_ms * kMs, code);
    m.ScheduleAt(12000 * kMs, [] { throw machine::ProgramExit{124}; });
    m.Run(MainSequence);
    std::filesystem::remove_all(dir);

    Groups grouped;
    for (size_t i = 1; i < recorder.frames.size(); ++i) {
      grouped.pairs[Kind(recorder.frames[i - 1], recorder.frames[i])].push_back(
          {recorder.frames[i - 1], recorder.frames[i]});
    }
    return grouped;
  }();
  return groups;
}

terminal::ColourDepth Depth(int64_t bits) {
  return bits == 16    ? terminal::ColourDepth::k16
         : bits == 256 ? terminal::ColourDepth::k256
                       : terminal::ColourDepth::k24Bit;
}

void Encode(benchmark::State& state, const std::string& kind) {
  const auto& all = RecordedRun().pairs;
  const auto it = all.find(kind);
  if (it == all.end() || it->second.empty()) {
    state.SkipWithError(("the run has no " + kind + " frames").c_str());
    return;
  }
  const auto& pairs = it->second;
  const terminal::EncodeOptions options{Depth(state.range(0)), 0, 0};
  size_t total = 0, largest = 0;
  for (const auto& [before, after] : pairs) {
    const size_t n = terminal::EncodeFrame(after, &before, options).size();
    total += n;
    largest = std::max(largest, n);
  }
  size_t i = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const auto& [before, after] = pairs[i];
    const std::string out = terminal::EncodeFrame(after, &before, options);
    bytes += static_cast<int64_t>(out.size());
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % pairs.size();
  }
  state.SetBytesProcessed(bytes);
  state.counters["frames_in_run"] = static_cast<double>(pairs.size());
  state.counters["bytes_per_frame"] =
      static_cast<double>(total) / static_cast<double>(pairs.size());
  state.counters["max_bytes_per_frame"] = static_cast<double>(largest);
}

void FullRedraw(benchmark::State& state) {
  const auto& all = RecordedRun().pairs;
  const Frame& menu = all.at("idle").back().second;
  const terminal::EncodeOptions options{Depth(state.range(0)), 0, 0};
  size_t size = 0;
  for (auto _ : state) {
    const std::string out = terminal::EncodeFrame(menu, nullptr, options);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["bytes_per_frame"] = static_cast<double>(size);
}

void Idle(benchmark::State& state) { Encode(state, "idle"); }
void Prompt(benchmark::State& state) { Encode(state, "prompt"); }
void Fade(benchmark::State& state) { Encode(state, "fade"); }
void Slide(benchmark::State& state) { Encode(state, "slide"); }
void Zoom(benchmark::State& state) { Encode(state, "zoom"); }

BENCHMARK(Idle)->Arg(24)->Arg(256)->Arg(16);
BENCHMARK(Prompt)->Arg(24);
BENCHMARK(Fade)->Arg(24)->Arg(256)->Arg(16);
BENCHMARK(Slide)->Arg(24)->Arg(256)->Arg(16);
BENCHMARK(Zoom)->Arg(24)->Arg(256)->Arg(16);
BENCHMARK(FullRedraw)->Arg(24)->Arg(256)->Arg(16);

}  // namespace
