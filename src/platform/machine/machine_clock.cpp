/*
 * Reads the steady clock in nanoseconds and takes the reading at construction as zero of machine
 * time.
 */
#include "platform/machine/machine_clock.h"

#include <chrono>

namespace machine {

MachineClock::MachineClock() : origin_ns_(SteadyNs()) {}

int64_t MachineClock::SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace machine
