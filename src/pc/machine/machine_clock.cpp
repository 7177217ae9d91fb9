/*
 * Derives machine time from the steady clock and an origin, which Release moves forward by the
 * time spent held.
 */
#include "pc/machine/machine_clock.h"

#include <chrono>

namespace machine {

MachineClock::MachineClock() : origin_ns_(SteadyNs()) {}

int64_t MachineClock::SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void MachineClock::Hold() {
  if (held_ns_.load() < 0) held_ns_.store(NowNs(), std::memory_order_release);
}

void MachineClock::Release() {
  const int64_t held_ns = held_ns_.load();
  if (held_ns < 0) return;
  // Stored before the hold is cleared, so a reader that sees -1 also sees the new origin.
  origin_ns_.store(SteadyNs() - held_ns, std::memory_order_release);
  held_ns_.store(-1, std::memory_order_release);
}

}  // namespace machine
