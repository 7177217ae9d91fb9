#include <chrono>

#include "platform/frontends/audio/audio.h"

namespace audio {

int64_t MachineClock::SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void MachineClock::Publish(int64_t machine_ns) {
  // Only the program's thread stores, so a load and a store make a safe minimum.
  const int64_t offset = SteadyNs() - machine_ns;
  if (offset < offset_ns_.load(std::memory_order_relaxed)) {
    offset_ns_.store(offset, std::memory_order_relaxed);
  }
}

int64_t MachineClock::NowNs() const {
  return SteadyNs() - offset_ns_.load(std::memory_order_relaxed);
}

}  // namespace audio
