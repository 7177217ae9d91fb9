#include "pc/opl2/timers.h"

namespace opl2 {

int64_t ClocksAt(int64_t time_ns) {
  // clocks = time_ns * 3579545 / 1e9 = time_ns * 715909 / 2e8, split so that the product
  // cannot overflow however long the run.
  constexpr int64_t kNum = 715909, kDen = 200'000'000;
  int64_t whole = time_ns / kDen, rest = time_ns % kDen;
  if (rest < 0) {
    rest += kDen;
    --whole;
  }
  return whole * kNum + rest * kNum / kDen;
}

void Timers::Write(uint8_t reg, uint8_t value, int64_t time_ns) {
  WriteAtClock(reg, value, ClocksAt(time_ns));
}

uint8_t Timers::Status(int64_t time_ns) const { return StatusAtClock(ClocksAt(time_ns)); }

void Timers::WriteAtClock(uint8_t reg, uint8_t value, int64_t clock) {
  if (reg != 0x02 && reg != 0x03 && reg != 0x04) return;
  Advance(clock);
  switch (reg) {
    case 0x02:
      timer1_.count = value;
      break;
    case 0x03:
      timer2_.count = value;
      break;
    default: {
      if (value & 0x80) {
        timer1_.flag = false;
        timer2_.flag = false;
        break;
      }
      const auto control = [clock](Timer& timer, bool start, bool mask, int64_t tick_clocks) {
        timer.masked = mask;
        if (mask) timer.flag = false;
        if (start && !timer.running) {
          timer.next_overflow_clock = clock + (256 - timer.count) * tick_clocks;
        }
        timer.running = start;
      };
      control(timer1_, value & 0x01, value & 0x40, kTimer1TickClocks);
      control(timer2_, value & 0x02, value & 0x20, kTimer2TickClocks);
      break;
    }
  }
}

uint8_t Timers::StatusAtClock(int64_t clock) const {
  const bool flag1 = FlagAt(timer1_, clock);
  const bool flag2 = FlagAt(timer2_, clock);
  uint8_t status = kStatusIdle;
  if (flag1) status |= 0x40;
  if (flag2) status |= 0x20;
  if (flag1 || flag2) status |= 0x80;
  return status;
}

int64_t Timers::NextTimer1OverflowClock(int64_t clock) const {
  if (!timer1_.running) return -1;
  const int64_t next = timer1_.next_overflow_clock;
  if (next > clock) return next;
  // Overflows after the last write all use the count in the register now.
  const int64_t period = (256 - timer1_.count) * kTimer1TickClocks;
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
  timer.next_overflow_clock += ((clock - timer.next_overflow_clock) / period + 1) * period;
}

bool Timers::FlagAt(const Timer& timer, int64_t clock) {
  if (timer.flag) return true;
  return timer.running && !timer.masked && timer.next_overflow_clock <= clock;
}

}  // namespace opl2
