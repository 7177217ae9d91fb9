// The machine's clock in real time, readable from any thread. Machine time is the host's
// steady clock from an origin the machine takes when it is made. The machine reads it at
// interrupt points (Machine::NowNs: the time the program last saw); front-ends and the audio
// thread read it here, as it is now. In virtual time the machine's own count is the only
// clock, and only the program's thread reads it (Machine::NowNs).
#pragma once

#include <cstdint>

namespace machine {

class MachineClock {
 public:
  MachineClock();  // machine time 0 is now

  // The host's steady clock.
  static int64_t SteadyNs();
  // Machine time now.
  int64_t NowNs() const { return SteadyNs() - origin_ns_; }
  // The steady clock at machine time machine_ns.
  int64_t SteadyAtNs(int64_t machine_ns) const { return origin_ns_ + machine_ns; }

 private:
  const int64_t origin_ns_;
};

}  // namespace machine
