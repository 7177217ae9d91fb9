// The port bus, and the OPL2 timers as the program reads them from the card's ports and as
// the chip that makes the sound runs them.
#include "pc/machine/port_bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/machine/devices.h"
#include "pc/opl2/chip.h"
#include "pc/opl2/stamped_renderer.h"
#include "support/collecting_sink.h"

namespace {

using machine::PortBus;

TEST(PortBusTest, AClaimedPortReachesItsDeviceAndEveryOtherAccessIsCounted) {
  PortBus bus;
  uint8_t latch = 0x5A;
  std::vector<uint8_t> written;
  bus.Claim(
      0x100, "both ways", [&] { return latch; }, [&](uint8_t v) { latch = v; });
  bus.Claim(0x101, "writes only", {}, [&](uint8_t v) { written.push_back(v); });

  struct Case {
    uint16_t port;
    bool write;
    uint8_t value;  // written, or read back
    uint64_t unclaimed_after;
  } cases[] = {
      {0x100, false, 0x5A, 0},  // the device's value
      {0x100, true, 0x33, 0},  {0x100, false, 0x33, 0}, {0x101, true, 0x44, 0},
      {0x101, false, 0xFF, 1},  // a direction the device does not decode: open bus
      {0x102, true, 0x01, 2},   // no device
      {0x102, false, 0xFF, 3}, {0x500, false, 0xFF, 4},  // 0x100 with bit 10 set: the PC decodes 10
                                                         // bits, no alias
  };
  int64_t now_ns = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.port << (c.write ? " out" : " in"));
    now_ns += 1000;
    if (c.write) {
      bus.Out(c.port, c.value, now_ns);
    } else {
      EXPECT_EQ(bus.In(c.port, now_ns), c.value);
    }
    EXPECT_EQ(bus.Unclaimed().count, c.unclaimed_after);
  }
  EXPECT_EQ(written, std::vector<uint8_t>{0x44});
  const machine::PortAccess first = bus.Unclaimed().first;
  EXPECT_EQ(first.port, 0x101);
  EXPECT_FALSE(first.is_write);
  EXPECT_EQ(first.time_ns, 5000);
  EXPECT_STREQ(bus.DeviceAt(0x101), "writes only");
  EXPECT_EQ(bus.DeviceAt(0x102), nullptr);
  EXPECT_EQ(bus.DeviceAt(0x500), nullptr);
}

// The status the program reads at 0x388 comes from the ports' timers, in machine time; the
// chip's own come from the samples it has made. Fed the same writes, they agree at the
// start of every sample.
TEST(OplTimersTest, ThePortsAndTheChipAgreeAtEverySample) {
  struct Write {
    int64_t time_ns;
    uint8_t reg, value;
  };
  const std::vector<Write> writes = {
      {1000, 0x04, 0x60},     // both masked, flags reset
      {2000, 0x04, 0x80},     // IRQ reset
      {3500, 0x02, 0xFF},     // timer 1: one tick
      {4100, 0x03, 0xFE},     // timer 2: two ticks
      {70000, 0x04, 0x21},    // timer 1 started, timer 2 masked
      {400000, 0x04, 0x80},   // flags reset, timers run on
      {401234, 0x02, 0xF0},   // a new count, taken at the next reload
      {900000, 0x04, 0x02},   // timer 1 stopped, timer 2 started
      {2500000, 0x04, 0x42},  // timer 1 masked
      {3000007, 0x04, 0x80},  // flags reset
      {3000500, 0x04, 0x03},  // both running
      {6000000, 0x04, 0x00},  // both stopped
  };
  machine::OplPorts ports(true);
  opl2::Chip chip;
  testing_support::CollectingSink sink;
  opl2::StampedRenderer renderer(chip, sink);

  size_t next_write = 0;
  int flag_changes = 0;
  uint8_t last_status = 0;
  const int64_t last_sample = opl2::SampleAt(6500000);
  for (int64_t sample = 0; sample <= last_sample; ++sample) {
    const int64_t time_ns = opl2::SampleStartNs(sample);
    while (next_write < writes.size() && writes[next_write].time_ns < time_ns) {
      const Write& w = writes[next_write++];
      ports.WriteAddress(w.reg);
      ports.WriteData(w.value, w.time_ns);
      renderer.Write(w.time_ns, w.reg, w.value);
    }
    const uint8_t status = ports.ReadStatus(time_ns);
    ASSERT_EQ(status, renderer.Status(time_ns)) << "sample " << sample;
    if (status != last_status) ++flag_changes;
    last_status = status;
  }
  EXPECT_GT(flag_changes, 6);  // the writes above made both flags rise and fall
}

}  // namespace
