// The machine's clock in real time, readable from any thread. Machine time is the host's
// steady clock from an origin the machine takes when it is made. The machine reads it at
// interrupt points (Machine::NowNs: the time the program last saw); front-ends and the audio
// thread read it here, as it is now. In virtual time the machine's own count is the only
// clock, and only the program's thread reads it (Machine::NowNs).
#pragma once

#include <atomic>
#include <cstdint>

namespace machine {

class MachineClock {
 public:
  MachineClock();  // machine time 0 is now

  // The host's steady clock.
  static int64_t SteadyNs();
  // Machine time now.
  int64_t NowNs() const {
    const int64_t held_ns = held_ns_.load(std::memory_order_acquire);
    return held_ns >= 0 ? held_ns : SteadyNs() - origin_ns_.load(std::memory_order_acquire);
  }
  // The steady clock at machine time machine_ns.
  int64_t SteadyAtNs(int64_t machine_ns) const {
    return origin_ns_.load(std::memory_order_acquire) + machine_ns;
  }

  // Machine time stands still from Hold to Release (the process stopped by job control),
  // and then runs on from where it stood. Called from the program's thread only.
  void Hold();
  void Release();

 private:
  std::atomic<int64_t> origin_ns_;
  std::atomic<int64_t> held_ns_{-1};  // the machine time held at, or -1
};

}  // namespace machine
