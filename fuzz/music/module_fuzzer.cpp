// A module's check and, when it passes, 3,000 ticks of playing it from the timer
// interrupt, as the program plays a song. The module is the input's own block, exactly
// its size, so the address sanitizer sees any read the check should have ruled out.
// A port tap counts every tick's work: no tick may make more than
// kMaxRegisterWritesPerTick register writes, nor more port accesses than those writes
// and the timer reload and end of interrupt need.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "music/module_format.h"
#include "music/module_player.h"
#include "music/opl_driver.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"

namespace {

constexpr int kTicks = 3000;
constexpr int kPortAccessesPerWrite = 2 + music::kReadsAfterRegister + music::kReadsAfterValue;
// Two reload bytes (a tempo change) and the end of interrupt.
constexpr int kMaxPortAccessesPerTick =
    music::kMaxRegisterWritesPerTick * kPortAccessesPerWrite + 2 + 1;

struct TickMeter {
  int ticks = 0;
  int writes = 0;    // register writes (values to 0x389) in the tick running
  int accesses = 0;  // port accesses in the tick running
  bool counting = false;

  void OnAccess(const machine::PortAccess& access) {
    if (!counting) return;
    ++accesses;
    if (access.is_write && access.port == music::kOplDataPort) ++writes;
    if (access.is_write && access.port == music::kPicCommandPort &&
        access.value == music::kEndOfInterrupt) {
      ++ticks;
      if (writes > music::kMaxRegisterWritesPerTick) {
        fuzz::Fail("tick " + std::to_string(ticks) + " made " + std::to_string(writes) +
                   " register writes (at most " + std::to_string(music::kMaxRegisterWritesPerTick) +
                   ")");
      }
      if (accesses > kMaxPortAccessesPerTick) {
        fuzz::Fail("tick " + std::to_string(ticks) + " made " + std::to_string(accesses) +
                   " port accesses (at most " + std::to_string(kMaxPortAccessesPerTick) + ")");
      }
      writes = 0;
      accesses = 0;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string message;
  if (!music::CheckModule(data, size, &message)) {
    fuzz::Check(!message.empty(), "a refused module has its reason");
    return 0;
  }

  machine::Machine m(fuzz::MemoryOnlyConfig());
  machine::Machine::Binding bind(m);
  TickMeter meter;
  m.Probe().SetPortTap([&meter](const machine::PortAccess& access) { meter.OnAccess(access); });
  const platform::InterruptHandler bios_timer =
      platform::GetInterruptVector(platform::kTimerVector);

  music::ModulePlayer player;
  music::PlayerWorkArea work{};
  player.Start(data, size, &work);
  fuzz::Check(player.Opl.ChipPresent == 1, "the chip answers");
  meter.counting = true;
  while (meter.ticks < kTicks) platform::Halt();
  meter.counting = false;
  player.Stop();
  fuzz::Check(platform::GetInterruptVector(platform::kTimerVector) == bios_timer,
              "the timer vector is given back");
  return 0;
}
