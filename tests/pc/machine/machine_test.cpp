// The emulated PC: interrupts, the timer, the keyboard path, the VGA and the OPL2 status.
#include "pc/machine/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "pc/machine/devices.h"
#include "pc/platform.h"

namespace {

using machine::Machine;

constexpr int64_t kMs = 1000000;

// What the test handlers saw, in order.
std::vector<std::string> g_events;
Machine* g_machine = nullptr;

void RecordTimer() {
  g_events.push_back("timer@" + std::to_string(g_machine->NowNs() / 1000));
  platform::PortOut(0x20, 0x20);
}
void RecordKeyboard() {
  g_events.push_back("key:" + std::to_string(platform::PortIn(0x60)));
  platform::PortOut(0x20, 0x20);
}
void TimerWithoutEoi() { g_events.push_back("timer"); }

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() : bind_(m_) {
    g_events.clear();
    g_machine = &m_;
  }
  Machine m_;
  Machine::Binding bind_;
};

TEST_F(MachineTest, TimerHasPriorityOverKeyboardAndEachWaitsForEndOfInterrupt) {
  platform::SetInterruptVector(platform::kTimerVector, RecordTimer);
  platform::SetInterruptVector(platform::kKeyboardVector, RecordKeyboard);
  platform::DisableInterrupts();
  m_.QueueScanCode(0, 0x1E);
  platform::Delay(60);  // past the first BIOS-rate tick (54.9 ms)
  EXPECT_TRUE(g_events.empty()) << "nothing is delivered with interrupts disabled";
  platform::EnableInterrupts();
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].substr(0, 6), "timer@");
  EXPECT_EQ(g_events[1], "key:30");

  // Without an end-of-interrupt the timer stays in service: no further ticks, no keys.
  g_events.clear();
  platform::SetInterruptVector(platform::kTimerVector, TimerWithoutEoi);
  m_.QueueScanCode(m_.NowNs() + 60 * kMs, 0x9E);
  platform::Delay(200);
  EXPECT_EQ(g_events, std::vector<std::string>{"timer"});
  platform::SetInterruptVector(platform::kTimerVector, RecordTimer);
  platform::PortOut(0x20, 0x20);  // end the interrupt in service
  EXPECT_EQ(g_events.back(), "key:158") << "the keyboard comes through after the end";
}

TEST_F(MachineTest, TimerTicksAtExactFractionsAndNewReloadTakesEffectAfterTheInterval) {
  platform::SetInterruptVector(platform::kTimerVector, RecordTimer);
  platform::PortOut(0x40, 0x37);
  platform::PortOut(0x40, 0x5D);  // 0x5D37: 50.0 Hz, from the next interval on
  const int64_t start = m_.NowNs();
  platform::Delay(1000);
  // The first tick ends the BIOS's 65536-count interval; 0x5D37 counts from then on.
  ASSERT_GE(g_events.size(), 2u);
  auto micros = [](const std::string& e) { return std::stoll(e.substr(6)); };
  const int64_t first_us = micros(g_events[0]);
  EXPECT_EQ(first_us, (65536LL * 1000000000 + 1193181) / 1193182 / 1000);
  // Then one tick every 0x5D37 counts to the end of the delay.
  const double interval_us = 0x5D37 * 1e6 / 1193182;
  EXPECT_NEAR(static_cast<double>(micros(g_events[1]) - first_us), interval_us, 1.0);
  EXPECT_EQ(static_cast<double>(g_events.size() - 1),
            std::floor(static_cast<double>(start / 1000 + 1000000 - first_us) / interval_us));
  EXPECT_EQ(m_.Probe().PitReload(), 0x5D37u);

  // Ten thousand ticks at 1193 counts do not drift: tick k falls at k * 1193 input clocks.
  g_events.clear();
  platform::PortOut(0x40, 1193 & 0xFF);
  platform::PortOut(0x40, 1193 >> 8);
  platform::Delay(25);  // let the current 0x5D37 interval end
  const size_t skip = g_events.size();
  platform::Delay(10000);
  ASSERT_GT(g_events.size(), skip + 9990);
  const int64_t first = micros(g_events[skip]);
  const int64_t last = micros(g_events[skip + 9990]);
  EXPECT_NEAR(static_cast<double>(last - first), 9990.0 * 1193 * 1e6 / 1193182, 1.0);
}

