// veltrix_live_run: a still screen on a live front-end, with or without a song playing, for
// scripts/measure-live-idle. The screen holds text and no cursor, so nothing is drawn after
// the first frame; with --music the module player plays a four-channel song from its timer
// interrupt while the main line halts, as in the viewer's menu.
//
//   veltrix_live_run [--music] [veltrix options: --display=..., --no-aspect, --wav=...]
#include <iostream>
#include <string>
#include <vector>

#include "music/module_player.h"
#include "music/module_writer.h"
#include "platform/frontends/launcher/launcher.h"
#include "platform/platform.h"

namespace {

constexpr music::InstrumentBytes kLead = {0x01, 0x50, 0xF2, 0x73, 0x01, 0x21,
                                          0x85, 0xE4, 0x65, 0x02, 0x0E};
constexpr music::InstrumentBytes kPad = {0x02, 0x0A, 0xF3, 0x74, 0x00, 0x22,
                                         0xC8, 0xE5, 0x66, 0x03, 0x01};

// Two patterns: an arpeggio lead, a bass line and two held pad voices.
std::vector<uint8_t> BuildSong() {
  music::ModuleWriter writer;
  writer.SetInstrument(1, kLead);
  writer.SetInstrument(2, kPad);
  for (int p = 0; p < 2; ++p) {
    music::PatternRows rows{};
    for (int row = 0; row < music::kRowsPerPattern; row += 2) {
      const auto note = static_cast<uint8_t>(1 + (row / 2 * 5 + p * 3) % 12);
      rows[0][row] = music::SourceEvent{.Note = note, .Octave = 4, .Instrument = 1};
    }
    for (int row = 0; row < music::kRowsPerPattern; row += 8) {
      rows[1][row] = music::SourceEvent{.Note = static_cast<uint8_t>(p ? 6 : 1), .Octave = 2,
                                        .Instrument = 1};
    }
    rows[2][0] = music::SourceEvent{.Note = static_cast<uint8_t>(p ? 10 : 5), .Octave = 3,
                                    .Instrument = 2};
    rows[3][0] = music::SourceEvent{.Note = static_cast<uint8_t>(p ? 1 : 8), .Octave = 3,
                                    .Instrument = 2};
    writer.AddPattern(rows);
  }
  writer.SetOrder({0, 1});
  return writer.Build();
}

bool g_music = false;

void StillScreen() {
  platform::Registers regs;
  regs.ax = 0x0003;  // text mode 3
  platform::CallInterrupt(0x10, regs);
  regs.ax = 0x0100;  // cursor shape: hidden
  regs.cx = 0x2000;
  platform::CallInterrupt(0x10, regs);
  uint8_t* screen = platform::TextVideoMemory();
  const std::string text = g_music ? "veltrix_live_run: a song plays" : "veltrix_live_run: silence";
  for (size_t i = 0; i < text.size(); ++i) {
    screen[2 * i] = static_cast<uint8_t>(text[i]);
    screen[2 * i + 1] = 0x1F;
  }
  static std::vector<uint8_t> song;
  static music::PlayerWorkArea work_area;
  static music::ModulePlayer player;
  if (g_music) {
    song = BuildSong();
    player.Start(song.data(), song.size(), &work_area);
  }
  for (;;) platform::Halt();  // until the window is closed
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--music") {
      g_music = true;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  launcher::Options options;
  std::string err;
  if (!launcher::ParseOptions(args, &options, &err)) {
    std::cerr << "veltrix_live_run: " << err << "\n";
    return launcher::kUsageExitCode;
  }
  return launcher::Launch(options, StillScreen);
}
