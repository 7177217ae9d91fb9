// Brightness fades read back from the emulated DAC and attribute controller, and the
// retrace wait against the VGA's frame clock.
#include "shell/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>

#include "pc/machine/machine.h"
#include "pc/platform.h"

namespace {

using machine::Rgb6;

// The 16 standard text colours, written out here independently of the program's table.
constexpr std::array<Rgb6, 16> kStandardColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x2A},
    {0x00, 0x2A, 0x00},
    {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00},
    {0x2A, 0x00, 0x2A},
    {0x2A, 0x15, 0x00},
    {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15},
    {0x15, 0x15, 0x3F},
    {0x15, 0x3F, 0x15},
    {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15},
    {0x3F, 0x15, 0x3F},
    {0x3F, 0x3F, 0x15},
    {0x3F, 0x3F, 0x3F},
}};

class PaletteTest : public ::testing::Test {
 protected:
  PaletteTest() { SetMode3(); }

  // BIOS mode 3: the BIOS's own DAC and its attribute mapping (6 -> 0x14, 8-15 -> 0x38-0x3F).
  static void SetMode3() {
    platform::Registers regs;
    regs.ax = 0x0003;
    platform::CallInterrupt(0x10, regs);
  }

  machine::Machine m_;
  machine::Machine::Binding bind_{m_};
};

TEST(ClampLevelTest, KeepsLevelsWithinSixBits) {
  struct Case {
    int16_t value;
    uint8_t level;
  };
  const Case cases[] = {{-32768, 0}, {-63, 0}, {-1, 0},  {0, 0},    {1, 1},     {21, 21},
                        {62, 62},    {63, 63}, {64, 63}, {126, 63}, {32767, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ClampLevel(c.value), c.level);
  }
}

TEST_F(PaletteTest, OffsetsShiftEveryLevelAndClamp) {
  // Each row maps the four levels of the standard colours to what the offset makes of them.
  struct Case {
    int16_t offset;
    std::map<uint8_t, uint8_t> levels;
  };
  const Case cases[] = {
      {-63, {{0x00, 0x00}, {0x15, 0x00}, {0x2A, 0x00}, {0x3F, 0x00}}},
      {-21, {{0x00, 0x00}, {0x15, 0x00}, {0x2A, 0x15}, {0x3F, 0x2A}}},
      {0, {{0x00, 0x00}, {0x15, 0x15}, {0x2A, 0x2A}, {0x3F, 0x3F}}},
      {+1, {{0x00, 0x01}, {0x15, 0x16}, {0x2A, 0x2B}, {0x3F, 0x3F}}},
      {+63, {{0x00, 0x3F}, {0x15, 0x3F}, {0x2A, 0x3F}, {0x3F, 0x3F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    SetMode3();
    SetPaletteBrightness(c.offset);
    const machine::Frame frame = m_.CaptureFrame();
    EXPECT_FALSE(frame.blanked);
    for (int i = 0; i < 16; ++i) {
      SCOPED_TRACE(i);
      const Rgb6& base = kStandardColours[i];
      const Rgb6 expected{c.levels.at(base.r), c.levels.at(base.g), c.levels.at(base.b)};
      EXPECT_EQ(m_.Probe().DacEntry(i), expected);
      // Text colour i shows DAC colour i, not the BIOS's 20 and 56-63.
      EXPECT_EQ(m_.Probe().AttributeRegister(i), i);
      EXPECT_EQ(frame.colours[i], expected);
    }
  }
}

TEST_F(PaletteTest, LeavesTheBlinkSettingAndTheOtherDacColoursAlone) {
  for (const bool blink : {true, false}) {
    SCOPED_TRACE(blink);
    SetMode3();
    platform::Registers regs;
    regs.ax = 0x1003;  // blink or bright backgrounds
    regs.bx = blink ? 1 : 0;
    platform::CallInterrupt(0x10, regs);
    const Rgb6 dac_20 = m_.Probe().DacEntry(20);
    const Rgb6 dac_56 = m_.Probe().DacEntry(56);

    SetPaletteBrightness(-21);
    const machine::Frame frame = m_.CaptureFrame();
    EXPECT_EQ(frame.blink_enabled, blink);
    EXPECT_EQ(m_.Probe().DacEntry(20), dac_20);
    EXPECT_EQ(m_.Probe().DacEntry(56), dac_56);
  }
}

TEST_F(PaletteTest, WaitRetraceCalledDuringARetraceWaitsForTheNextOne) {
  // Catch the start of a retrace, then call WaitRetrace while it is still running.
  while ((platform::PortIn(0x3DA) & 0x08) != 0) {
  }
  while ((platform::PortIn(0x3DA) & 0x08) == 0) {
  }
  const uint64_t frame = m_.LastFrame().number;
  WaitRetrace();
  EXPECT_EQ(m_.LastFrame().number, frame + 1);
  EXPECT_NE(platform::PortIn(0x3DA) & 0x08, 0);  // the new retrace has just begun
  EXPECT_LT(m_.NowNs() - m_.LastFrame().time_ns, 10'000);
}

TEST_F(PaletteTest, AFadeAdvancesOneStepPerFrame) {
  platform::Delay(3);  // somewhere between two retraces
  const uint64_t first = m_.LastFrame().number;
  for (int step = 1; step <= 64; ++step) {
    WaitRetrace();
    SetPaletteBrightness(static_cast<int16_t>(step - 64));
    ASSERT_EQ(m_.LastFrame().number, first + static_cast<uint64_t>(step));
  }
  EXPECT_EQ(m_.Probe().DacEntry(15), (Rgb6{0x3F, 0x3F, 0x3F}));
}

}  // namespace