TEST_F(MachineTest, HaltWaitsForTheNextInterruptAndDelayRunsHandlersOnTheWay) {
  const int64_t before = m_.NowNs();
  platform::Halt();
  // The BIOS timer runs at 18.2 Hz: the first tick after power-on is 54.9 ms in.
  EXPECT_EQ(m_.Probe().BiosTickCount(), 1u);
  EXPECT_NEAR(static_cast<double>(m_.NowNs() - before) / kMs, 54.925, 0.01);
  platform::Delay(1000);
  EXPECT_EQ(m_.Probe().BiosTickCount(), 19u);
}

TEST_F(MachineTest, PortAccessCostsOneMicrosecondOfVirtualTime) {
  const int64_t before = m_.NowNs();
  for (int i = 0; i < 100; ++i) platform::PortIn(0x61);
  EXPECT_EQ(m_.NowNs() - before, 100 * 1000);
}

TEST_F(MachineTest, ScanCodesReachTheBiosBufferAndTheConsole) {
  // 'a', Shift+'b', Up on the grey cursor block, Enter.
  const uint8_t codes[] = {0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA, 0xE0, 0x48, 0xE0, 0xC8, 0x1C, 0x9C};
  int64_t t = 0;
  for (uint8_t code : codes) m_.QueueScanCode(t += kMs, code);
  EXPECT_EQ(platform::ConsoleReadKey(), 'a');
  EXPECT_EQ(platform::ConsoleReadKey(), 'B');
  EXPECT_EQ(platform::ConsoleReadKey(), 0) << "an extended key is a zero byte...";
  EXPECT_EQ(platform::ConsoleReadKey(), 0x48) << "...then its scan code";
  EXPECT_EQ(platform::ConsoleReadKey(), '\r');
  EXPECT_FALSE(platform::ConsoleKeyPressed());
  EXPECT_TRUE(m_.Probe().KeyboardBufferEmpty());
}

// The keyboard sends one byte at a time: the next lands one transmission time (1 ms) after
// the previous was read, never while the output buffer is full, and none is dropped.
std::vector<int64_t> g_read_us;
uint32_t g_read_delay_ms = 0;
void ReadKeyLate() {
  if (g_read_delay_ms != 0) platform::Delay(g_read_delay_ms);
  const uint8_t code = platform::PortIn(0x60);
  g_read_us.push_back(g_machine->NowNs() / 1000);
  g_events.push_back("key:" + std::to_string(code));
  platform::PortOut(0x20, 0x20);
}

