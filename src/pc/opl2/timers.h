// The two timers and the status register of the OPL2, driven by the caller's clock.
//
// The chip has no idea what time it is: every call carries the caller's time in
// nanoseconds, which must never go backwards. Internally time is counted in master-clock
// cycles (3579545 Hz), so a timer tick is exactly 4 (timer 1) or 16 (timer 2) samples.
//
// Registers:
//   0x02  timer 1 count N1: overflows every (256 - N1) ticks of 80.46 us (288 clocks)
//   0x03  timer 2 count N2: overflows every (256 - N2) ticks of 321.8 us (1152 clocks)
//   0x04  bit 7    IRQ reset: clears both flags; bits 6-0 of that write are ignored
//         bit 6    mask timer 1: its flag is held clear (the counter still runs)
//         bit 5    mask timer 2: the same for timer 2
//         bit 1    start timer 2 (0 -> 1 loads N2; 0 stops it)
//         bit 0    start timer 1 (0 -> 1 loads N1; 0 stops it)
//   status bit 7 IRQ (bit 6 or bit 5 set), bit 6 timer 1 flag, bit 5 timer 2 flag,
//          bits 2-1 read as 1 on this chip, bits 4, 3, 0 read as 0.
//
// A started timer overflows (256 - N) ticks after its start and then every (256 - N)
// ticks, with N read again at each reload; a count written while the timer runs takes
// effect at the next reload. The tick prescaler is taken to start with the timer, so a
// count of 0xFF overflows exactly one tick after the start.
#pragma once

#include <cstdint>

namespace opl2 {

inline constexpr int64_t kMasterClockHz = 3579545;
inline constexpr int64_t kClocksPerSample = 72;
inline constexpr uint8_t kStatusIdle = 0x06;  // bits 2-1, always set

// floor(value * num / den) for den > 0, the product split so that it cannot overflow
// however large the value (machine time in nanoseconds as clocks or samples).
constexpr int64_t FloorMulDiv(int64_t value, int64_t num, int64_t den) {
  int64_t whole = value / den, rest = value % den;
  if (rest < 0) {
    rest += den;
    --whole;
  }
  return whole * num + rest * num / den;
}

// Master-clock cycles elapsed at time_ns (rounded down).
int64_t ClocksAt(int64_t time_ns);

class Timers {
 public:
  // Timer 1 and timer 2 tick periods in master clocks.
  static constexpr int64_t kTimer1TickClocks = 4 * kClocksPerSample;
  static constexpr int64_t kTimer2TickClocks = 16 * kClocksPerSample;

  // Registers other than 0x02, 0x03 and 0x04 are ignored.
  void Write(uint8_t reg, uint8_t value, int64_t time_ns);
  uint8_t Status(int64_t time_ns) const;

  // The same, with the time given in master clocks (the synthesizer counts samples).
  void WriteAtClock(uint8_t reg, uint8_t value, int64_t clock);
  uint8_t StatusAtClock(int64_t clock) const;

  // The first clock after `clock` at which timer 1 overflows, or -1 when it is stopped.
  int64_t NextTimer1OverflowClock(int64_t clock) const;

  void Reset();

 private:
  struct Timer {
    uint8_t count = 0;  // register 0x02 / 0x03
    bool running = false;
    bool masked = false;
    bool flag = false;
    int64_t next_overflow_clock = 0;  // valid while running
  };

  // Brings both timers' flags and next overflow times up to `clock`.
  void Advance(int64_t clock);
  static void AdvanceTimer(Timer& timer, int64_t tick_clocks, int64_t clock);
  static bool FlagAt(const Timer& timer, int64_t clock);

  Timer timer1_;
  Timer timer2_;
};

}  // namespace opl2
