// Playing a module the check accepts: 400 sequencer steps, each called straight as the
// timer interrupt would call it, interrupts off, on one machine kept from input to input.
// At the start speed that is 66 rows: the first pattern whole and the step into the next,
// and since the order list is part of the input, any pattern can come first. The module is the
// input's own block, exactly its size, so the address sanitizer sees any read the check should have
// ruled out. The player's ports (player_ports.h) count each step's work: no step may make more than
// kMaxRegisterWritesPerTick register writes, nor more port accesses than those writes and a timer
// reload need.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "music/module_format.h"
#include "music/module_player.h"
#include "music/opl_driver.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "player_ports.h"

namespace {

constexpr int kTicks = 400;
constexpr int kPortAccessesPerWrite = 2 + music::kReadsAfterRegister + music::kReadsAfterValue;
// Two reload bytes (a tempo change).
constexpr int kMaxPortAccessesPerTick =
    music::kMaxRegisterWritesPerTick * kPortAccessesPerWrite + 2;

struct TickMeter {
  int writes = 0;    // register writes (values to 0x389) in the step running
  int accesses = 0;  // port accesses in the step running
  bool counting = false;

  void OnAccess(uint16_t port, bool is_write) {
    if (!counting) return;
    ++accesses;
    if (is_write && port == music::kOplDataPort) ++writes;
  }
  void EndTick(int tick) {
    if (writes > music::kMaxRegisterWritesPerTick) {
      fuzz::Fail("tick " + std::to_string(tick) + " made " + std::to_string(writes) +
                 " register writes (at most " + std::to_string(music::kMaxRegisterWritesPerTick) +
                 ")");
    }
    if (accesses > kMaxPortAccessesPerTick) {
      fuzz::Fail("tick " + std::to_string(tick) + " made " + std::to_string(accesses) +
                 " port accesses (at most " + std::to_string(kMaxPortAccessesPerTick) + ")");
    }
    writes = 0;
    accesses = 0;
  }
};

fuzz::SharedMachine g_machine;
TickMeter g_meter;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!music::CheckModule(data, size, nullptr)) return 0;  // the reader target's part

  g_machine.Get();
  TickMeter& meter = g_meter;
  meter = {};
  fuzz::g_on_player_access = [](uint16_t port, bool is_write) { g_meter.OnAccess(port, is_write); };
  const platform::InterruptHandler bios_timer =
      platform::GetInterruptVector(platform::kTimerVector);

  music::ModulePlayer player;
  player.Opl.Io = fuzz::PlayerPorts();
  music::PlayerWorkArea work{};
  player.Start(data, size, &work);
  fuzz::Check(player.Opl.ChipPresent == 1, "the chip answers");
  // The steps' own port accesses take machine time: with interrupts on, the timer would
  // run more steps inside them.
  platform::DisableInterrupts();
  meter.counting = true;
  for (int tick = 1; tick <= kTicks; ++tick) {
    player.Tick();
    meter.EndTick(tick);
  }
  meter.counting = false;
  platform::EnableInterrupts();
  player.Stop();
  fuzz::Check(platform::GetInterruptVector(platform::kTimerVector) == bios_timer,
              "the timer vector is given back");
  return 0;
}
