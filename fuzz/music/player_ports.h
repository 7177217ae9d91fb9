// The player's port accesses for the module targets. Most of them are the status reads
// that pace a register write, whose values the player drops, and each machine access costs
// far more than the player's own work: a read that follows a read is answered with the
// value read before, off the bus. Every write, and the first read after it (the read that
// detects the chip among them), goes to the machine. The player's code runs as it does in
// the program, and every access it makes is counted.
#pragma once

#include <cstdint>

#include "music/opl_driver.h"
#include "pc/platform.h"

namespace fuzz {

// Called for every access the player makes through PlayerPorts(), when set.
inline void (*g_on_player_access)(uint16_t port, bool is_write) = nullptr;

namespace player_ports_detail {

inline bool read_before = false;
inline uint8_t last_read = 0;

inline uint8_t In(uint16_t port) {
  if (g_on_player_access != nullptr) g_on_player_access(port, false);
  if (!read_before) last_read = platform::PortIn(port);
  read_before = true;
  return last_read;
}

inline void Out(uint16_t port, uint8_t value) {
  if (g_on_player_access != nullptr) g_on_player_access(port, true);
  read_before = false;
  platform::PortOut(port, value);
}

}  // namespace player_ports_detail

inline music::PortIo PlayerPorts() {
  player_ports_detail::read_before = false;
  return {&player_ports_detail::In, &player_ports_detail::Out};
}

}  // namespace fuzz