TEST_F(MachineTest, KeyBytesLandOneTransmissionAfterThePreviousWasRead) {
  platform::SetInterruptVector(platform::kKeyboardVector, ReadKeyLate);
  struct Case {
    const char* name;
    std::vector<int64_t> at_us;  // when each byte is queued
    uint32_t read_delay_ms;      // how long the handler takes before it reads port 0x60
    std::vector<int64_t> read_us;
  } cases[] = {
      // Each read is one port access (1 us) after the byte landed.
      {"one byte lands at its time", {10'000}, 0, {10'001}},
      {"bytes far apart keep their times", {10'000, 20'000}, 0, {10'001, 20'001}},
      {"bytes of one moment", {10'000, 10'000, 10'000}, 0, {10'001, 11'002, 12'003}},
      {"a byte queued just after a read", {10'000, 10'500}, 0, {10'001, 11'002}},
      {"a slow reader holds the next byte back", {10'000, 10'000}, 5, {15'001, 21'002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_events.clear();
    g_read_us.clear();
    g_read_delay_ms = c.read_delay_ms;
    const int64_t origin_ns = m_.NowNs();
    for (int64_t at_us : c.at_us) m_.QueueScanCode(origin_ns + at_us * 1000, 0x10);
    platform::Delay(40);
    for (int64_t& us : g_read_us) us -= origin_ns / 1000;
    EXPECT_EQ(g_read_us, c.read_us);
  }
  g_read_delay_ms = 0;

  // Forty bytes queued for one moment while interrupts are off: the first waits in the
  // output buffer, the rest behind it, and all come through in order afterwards.
  g_events.clear();
  platform::DisableInterrupts();
  for (int i = 0; i < 40; ++i) m_.QueueScanCode(m_.NowNs(), static_cast<uint8_t>(i));
  platform::Delay(100);
  EXPECT_TRUE(g_events.empty());
  platform::EnableInterrupts();
  platform::Delay(60);
  ASSERT_EQ(g_events.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(g_events[i], "key:" + std::to_string(i));
}

TEST_F(MachineTest, DacAutoIncrementAndAttributeFlipFlop) {
  platform::PortOut(0x3C8, 14);
  for (uint8_t v : {1, 2, 3, 4, 5, 6, 0x7F}) platform::PortOut(0x3C9, v);
  EXPECT_EQ(m_.Probe().DacEntry(14), (machine::Rgb6{1, 2, 3}));
  EXPECT_EQ(m_.Probe().DacEntry(15), (machine::Rgb6{4, 5, 6}));
  EXPECT_EQ(m_.Probe().DacEntry(16).r, 0x3F) << "levels keep 6 bits";
  platform::PortOut(0x3C7, 15);
  EXPECT_EQ(platform::PortIn(0x3C9), 4);
  EXPECT_EQ(platform::PortIn(0x3C9), 5);
  EXPECT_EQ(platform::PortIn(0x3C9), 6);

  // Palette registers are written only while the palette address source is clear, and
  // the screen is blanked meanwhile.
  platform::PortIn(0x3DA);
  platform::PortOut(0x3C0, 0x26);  // index 6 with the source bit set: locked
  platform::PortOut(0x3C0, 0x06);
  EXPECT_EQ(m_.Probe().AttributeRegister(6), 0x14);
  platform::PortOut(0x3C0, 0x06);  // index 6, source clear
  platform::PortOut(0x3C0, 0x06);
  EXPECT_EQ(m_.Probe().AttributeRegister(6), 0x06);
  EXPECT_TRUE(m_.CaptureFrame().blanked);
  platform::PortOut(0x3C0, 0x30);  // index 0x10 with the source bit: display on again
  EXPECT_FALSE(m_.CaptureFrame().blanked);
  platform::PortIn(0x3DA);  // back to the index state
  platform::PortOut(0x3C0, 0x30);
  platform::PortOut(0x3C0, 0x04);  // mode control: blink off
  EXPECT_FALSE(m_.CaptureFrame().blink_enabled);

  // The sequencer's clocking mode: 8-dot cells, read back; mode 3 makes them 9 dots again.
  EXPECT_FALSE(m_.CaptureFrame().eight_dot_cells);
  platform::PortOut(0x3C4, 0x01);
  platform::PortOut(0x3C5, 0x01);
  EXPECT_TRUE(m_.CaptureFrame().eight_dot_cells);
  EXPECT_EQ(platform::PortIn(0x3C5), 0x01);
  platform::PortOut(0x3C4, 0x02);  // another register: the cells stay as they are
  platform::PortOut(0x3C5, 0x00);
  EXPECT_TRUE(m_.CaptureFrame().eight_dot_cells);
  platform::Registers regs;
  regs.ax = 0x0003;
  platform::CallInterrupt(0x10, regs);
  EXPECT_FALSE(m_.CaptureFrame().eight_dot_cells);
}

// CRTC register 0x08, the preset row scan: the frame starts that many lines down, the row
// after the 25th in video memory showing below; it reads back, and mode 3 resets it.
TEST_F(MachineTest, ThePresetRowScanAndTheRowBelowTheScreen) {
  uint8_t* video = platform::TextVideoMemory();
  video[platform::kTextBytes] = 'N';
  video[platform::kTextBytes + 2 * 79 + 1] = 0x4E;
  const struct { uint8_t written, shown; } cases[] = {{0, 0}, {5, 5}, {15, 15}, {0x3F, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.written});
    platform::PortOut(0x3D4, 0x08);
    platform::PortOut(0x3D5, c.written);
    EXPECT_EQ(platform::PortIn(0x3D5), c.written & 0x1F);
    const machine::Frame frame = m_.CaptureFrame();
    EXPECT_EQ(frame.scan_offset, c.shown);
    EXPECT_EQ(frame.next_row[0], 'N');
    EXPECT_EQ(frame.next_row[2 * 79 + 1], 0x4E);
  }
  platform::Registers regs;
  regs.ax = 0x0003;
  platform::CallInterrupt(0x10, regs);
  EXPECT_EQ(m_.CaptureFrame().scan_offset, 0);
}

TEST_F(MachineTest, Mode3DefaultsAndTheVideoCalls) {
  uint8_t* video = platform::TextVideoMemory();
  video[0] = 'X';
  platform::Registers regs;
  regs.ax = 0x0003;
  platform::CallInterrupt(0x10, regs);
  const machine::Frame frame = m_.CaptureFrame();
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(frame.cells[2 * i], 0x20);
    ASSERT_EQ(frame.cells[2 * i + 1], 0x07);
  }
  const uint8_t mapping[16] = {0,    1,    2,    3,    4,    5,    0x14, 7,
                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m_.Probe().AttributeRegister(i), mapping[i]) << i;
  EXPECT_EQ(frame.colours[6], (machine::Rgb6{0x2A, 0x15, 0x00})) << "brown through DAC 0x14";
  EXPECT_EQ(frame.colours[8], (machine::Rgb6{0x15, 0x15, 0x15}));
  EXPECT_EQ(frame.colours[15], (machine::Rgb6{0x3F, 0x3F, 0x3F}));
  EXPECT_TRUE(frame.blink_enabled);
  EXPECT_TRUE(frame.cursor_enabled);

  regs = {};
  regs.ax = 0x1003;  // BL = 0: bright backgrounds
  platform::CallInterrupt(0x10, regs);
  regs = {};
  regs.ax = 0x0100;
  regs.cx = 0x2000;  // cursor off
  platform::CallInterrupt(0x10, regs);
  EXPECT_FALSE(m_.CaptureFrame().blink_enabled);
  EXPECT_FALSE(m_.CaptureFrame().cursor_enabled);
}

TEST_F(MachineTest, RetraceStartsAt70HzAndLastsTwoLines) {
  // Poll input status 1 and record where bit 3 rises and falls (a poll far from a retrace
  // may sleep until shortly before it, so a change is dated by the poll's start).
  std::vector<int64_t> rises, falls;
  bool in_retrace = (platform::PortIn(0x3DA) & 0x08) != 0;
  while (rises.size() < 3) {
    const int64_t poll_ns = m_.NowNs();
    const bool now = (platform::PortIn(0x3DA) & 0x08) != 0;
    if (now && !in_retrace) rises.push_back(m_.NowNs());
    if (!now && in_retrace && !rises.empty()) falls.push_back(poll_ns);
    in_retrace = now;
  }
  const double frame_ns = 1e9 * 800 * 449 / 25175000;
  EXPECT_NEAR(static_cast<double>(rises[1] - rises[0]), frame_ns, 1000.0);
  EXPECT_NEAR(static_cast<double>(rises[2] - rises[1]), frame_ns, 1000.0);
  EXPECT_NEAR(static_cast<double>(falls[0] - rises[0]), 2 * 800 * 1e9 / 25175000, 1000.0);
  EXPECT_NEAR(1e9 / frame_ns, 70.086, 0.001);
}

TEST_F(MachineTest, ARetraceMissedBetweenTwoReadsIsReportedOnce) {
  // Just after a retrace, then a stall that spans the whole next retrace (as a host that
  // wakes late would): the next read reports that retrace, once.
  while ((platform::PortIn(0x3DA) & 0x08) == 0) {
  }
  while ((platform::PortIn(0x3DA) & 0x08) != 0) {
  }
  platform::Delay(15);
  EXPECT_EQ(platform::PortIn(0x3DA) & 0x08, 0x08);
  EXPECT_EQ(platform::PortIn(0x3DA) & 0x08, 0x00);
}

TEST_F(MachineTest, FramesAreCapturedAtEachRetraceForTheHost) {
  struct Recorder : machine::MachineHost {
    std::vector<machine::Frame> frames;
    void OnFrame(const machine::Frame& f) override { frames.push_back(f); }
  } host;
  m_.SetHost(&host);
  platform::TextVideoMemory()[0] = 'A';
  platform::Delay(100);
  ASSERT_EQ(host.frames.size(), 8u) << "frames at 0, 14.3, ..., 99.9 ms";
  EXPECT_EQ(host.frames[0].Char(0, 0), 'A');
  EXPECT_EQ(host.frames[7].number, 7u);
  EXPECT_EQ(host.frames[7].time_ns, machine::FrameClock::RetraceStartNs(7));
  m_.SetHost(nullptr);
}

TEST_F(MachineTest, OplStatusFollowsTheTimersAndIsOpenBusWithoutACard) {
  auto write = [](uint8_t reg, uint8_t value) {
    platform::PortOut(0x388, reg);
    platform::PortOut(0x389, value);
  };
  write(0x04, 0x60);
  write(0x04, 0x80);
  EXPECT_EQ(platform::PortIn(0x388) & 0xE0, 0x00);
  write(0x02, 0xFF);
  write(0x04, 0x21);
  platform::Delay(1);
  EXPECT_EQ(platform::PortIn(0x388) & 0xE0, 0xC0);

  Machine no_card(machine::MachineConfig{.adlib = false});
  Machine::Binding bind(no_card);
  std::vector<machine::OplWrite> writes;
  struct Sink : machine::OplSink {
    std::vector<machine::OplWrite>* out;
    void OnOplWrite(const machine::OplWrite& w) override { out->push_back(w); }
  } sink;
  sink.out = &writes;
  no_card.AddOplSink(&sink);
  write(0x20, 0x01);
  EXPECT_EQ(platform::PortIn(0x388), 0xFF);
  EXPECT_TRUE(writes.empty());
}

TEST_F(MachineTest, WindowsIdentificationAnswersOnlyWhenConfigured) {
  struct Case {
    int major, minor;
    uint16_t ax, bx;
  } cases[] = {{0, 0, 0x160A, 0}, {3, 10, 0, 0x030A}, {4, 0, 0, 0x0400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major);
    Machine m(machine::MachineConfig{.windows_major = c.major, .windows_minor = c.minor});
    Machine::Binding bind(m);
    platform::Registers regs;
    regs.ax = 0x160A;
    platform::CallInterrupt(0x2F, regs);
    EXPECT_EQ(regs.ax, c.ax);
    EXPECT_EQ(regs.bx, c.bx);
  }
}

TEST_F(MachineTest, ExhaustedHeapIsRunError203) {
  m_.SetHeapLimit(1000);
  void* a = platform::GetMem(600);
  ASSERT_NE(a, nullptr);
  try {
    platform::GetMem(600);
    FAIL() << "no run-time error";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.exit_code, 203);
  }
  EXPECT_EQ(m_.LastRunError(),
            "Runtime error 203: heap overflow: no room for a block of 600 bytes");
  platform::FreeMem(a, 600);
  EXPECT_EQ(m_.Probe().HeapInUse(), 0u);
  m_.Probe().FailAllocationAt(2);
  void* b = platform::GetMem(10);
  EXPECT_THROW(platform::GetMem(10), machine::ProgramExit);
  platform::FreeMem(b, 10);
}

