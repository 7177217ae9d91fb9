// The OPL2 driver on the emulated PC: register pacing, detection and reset, pitch values,
// instrument loading and volume.
#include "music/opl_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/module_writer/module_writer.h"
#include "pc/machine/machine.h"
#include "player_rig.h"

namespace {

using music::OplDriver;
using music_test::kAdditiveInstrument;
using music_test::kFmInstrument;
using music_test::OplLog;
using music_test::RegWrite;

// Records two views of the same traffic: log_ holds the register writes that reach the chip and
// ports_ every port access, status reads included. The module it builds offers instrument 1 with
// modulation and instrument 2 with additive connection.
class OplDriverTest : public ::testing::Test {
 protected:
  explicit OplDriverTest(const machine::MachineConfig& config = {}) : m_(config) {
    m_.AddOplSink(&log_);
    m_.Probe().SetPortTap([this](const machine::PortAccess& a) { ports_.push_back(a); });
    music::ModuleWriter writer;
    writer.SetInstrument(1, kFmInstrument);
    writer.SetInstrument(2, kAdditiveInstrument);
    writer.AddPattern(music::PatternRows{});
    writer.SetOrder({0});
    module_ = writer.Build();
  }
  // log_ is declared after m_ and so destroyed before it; the machine must drop its pointer to the
  // log first.
  ~OplDriverTest() override { m_.RemoveOplSink(&log_); }

  std::vector<RegWrite> Writes() const {
    std::vector<RegWrite> out;
    for (const auto& w : log_.writes) out.push_back({w.reg, w.value});
    return out;
  }
  // Empties both logs but leaves work_ and the chip as they are, so state carries over between the
  // cases of one test.
  void Clear() {
    log_.writes.clear();
    ports_.clear();
  }

