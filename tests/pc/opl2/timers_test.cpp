/*
 * Checks the OPL2's two timers through register writes and status reads, each stamped with a time.
 * Registers 0x02 and 0x03 set the counts, 0x04 starts, masks and resets, and the status shows the
 * flags over constant low bits 0x06. Some tests stamp in nanoseconds, others directly in master
 * clocks so that edges can be hit exactly. Many read the status one unit before an overflow and
 * again at it, to pin the moment down.
 */
#include "pc/opl2/timers.h"

#include <gtest/gtest.h>

namespace opl2 {
namespace {

constexpr int64_t kTick1 = Timers::kTimer1TickClocks;  // 288 clocks
constexpr int64_t kTick2 = Timers::kTimer2TickClocks;  // 1152 clocks

// The first nanosecond that falls in master-clock cycle `clock`.
int64_t NsAtClock(int64_t clock) {
  // Rounds up because ClocksAt rounds down: clock 1 starts at 279.37 ns, so 280 is the first whole
  // nanosecond inside it and 279 still belongs to clock 0. Expects a clock of zero or more, and
  // the product must fit in 64 bits, which limits it to about 9.2 billion clocks.
  return (clock * 1'000'000'000 + kMasterClockHz - 1) / kMasterClockHz;
}

TEST(ClocksAtTest, RoundsDownAndRoundTrips) {
  EXPECT_EQ(ClocksAt(0), 0);
  EXPECT_EQ(ClocksAt(1'000'000'000), kMasterClockHz);
  EXPECT_EQ(ClocksAt(999'999'999), kMasterClockHz - 1);
  // Rounding is toward minus infinity; truncation toward zero would give 0 here.
  EXPECT_EQ(ClocksAt(-1), -1);
  // Ten hours, far beyond where time_ns * 3579545 fits in 64 bits.
  EXPECT_EQ(ClocksAt(36'000'000'000'000), 36'000 * kMasterClockHz);
  for (int64_t clock : {1, 2, 71, 72, 288, 1152, 123456789}) {
    SCOPED_TRACE(clock);
    EXPECT_EQ(ClocksAt(NsAtClock(clock)), clock);
    EXPECT_EQ(ClocksAt(NsAtClock(clock) - 1), clock - 1);
  }
}

TEST(TimersTest, ClassicDetectionSequence) {
  Timers timers;
  int64_t t = 1'000'000;
  EXPECT_EQ(timers.Status(0), 0x06);
  timers.Write(0x04, 0x60, t);
  timers.Write(0x04, 0x80, t += 25'000);
  EXPECT_EQ(timers.Status(t += 1'000) & 0xE0, 0x00);
  timers.Write(0x02, 0xFF, t += 25'000);
  // 0x21 starts timer 1 and masks timer 2. The reads below add to t without moving it, so both
  // offsets count from this write: 80 us is about 286 clocks, short of the 288 needed, and 100 us
  // is about 358.
  timers.Write(0x04, 0x21, t += 25'000);
  EXPECT_EQ(timers.Status(t + 80'000), 0x06);  // one tick is 80.46 us
  EXPECT_EQ(timers.Status(t + 100'000), 0xC6);
  t += 100'000;
  timers.Write(0x04, 0x60, t += 25'000);
  timers.Write(0x04, 0x80, t += 25'000);
  EXPECT_EQ(timers.Status(t + 1'000), 0x06);
}

TEST(TimersTest, FirstOverflowComesAfterTheLoadedCount) {
  struct Row {
    const char* name;
    uint8_t count_reg;
    uint8_t count;
    uint8_t control;
    uint8_t flag;
    int64_t overflow_clocks;  // after the start
  };
  // A timer runs for 256 - count ticks, so 0xFF is one tick, 0x9C (156) is 100, and 0 is the
  // longest at 256.
  const Row rows[] = {
      {"timer 1, one tick", 0x02, 0xFF, 0x01, 0x40, 288},
      {"timer 1, 0x80", 0x02, 0x80, 0x01, 0x40, 128 * kTick1},
      {"timer 1, full count", 0x02, 0x00, 0x01, 0x40, 256 * kTick1},
      {"timer 2, one tick", 0x03, 0xFF, 0x02, 0x20, 1152},
      {"timer 2, 0x9C", 0x03, 0x9C, 0x02, 0x20, 100 * kTick2},
      {"timer 2, full count", 0x03, 0x00, 0x02, 0x20, 256 * kTick2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Timers timers;
    // 5000 is not a multiple of either tick length, so the test fails if ticks follow a
    // free-running grid instead of the start write.
    const int64_t start_clock = 5000;
    timers.Write(row.count_reg, row.count, NsAtClock(start_clock - 100));
    timers.Write(0x04, row.control, NsAtClock(start_clock));
    const int64_t overflow_ns = NsAtClock(start_clock + row.overflow_clocks);
    EXPECT_EQ(timers.Status(overflow_ns - 1), 0x06);
    EXPECT_EQ(timers.Status(overflow_ns), 0x86 | row.flag);
    // The flag stays set, however long nobody clears it.
    EXPECT_EQ(timers.Status(overflow_ns + 3'600'000'000'000), 0x86 | row.flag);
  }
}

TEST(TimersTest, MasksActOnTheirOwnTimerOnly) {
  struct Row {
    uint8_t control;
    uint8_t status;
  };
  // Control bits 0x01 and 0x02 start timers 1 and 2; 0x40 and 0x20 mask them. In the status, 0x40
  // and 0x20 are their flags and 0x80 is set when either flag is, so masking both leaves 0x06. The
  // read at 1 ms, about 3579 clocks, comes after both periods.
  const Row rows[] = {
      {0x03, 0xE6},  // both run, none masked
      {0x43, 0xA6},  // timer 1 masked
      {0x23, 0xC6},  // timer 2 masked
      {0x63, 0x06},  // both masked
      {0x01, 0xC6},  // timer 1 only
      {0x02, 0xA6},  // timer 2 only
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    Timers timers;
    timers.Write(0x02, 0xFF, 0);
    timers.Write(0x03, 0xFF, 0);
    timers.Write(0x04, row.control, 1000);
    EXPECT_EQ(timers.Status(1'000'000), row.status);
  }
}

TEST(TimersTest, IrqResetClearsFlagsAndLeavesTimersRunning) {
  Timers timers;
  timers.WriteAtClock(0x02, 0xFE, 0);  // two ticks: 576 clocks
  timers.WriteAtClock(0x03, 0xFF, 0);
  timers.WriteAtClock(0x04, 0x23, 0);  // both run, timer 2 masked
  EXPECT_EQ(timers.StatusAtClock(576), 0xC6);
  // Taken literally, 0x80 has both start bits clear and would stop the timers. The next overflow
  // stays at 2 * 576 = 1152, counted from the start and not from this reset.
  timers.WriteAtClock(0x04, 0x80, 600);  // bits 6-0 ignored: still running, mask kept
  EXPECT_EQ(timers.StatusAtClock(600), 0x06);
  EXPECT_EQ(timers.StatusAtClock(1151), 0x06);
  EXPECT_EQ(timers.StatusAtClock(1152), 0xC6);  // the next overflow, a period later
  timers.WriteAtClock(0x04, 0x80, 1200);
  EXPECT_EQ(timers.StatusAtClock(1000000), 0xC6);  // timer 2 still masked
}

TEST(TimersTest, MaskingClearsAFlagAndUnmaskingDoesNotRestoreIt) {
  Timers timers;
  timers.WriteAtClock(0x02, 0x00, 0);
  timers.WriteAtClock(0x04, 0x01, 0);
  const int64_t period = 256 * kTick1;
  EXPECT_EQ(timers.StatusAtClock(period), 0xC6);
  timers.WriteAtClock(0x04, 0x41, period + 10);  // mask: flag cleared, counter runs on
  // The overflows at two and three periods happen under the mask and leave no flag behind, so
  // unmasking has nothing to show until the fourth.
  EXPECT_EQ(timers.StatusAtClock(3 * period), 0x06);
  timers.WriteAtClock(0x04, 0x01, 3 * period + 10);  // unmask
  EXPECT_EQ(timers.StatusAtClock(4 * period - 1), 0x06);
  EXPECT_EQ(timers.StatusAtClock(4 * period), 0xC6);  // the counter kept its rhythm
}

TEST(TimersTest, StoppingHoldsTheTimerAndRestartingReloads) {
  Timers timers;
  timers.WriteAtClock(0x02, 0xF0, 0);  // 16 ticks
  timers.WriteAtClock(0x04, 0x01, 0);
  timers.WriteAtClock(0x04, 0x00, 15 * kTick1);  // stopped one tick early
  EXPECT_EQ(timers.StatusAtClock(100 * kTick1), 0x06);
  // Restarting loads the full 16 ticks again, giving 116; resuming with the one tick left would
  // overflow at 101.
  timers.WriteAtClock(0x04, 0x01, 100 * kTick1);
  EXPECT_EQ(timers.StatusAtClock(116 * kTick1 - 1), 0x06);
  EXPECT_EQ(timers.StatusAtClock(116 * kTick1), 0xC6);
}

TEST(TimersTest, StartWhileRunningAndCountChangesWaitForTheReload) {
  Timers timers;
  timers.WriteAtClock(0x02, 0xF0, 0);  // 16 ticks
  timers.WriteAtClock(0x04, 0x01, 0);
  timers.WriteAtClock(0x04, 0x01, 10 * kTick1);  // already running: no reload
  timers.WriteAtClock(0x02, 0xFC, 12 * kTick1);  // 4 ticks, from the next reload on
  EXPECT_EQ(timers.StatusAtClock(16 * kTick1 - 1), 0x06);
  EXPECT_EQ(timers.StatusAtClock(16 * kTick1), 0xC6);
  timers.WriteAtClock(0x04, 0x80, 17 * kTick1);
  EXPECT_EQ(timers.StatusAtClock(20 * kTick1 - 1), 0x06);
  EXPECT_EQ(timers.StatusAtClock(20 * kTick1), 0xC6);
  // The answer is strictly later than the clock asked about: an overflow at tick 20 itself yields
  // 24. From 30, the 4-tick rhythm 20, 24, 28, 32 gives 32.
  EXPECT_EQ(timers.NextTimer1OverflowClock(20 * kTick1), 24 * kTick1);
  EXPECT_EQ(timers.NextTimer1OverflowClock(30 * kTick1), 32 * kTick1);
}

TEST(TimersTest, OtherRegistersAndResetLeaveNoTrace) {
  Timers timers;
  for (int reg = 0; reg < 256; ++reg) {
    if (reg == 0x02 || reg == 0x03 || reg == 0x04) continue;
    timers.WriteAtClock(static_cast<uint8_t>(reg), 0xFF, reg);
  }
  EXPECT_EQ(timers.StatusAtClock(1'000'000), 0x06);
  // -1 means that timer 1 is not running, so no overflow is coming.
  EXPECT_EQ(timers.NextTimer1OverflowClock(0), -1);
  timers.WriteAtClock(0x02, 0xFF, 0);
  timers.WriteAtClock(0x04, 0x03, 0);
  EXPECT_EQ(timers.StatusAtClock(1'000'000), 0xE6);
  // Reset must both clear the flags and stop the counters; a timer left running would have set its
  // flag again by the later read.
  timers.Reset();
  EXPECT_EQ(timers.StatusAtClock(2'000'000), 0x06);
}

}  // namespace
}  // namespace opl2
