// The machine on the host's clock: delays, halts and retrace polls in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include "pc/machine/devices.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"

namespace {

constexpr int64_t kMs = 1000000;

// How long this thread has waited for a CPU while it could run, in nanoseconds (the second
// figure of /proc/thread-self/schedstat); 0 where the kernel does not say.
int64_t RunQueueWaitNs() {
  std::ifstream stat("/proc/thread-self/schedstat");
  int64_t running_ns = 0, waiting_ns = 0;
  stat >> running_ns >> waiting_ns;
  return stat ? waiting_ns : 0;
}

TEST(RealTimeMachine, FollowsTheHostClock) {
  machine::Machine m(machine::MachineConfig{.time_mode = machine::TimeMode::kReal});
  machine::Machine::Binding bind(m);
  const auto start = std::chrono::steady_clock::now();
  platform::Delay(120);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(120));
  EXPECT_GE(m.NowNs(), 120 * kMs);
  EXPECT_GE(m.Probe().BiosTickCount(), 2u) << "the BIOS timer ticks at 18.2 Hz of host time";
  const int64_t before = m.NowNs();
  platform::Halt();
  // The next tick is at most 54.9 ms away; the bound leaves room for a loaded host's late
  // wake-up but not for a second tick.
  EXPECT_LE(m.NowNs() - before, 100 * kMs) << "a halt ends at the next timer tick";
}

// The clock other threads read (front-ends, the audio thread) is the one the machine reads at
// its interrupt points: read on another thread just before a platform call, it is never
// later than the time the program then sees, nor behind what the program saw before.
TEST(RealTimeMachine, ItsClockIsTheTimeTheProgramSeesAtItsNextInterruptPoint) {
  machine::Machine m(machine::MachineConfig{.time_mode = machine::TimeMode::kReal});
  machine::Machine::Binding bind(m);
  platform::Delay(5);
  const int64_t seen_before = m.NowNs();
  int64_t read_elsewhere = 0;
  std::thread([&] { read_elsewhere = m.Clock().NowNs(); }).join();
  platform::PortIn(0x61);
  EXPECT_GE(read_elsewhere, seen_before);
  EXPECT_LE(read_elsewhere, m.NowNs());
}

// A poll loop on input status 1 sees every retrace within its frame in real time, however
// late the host wakes from the machine's sleeps: fade steps (wait for a retrace, then load
// the DAC and reset the attribute flip-flop with one read) advance one frame each.
TEST(RealTimeMachine, APollLoopSeesEveryRetraceWhateverTheHostsWakeUpLatency) {
  struct LateHost : machine::MachineHost {
    machine::Machine* m = nullptr;
    std::chrono::microseconds latency{0};
    void WaitHost(int64_t deadline_ns) override {
      std::this_thread::sleep_for(std::chrono::nanoseconds(deadline_ns - m->NowNs()) + latency);
    }
  };
  // A retrace never seen ends the test after 5 s instead of hanging it.
  auto wait_retrace = [](const machine::Machine& m) {
    const int64_t give_up_ns = m.NowNs() + 5'000'000'000;
    while ((platform::PortIn(0x3DA) & 0x08) != 0) {
    }
    while ((platform::PortIn(0x3DA) & 0x08) == 0) {
      if (m.NowNs() > give_up_ns) return false;
    }
    return true;
  };
  constexpr int kSteps = 40;
  // A step in which the host kept this thread from the CPU for a third of a frame or more
  // (the machine runs beside other work) may come a frame late: it is the host's, not the
  // poll's. Of the others a stall may still cost one now and then; a poll that misses
  // retraces costs most of them.
  constexpr int64_t kHostStallNs = 14'270'000 / 3;
  constexpr int kStallsAllowed = kSteps / 8;
  for (const int latency_us : {0, 300, 3000}) {
    SCOPED_TRACE(latency_us);
    machine::Machine m(machine::MachineConfig{.time_mode = machine::TimeMode::kReal});
    LateHost host;
    host.m = &m;
    host.latency = std::chrono::microseconds(latency_us);
    m.SetHost(&host);
    machine::Machine::Binding bind(m);
    std::vector<uint64_t> frames;
    std::vector<bool> host_stalled;
    for (int step = 0; step < kSteps; ++step) {
      const int64_t waited_before_ns = RunQueueWaitNs();
      ASSERT_TRUE(wait_retrace(m)) << "no retrace seen in 5 s";
      host_stalled.push_back(RunQueueWaitNs() - waited_before_ns >= kHostStallNs);
      frames.push_back(machine::FrameClock::FrameAtOrAfter(m.NowNs() + 1) - 1);
      platform::PortOut(0x3C8, 0);
      for (int i = 0; i < 48; ++i) platform::PortOut(0x3C9, static_cast<uint8_t>(step));
      platform::PortIn(0x3DA);
      for (uint8_t i = 0; i < 16; ++i) {
        platform::PortOut(0x3C0, i);
        platform::PortOut(0x3C0, i);
      }
      platform::PortOut(0x3C0, 0x30);
    }
    int late_steps = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
      EXPECT_GE(frames[i], frames[i - 1] + 1) << "a retrace reported twice";
      if (frames[i] != frames[i - 1] + 1 && !host_stalled[i]) ++late_steps;
    }
    EXPECT_LE(late_steps, kStallsAllowed);
    m.SetHost(nullptr);
  }
}

}  // namespace