  machine::Machine m_;
  machine::Machine::Binding bind_{m_};
  OplLog log_;
  std::vector<machine::PortAccess> ports_;
  std::vector<uint8_t> module_;
  music::PlayerWorkArea work_{};
  OplDriver opl_;
};

TEST_F(OplDriverTest, WriteRegisterPacesWithSixAndTwentyTwoStatusReads) {
  const int64_t before_ns = m_.NowNs();
  opl_.WriteRegister(0xB3, 0x2A);
  // One address write, 6 status reads, one data write and 22 more reads make 30 accesses. At 1
  // microsecond each that is the 30,000 ns checked below; the reads give the chip time to take
  // each write.
  ASSERT_EQ(ports_.size(), 30u);
  EXPECT_TRUE(ports_[0].is_write);
  EXPECT_EQ(ports_[0].port, 0x388);
  EXPECT_EQ(ports_[0].value, 0xB3);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_FALSE(ports_[i].is_write) << i;
    EXPECT_EQ(ports_[i].port, 0x388) << i;
  }
  EXPECT_TRUE(ports_[7].is_write);
  EXPECT_EQ(ports_[7].port, 0x389);
  EXPECT_EQ(ports_[7].value, 0x2A);
  for (int i = 8; i < 30; ++i) {
    EXPECT_FALSE(ports_[i].is_write) << i;
    EXPECT_EQ(ports_[i].port, 0x388) << i;
  }
  EXPECT_EQ(m_.NowNs() - before_ns, 30'000);
  EXPECT_EQ(Writes(), (std::vector<RegWrite>{{0xB3, 0x2A}}));
}

TEST_F(OplDriverTest, DetectAndResetSilencesEveryRegisterInAscendingOrder) {
  opl_.DetectAndReset();
  EXPECT_EQ(opl_.ChipPresent, 1);
  // The Timer 1 count goes out without status reads, then the status is read once.
  ASSERT_GE(ports_.size(), 3u);
  EXPECT_EQ(ports_[0].port, 0x388);
  EXPECT_EQ(ports_[0].value, 0x02);
  EXPECT_EQ(ports_[1].port, 0x389);
  EXPECT_EQ(ports_[1].value, 0x01);
  EXPECT_FALSE(ports_[2].is_write);
  EXPECT_EQ(ports_[2].port, 0x388);
  // Three accesses for the detection, then 255 cleared registers and the closing write to register
  // 0x01, each with the full 30 accesses.
  EXPECT_EQ(ports_.size(), 3u + 256u * 30u);

  std::vector<RegWrite> expected = {{0x02, 0x01}};
  // Registers 0x40 to 0x5F hold output levels where 0x3F is the quietest, so zero there would mean
  // full loudness.
  for (int reg = 1; reg <= 255; ++reg) {
    expected.push_back({static_cast<uint8_t>(reg),
                        static_cast<uint8_t>(reg >= 0x40 && reg <= 0x5F ? 0x3F : 0x00)});
  }
  // Register 0x01 is cleared in the loop and written again at the end with bit 0x20, which enables
  // the waveform registers at 0xE0.
  expected.push_back({0x01, 0x20});
  EXPECT_EQ(Writes(), expected);
}

class OplDriverWithoutCardTest : public OplDriverTest {
 protected:
  // The fixture's constructor takes the configuration so that this variant can build the same
  // machine without the sound card.
  OplDriverWithoutCardTest() : OplDriverTest(machine::MachineConfig{.adlib = false}) {}
};

TEST_F(OplDriverWithoutCardTest, StatusWithTimerFlagMeansNoChipAndNothingMoreIsWritten) {
  opl_.DetectAndReset();
  EXPECT_EQ(opl_.ChipPresent, 0);
  // The Timer 1 count and one status read are all that happens; the reset of 256 paced writes is
  // skipped.
  ASSERT_EQ(ports_.size(), 3u);
  EXPECT_EQ(ports_[2].value, 0xFF);  // the status as the empty bus reads it
  EXPECT_FALSE(ports_[2].is_write);
  // A chip found earlier stays found.
  opl_.ChipPresent = 1;
  opl_.DetectAndReset();
  EXPECT_EQ(opl_.ChipPresent, 1);
  // The second attempt adds the same three accesses. Detection only ever sets ChipPresent here, so
  // a caller wanting a fresh answer has to clear it first.
  EXPECT_EQ(ports_.size(), 6u);
}

TEST(NoteToPitch, IsLinearInFNumberWithOctavesOf344Steps) {
  // Octaves run to 15 to show that just the low three bits count: octave 9 gives the same pitch as
  // octave 1.
  for (int octave = 0; octave < 16; ++octave) {
    for (int note = 1; note <= 12; ++note) {
      SCOPED_TRACE(testing::Message() << "note " << note << " octave " << octave);
      EXPECT_EQ(OplDriver::NoteToPitch(static_cast<uint8_t>(note), static_cast<uint8_t>(octave)),
                (music::FNumberTable[note - 1] - 342) + 344 * (octave & 7));
    }
  }
  EXPECT_EQ(OplDriver::NoteToPitch(1, 0), 1);
  EXPECT_EQ(OplDriver::NoteToPitch(12, 7), 2713);
}

TEST_F(OplDriverTest, WritePitchClampsAndSplitsIntoBlockAndFNumber) {
  struct Case {
    const char* name;
    int channel;
    int16_t pitch;
    int block;
    int f_number;
  };
  // The block is pitch / 344 and the F-number 342 plus the remainder: 2713 = 7 * 344 + 305 gives
  // block 7 and 647. Going from 343 to 344 therefore moves from F-number 685 to 342 in the next
  // block.
  const Case cases[] = {
      {"highest", 0, 2713, 7, 647},
      {"lowest", 0, 0, 0, 342},
      {"negative counts as 0", 1, -1, 0, 342},
      {"above the range counts as 2713", 2, 3000, 7, 647},
      {"A of octave 4", 8, static_cast<int16_t>(OplDriver::NoteToPitch(10, 4)), 4, 577},
      {"top of an octave", 3, 343, 0, 685},
      {"start of an octave", 3, 344, 1, 342},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    opl_.WritePitch(c.channel, c.pitch);
    // The low eight bits go first, then key-on, block and the top two bits in one byte. For
    // F-number 577, which is 0x241, in block 4 that is 0x41 and 0x32.
    const std::vector<RegWrite> expected = {
        {static_cast<uint8_t>(0xA0 + c.channel), static_cast<uint8_t>(c.f_number & 0xFF)},
        {static_cast<uint8_t>(0xB0 + c.channel),
         static_cast<uint8_t>(0x20 | (c.block << 2) | (c.f_number >> 8))}};
    EXPECT_EQ(Writes(), expected);
  }
}

TEST_F(OplDriverTest, PlayNoteLoadsTheInstrumentThenKeysOffAndOn) {
  const int k = 4;  // modulator offset 0x09, carrier 0x0C
  work_.Channels[k].Instrument = 1;
  work_.Channels[k].Volume = 63;
  work_.CurrentEvent = {.Note = 10, .Octave = 3, .Instrument = 1, .Effect = 0, .Param = 0};
  opl_.PlayNote(k, module_.data(), work_);
  const auto& d = kFmInstrument;
  // Both level registers are written twice, first raw from the instrument, then again with the
  // volume worked in. Register 0xB4 gets 0x02 without key-on before 0x2E, so a note already
  // sounding is restarted.
  const std::vector<RegWrite> expected = {
      {0x29, d[0]},
      {0x2C, d[5]},
      {0x49, d[1]},
      {0x4C, d[6]},
      {0x69, d[2]},
      {0x6C, d[7]},
      {0x89, d[3]},
      {0x8C, d[8]},
      {0xE9, d[4]},
      {0xEC, d[9]},
      {0x4C, 0x85},  // carrier: base level 5 at full
                     // volume, key-scale bits kept
      {0x49, 0x50},  // modulator of a modulation instrument: its base level
      {0xC4, d[10]},
      {0xA4, 0x41},
      {0xB4, 0x02},
      {0xB4, 0x2E}};
  EXPECT_EQ(Writes(), expected);
  // The stored levels are the low six bits alone; the key-scale bits are taken from the instrument
  // on each write.
  EXPECT_EQ(work_.CarrierLevel[k], 0x05);
  EXPECT_EQ(work_.ModulatorLevel[k], 0x10);

  Clear();
  work_.CurrentEvent.Instrument = 0;
  opl_.PlayNote(k, module_.data(), work_);
  EXPECT_TRUE(Writes().empty()) << "an event without an instrument plays nothing";
}

TEST_F(OplDriverTest, ApplyVolumeFollowsVolumeAndConnection) {
  struct Case {
    const char* name;
    uint8_t instrument;
    uint8_t volume;
    uint8_t carrier_write;    // to 0x43 + offset
    uint8_t modulator_write;  // to 0x40 + offset
  };
  // Base levels as the instruments give them: FM carrier 5, modulator 0x10; additive
  // carrier 8, modulator 0x0A.
  const Case cases[] = {
      {"volume 0 silences the carrier", 1, 0, 0x80 | 63, 0x40 | 0x10},
      {"full volume keeps the base levels", 1, 63, 0x80 | 5, 0x40 | 0x10},
      {"modulation: only the carrier follows", 1, 32, 0x80 | (17 + 5), 0x40 | 0x10},
      {"additive at full volume", 2, 63, 0xC0 | 8, 0x0A},
      {"additive at volume 0", 2, 0, 0xC0 | 63, 63},
      {"additive: both follow", 2, 32, 0xC0 | (17 + 8), 17 + 10},
      {"sums clamp at 63", 2, 2, 0xC0 | 63, 63},  // 63 - 5 = 58, plus 8 or 10
      {"volume above 63 counts as 63", 2, 100, 0xC0 | 8, 0x0A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    const int k = 7;  // modulator offset 0x11, carrier 0x14
    const auto& data = c.instrument == 1 ? kFmInstrument : kAdditiveInstrument;
    work_.Channels[k].Instrument = c.instrument;
    work_.Channels[k].Volume = c.volume;
    // Sets the levels by hand as PlayNote would store them, without the key-scale bits, because
    // ApplyVolume reads them from the work area.
    work_.CarrierLevel[k] = data[6] & 0x3F;
    work_.ModulatorLevel[k] = data[1] & 0x3F;
    opl_.ApplyVolume(k, module_.data(), work_);
    EXPECT_EQ(Writes(),
              (std::vector<RegWrite>{{0x54, c.carrier_write}, {0x51, c.modulator_write}}));
  }
  Clear();
  work_.Channels[0].Instrument = 0;
  opl_.ApplyVolume(0, module_.data(), work_);
  EXPECT_TRUE(Writes().empty()) << "a channel without an instrument is left alone";
}

TEST_F(OplDriverTest, EffectThreeSetsBaseLevelsFromTheParameterDigits) {
  struct Case {
    uint8_t param;
    uint8_t carrier;
    uint8_t modulator;
  };
  // Each digit sets a level of 63 - 7 * digit, never below 0, the tens for the carrier and the
  // units for the modulator. Parameter 5 gives the modulator 63 - 35 = 28.
  const Case cases[] = {
      {90, 0, 0x10},    // tens 9: loudest carrier; units 0 keeps the instrument's
      {19, 56, 0},      // tens 1: 63 - 7; units 9: 63 - 63
      {5, 0x05, 28},    // tens 0 keeps the instrument's carrier level
      {0, 0x05, 0x10},  // both digits 0: the instrument's levels
      {127, 0, 14},     // tens 12 would be below 0: 0
      {100, 0, 0x10},   // tens 10: 0
  };
  const int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "param " << int(c.param));
    Clear();
    work_.Channels[k].Instrument = 1;
    work_.Channels[k].Volume = 63;
    work_.CurrentEvent = {.Note = 1, .Octave = 0, .Instrument = 1, .Effect = 3, .Param = c.param};
    opl_.PlayNote(k, module_.data(), work_);
    EXPECT_EQ(work_.CarrierLevel[k], c.carrier);
    EXPECT_EQ(work_.ModulatorLevel[k], c.modulator);
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 16u);
    // At volume 63 the loudness takes nothing away, so the written levels are the base levels with
    // the key-scale bits added.
    EXPECT_EQ(writes[10], (RegWrite{0x43, static_cast<uint8_t>(0x80 | c.carrier)}));
    EXPECT_EQ(writes[11], (RegWrite{0x40, static_cast<uint8_t>(0x40 | c.modulator)}));
  }
  // Another effect leaves the instrument's levels.
  work_.CurrentEvent = {.Note = 1, .Octave = 0, .Instrument = 1, .Effect = 4, .Param = 90};
  // The case before left the carrier level at 0, so reading 5 shows that PlayNote loads the
  // instrument's level anew. Parameter 90 would have given 0 again under effect 3.
  opl_.PlayNote(k, module_.data(), work_);
  EXPECT_EQ(work_.CarrierLevel[k], 0x05);
}

}  // namespace