void CallVideo(uint16_t ax, uint16_t bx = 0) {
  platform::Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  platform::CallInterrupt(0x10, regs);
}

uint8_t ReadCrtc(uint8_t index) {
  platform::PortOut(0x3D4, index);
  return platform::PortIn(0x3D5);
}

// INT 10h AX=1112h puts the BIOS's 8-line font into the character generator and makes the
// screen 50 rows of 8-line cells; AX=1114h brings back the 16-line ROM font and 25 rows.
// Without an 8-line font the machine changes the cells alone.
TEST(MachineTextRows, TheBiosFontsSetTheRowsOfTheScreen) {
  auto rom = std::make_shared<std::vector<uint8_t>>(machine::kRomFont8Bytes);
  for (size_t i = 0; i < rom->size(); ++i) (*rom)[i] = static_cast<uint8_t>(i * 7 + 1);
  for (const bool with_font : {true, false}) {
    SCOPED_TRACE(with_font);
    machine::MachineConfig config;
    if (with_font) config.rom_font_8 = rom;
    Machine m(config);
    Machine::Binding bind(m);
    uint8_t* video = platform::TextVideoMemory();
    video[2 * (49 * 80 + 79)] = 'Z';
    EXPECT_EQ(m.CaptureFrame().rows, 25);
    EXPECT_EQ(m.CaptureFrame().cells[2 * (49 * 80 + 79)], 0) << "not on a 25-row screen";

    CallVideo(0x1112);
    machine::Frame frame = m.CaptureFrame();
    EXPECT_EQ(frame.rows, 50);
    EXPECT_EQ(frame.cell_lines, 8);
    EXPECT_EQ(frame.Char(79, 49), 'Z');
    EXPECT_EQ(ReadCrtc(0x09), 0x47) << "the register's other bits kept";
    EXPECT_EQ(ReadCrtc(0x12), 0x8F) << "400 lines displayed, as before";
    EXPECT_EQ(frame.cursor_start, 6);
    EXPECT_EQ(frame.cursor_end, 7);
    if (with_font) {
      ASSERT_NE(frame.font, nullptr);
      const uint8_t* glyph = frame.font->Glyph('A', 0x07);
      ASSERT_NE(glyph, nullptr);
      for (int y = 0; y < machine::FontMemory::kSlotBytes; ++y) {
        EXPECT_EQ(glyph[y], y < 8 ? (*rom)['A' * 8 + y] : 0) << y;
      }
    } else {
      EXPECT_EQ(frame.font, nullptr);
    }
    // The BIOS teletype scrolls at the last of the 50 rows.
    for (int i = 0; i < 60; ++i) platform::ConsoleWriteLine();
    EXPECT_EQ(m.CaptureFrame().cursor_y, 49);

    CallVideo(0x1114);
    frame = m.CaptureFrame();
    EXPECT_EQ(frame.rows, 25);
    EXPECT_EQ(frame.cell_lines, 16);
    EXPECT_EQ(frame.font, nullptr) << "the ROM font again";
    EXPECT_EQ(ReadCrtc(0x09), 0x4F);
    EXPECT_EQ(frame.cursor_start, 14);
    EXPECT_EQ(frame.cursor_end, 15);
  }
}

