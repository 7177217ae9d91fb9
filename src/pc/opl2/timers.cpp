/*
 * Keeps two timers without ticking them: each stores the clock of its next overflow, and flags are
 * worked out from that when needed. Writes first settle the overflows already due, then change the
 * registers. Status reads work out due overflows without storing them, so a read neither clears a
 * flag nor moves a timer. The nanosecond calls only convert to master clocks and pass on.
 */
#include "pc/opl2/timers.h"

namespace opl2 {

int64_t ClocksAt(int64_t time_ns) {
  // clocks = time_ns * 3579545 / 1e9 = time_ns * 715909 / 2e8.
  return FloorMulDiv(time_ns, 715909, 200'000'000);
}

namespace {

// 0x04    bit 7 IRQ reset | 6 mask timer 1 | 5 mask timer 2 | 4 3 2 - | 1 start timer 2 |
//         0 start timer 1
struct TimerControlRegister {
  uint8_t bits;
  bool IrqReset() const { return (bits & 0x80) != 0; }
  bool MaskTimer1() const { return (bits & 0x40) != 0; }
  bool MaskTimer2() const { return (bits & 0x20) != 0; }
  bool StartTimer2() const { return (bits & 0x02) != 0; }
  bool StartTimer1() const { return (bits & 0x01) != 0; }
};

// The status byte: bit 7 IRQ | 6 timer 1 flag | 5 timer 2 flag | 4 3 read 0 |
//                  2 1 read 1 (kStatusIdle) | 0 read 0
constexpr uint8_t kStatusIrq = 0x80;
constexpr uint8_t kStatusTimer1 = 0x40;
constexpr uint8_t kStatusTimer2 = 0x20;

}  // namespace

void Timers::Write(uint8_t reg, uint8_t value, int64_t time_ns) {
  WriteAtClock(reg, value, ClocksAt(time_ns));
}

uint8_t Timers::Status(int64_t time_ns) const { return StatusAtClock(ClocksAt(time_ns)); }

void Timers::WriteAtClock(uint8_t reg, uint8_t value, int64_t clock) {
  if (reg != 0x02 && reg != 0x03 && reg != 0x04) return;
  // Due overflows must be settled under the old count and mask. Otherwise one that passed while
  // masked would show up as a flag after unmasking, and one already passed would set the flag
  // again right after an IRQ reset.
  Advance(clock);
  switch (reg) {
    case 0x02:
      timer1_.count = value;
      break;
    case 0x03:
      timer2_.count = value;
      break;
    default: {
      const TimerControlRegister timer_control{value};
      if (timer_control.IrqReset()) {
        timer1_.flag = false;
        timer2_.flag = false;
        break;
      }
      const auto control = [clock](Timer& timer, bool start, bool mask, int64_t tick_clocks) {
        timer.masked = mask;
        if (mask) timer.flag = false;
        // Writing the start bit again to a running timer leaves its phase alone. Stopping keeps a
        // flag that is already set.
        if (start && !timer.running) {
          timer.next_overflow_clock = clock + (256 - timer.count) * tick_clocks;
        }
        timer.running = start;
      };
      control(timer1_, timer_control.StartTimer1(), timer_control.MaskTimer1(), kTimer1TickClocks);
      control(timer2_, timer_control.StartTimer2(), timer_control.MaskTimer2(), kTimer2TickClocks);
      break;
    }
  }
}

uint8_t Timers::StatusAtClock(int64_t clock) const {
  const bool flag1 = FlagAt(timer1_, clock);
  const bool flag2 = FlagAt(timer2_, clock);
  uint8_t status = kStatusIdle;
  if (flag1) status |= kStatusTimer1;
  if (flag2) status |= kStatusTimer2;
  if (flag1 || flag2) status |= kStatusIrq;
  return status;
}

int64_t Timers::NextTimer1OverflowClock(int64_t clock) const {
  if (!timer1_.running) return -1;
  const int64_t next = timer1_.next_overflow_clock;
  if (next > clock) return next;
  // Overflows after the last write all use the count in the register now.
  const int64_t period = (256 - timer1_.count) * kTimer1TickClocks;
  // The result is strictly after `clock`: with a period of 288 and an overflow due at 288, clock
  // 288 gives 576 and clock 600 gives 864.
  return next + ((clock - next) / period + 1) * period;
}

void Timers::Reset() {
  timer1_ = Timer{};
  timer2_ = Timer{};
}

void Timers::Advance(int64_t clock) {
  AdvanceTimer(timer1_, kTimer1TickClocks, clock);
  AdvanceTimer(timer2_, kTimer2TickClocks, clock);
}

void Timers::AdvanceTimer(Timer& timer, int64_t tick_clocks, int64_t clock) {
  if (!timer.running || timer.next_overflow_clock > clock) return;
  if (!timer.masked) timer.flag = true;
  const int64_t period = (256 - timer.count) * tick_clocks;
  // Skips all missed overflows in one step; they leave a single flag. The period cannot be zero,
  // as count is at most 255. Count 254 on timer 1 has period 576, so an overflow due at 576 moves
  // to 2304 at clock 1800.
  timer.next_overflow_clock += ((clock - timer.next_overflow_clock) / period + 1) * period;
}

bool Timers::FlagAt(const Timer& timer, int64_t clock) {
  if (timer.flag) return true;
  // Covers an overflow that is due but not yet stored by Advance.
  return timer.running && !timer.masked && timer.next_overflow_clock <= clock;
}

}  // namespace opl2
