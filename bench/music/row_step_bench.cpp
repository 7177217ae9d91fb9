// A row step in which all nine channels start a note (144 register writes of 30 port
// accesses each).
//
// RowStepNineNotes: port accesses go to a stand-in that costs nothing, so the figure is
// the player's own work. RowStepNineNotesOnMachine: the accesses go through the platform
// to a machine in real time, for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "formats/module_writer/module_writer.h"
#include "music/module_player.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"

namespace {

int64_t port_accesses = 0;
uint8_t FreeIn(uint16_t /*port*/) {
  ++port_accesses;
  return 0x06;  // an idle chip's status
}
void FreeOut(uint16_t /*port*/, uint8_t /*value*/) { ++port_accesses; }

std::vector<uint8_t> NineNotesEveryRow() {
  music::ModuleWriter writer;
  writer.SetInstrument(1, {0x01, 0x50, 0xF2, 0x73, 0x01, 0x21, 0x85, 0xE4, 0x65, 0x02, 0x0E});
  writer.SetInstrument(2, {0x02, 0x0A, 0xF3, 0x74, 0x00, 0x22, 0xC8, 0xE5, 0x66, 0x03, 0x01});
  music::PatternRows rows{};
  for (int k = 0; k < music::kChannelCount; ++k) {
    for (int row = 0; row < music::kRowsPerPattern; ++row) {
      rows[k][row] = music::SourceEvent{.Note = static_cast<uint8_t>(1 + (row + k) % 12),
                                        .Octave = static_cast<uint8_t>(row % 8),
                                        .Instrument = static_cast<uint8_t>(1 + k % 2)};
    }
  }
  writer.AddPattern(rows);
  writer.SetOrder({0});
  return writer.Build();
}

void RunRowSteps(benchmark::State& state, music::ModulePlayer& player) {
  const auto module = NineNotesEveryRow();
  music::PlayerWorkArea work{};
  player.Start(module.data(), module.size(), &work);
  // As inside the timer handler: no interrupt interrupts the step.
  platform::DisableInterrupts();
  port_accesses = 0;
  for (auto _ : state) {
    work.TickCounter = 1;  // every Tick a row step
    player.Tick();
  }
  platform::EnableInterrupts();
  state.SetItemsProcessed(state.iterations());
  if (port_accesses != 0) {
    state.counters["port_accesses"] = benchmark::Counter(static_cast<double>(port_accesses) /
                                                         static_cast<double>(state.iterations()));
  }
  player.Stop();
}

void RowStepNineNotes(benchmark::State& state) {
  machine::Machine m;
  machine::Machine::Binding bind(m);
  music::ModulePlayer player;
  player.Opl.Io = {&FreeIn, &FreeOut};
  RunRowSteps(state, player);
}
BENCHMARK(RowStepNineNotes)->Unit(benchmark::kMicrosecond);

void RowStepNineNotesOnMachine(benchmark::State& state) {
  machine::Machine m(machine::MachineConfig{.time_mode = machine::TimeMode::kReal});
  machine::Machine::Binding bind(m);
  music::ModulePlayer player;
  RunRowSteps(state, player);
}
BENCHMARK(RowStepNineNotesOnMachine)->Unit(benchmark::kMicrosecond);

}  // namespace