// The rows come from the CRT controller: displayed lines (vertical display end + 1, bits 8
// and 9 in the overflow register) over the cell's lines (maximum scan line + 1).
TEST_F(MachineTest, TheRowsAreTheDisplayedLinesOverTheCellLines) {
  const struct {
    uint8_t max_scan_line, display_end, overflow;
    int rows, cell_lines;
  } cases[] = {
      {0x4F, 0x8F, 0x1F, 25, 16},  // mode 3
      {0x47, 0x8F, 0x1F, 50, 8},   // 8-line cells
      {0x4D, 0x8F, 0x1F, 28, 14},  // 14-line cells: 400 / 14
      {0x40, 0x8F, 0x1F, 50, 1},   // more rows than a frame holds
      {0x4F, 0x8F, 0x1D, 9, 16},   // bit 8 of the display end clear: 144 lines
      {0x4F, 0x0F, 0x5D, 33, 16},  // bit 9 set instead: 528 lines
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.max_scan_line} << ' ' << int{c.display_end}
                                    << ' ' << int{c.overflow});
    for (const auto& [index, value] :
         {std::pair{0x09, c.max_scan_line}, {0x12, c.display_end}, {0x07, c.overflow}}) {
      platform::PortOut(0x3D4, static_cast<uint8_t>(index));
      platform::PortOut(0x3D5, value);
      EXPECT_EQ(platform::PortIn(0x3D5), value);
    }
    const machine::Frame frame = m_.CaptureFrame();
    EXPECT_EQ(frame.rows, c.rows);
    EXPECT_EQ(frame.cell_lines, c.cell_lines);
  }
  CallVideo(0x0003);
  EXPECT_EQ(m_.CaptureFrame().rows, 25);
  EXPECT_EQ(m_.CaptureFrame().cell_lines, 16);
}

TEST_F(MachineTest, ConsoleIsTheBiosTeletypeWithColoursAndScrolling) {
  platform::ConsoleSetBackground(4);
  platform::ConsoleSetForeground(15);
  platform::ConsoleWrite("Hi");
  platform::ConsoleWriteLine();
  const uint8_t* video = platform::TextVideoMemory();
  EXPECT_EQ(video[0], 'H');
  EXPECT_EQ(video[1], 0x4F);
  for (int i = 0; i < 30; ++i) {
    platform::ConsoleWrite(std::to_string(i));
    platform::ConsoleWriteLine();
  }
  // 32 lines written: the last is on row 23 and the cursor on row 24.
  EXPECT_EQ(video[2 * 80 * 23], '2');
  EXPECT_EQ(video[2 * 80 * 23 + 2], '9');
  EXPECT_EQ(m_.CaptureFrame().cursor_y, 24);
}

}  // namespace
