// Reading a module: the check, and for a module it accepts the player's start, which
// indexes every track and reads the instruments and the order list, on one machine kept
// from input to input (the chip's pacing reads off the bus: player_ports.h). The module is the
// input's own block, exactly its size, so the address sanitizer sees any read outside it. A refused
// module has its reason, and the check gives the same answer twice.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "music/module_format.h"
#include "music/module_player.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "player_ports.h"

namespace {

fuzz::SharedMachine g_machine;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string message;
  const bool accepted = music::CheckModule(data, size, &message);
  fuzz::Check(accepted == music::CheckModule(data, size, nullptr), "the same answer twice");
  if (!accepted) {
    fuzz::Check(!message.empty(), "a refused module has its reason");
    return 0;
  }
  g_machine.Get();
  music::ModulePlayer player;
  player.Opl.Io = fuzz::PlayerPorts();
  music::PlayerWorkArea work{};
  player.Start(data, size, &work);
  player.Stop();
  return 0;
}
