#include "pc/opl2/chip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "pc/opl2/tables.h"

namespace opl2 {
namespace {

constexpr int kCarrier0 = 3;  // slot of channel 0's carrier

std::vector<int16_t> Render(Chip& chip, size_t samples) {
  std::vector<int16_t> out(samples);
  chip.Generate(out.data(), samples);
  return out;
}

// Channel 0 with a carrier of the given envelope and a modulator that adds nothing: a
// half-sine that never attacks outputs exactly 0 in both halves.
void SetUpLoneCarrier(Chip& chip, uint8_t reg20, uint8_t reg40, uint8_t reg60, uint8_t reg80) {
  chip.Write(0x01, 0x20);
  chip.Write(0x20, 0x01);
  chip.Write(0x40, 0x3F);
  chip.Write(0x60, 0x00);
  chip.Write(0x80, 0x0F);
  chip.Write(0xE0, 0x01);
  chip.Write(0x23, reg20);
  chip.Write(0x43, reg40);
  chip.Write(0x63, reg60);
  chip.Write(0x83, reg80);
  chip.Write(0xC0, 0x00);
}

TEST(ChipTest, ResetChipIsSilentAndIdle) {
  Chip chip;
  const auto out = Render(chip, 5000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(chip.Status(), 0x06);
  for (int slot = 0; slot < Chip::kOperators; ++slot) {
    EXPECT_EQ(chip.EnvelopeLevel(slot), 511);
    EXPECT_EQ(chip.EnvelopeStateOf(slot), EnvelopeState::kRelease);
  }
}

// A lone carrier against the documented formulas, sample by sample: phase accumulator
// with multiple and vibrato, attenuation from total level, key scale level and tremolo,
// the four waveforms, the phase reset at key-on and the DAC's truncation.
TEST(ChipTest, LoneCarrierFollowsThePhaseAndWaveformFormulas) {
  struct Row {
    const char* name;
    uint8_t reg20, reg40, ws, bd;
    uint16_t fnum;
    uint8_t block;
    bool dac;
  };
  const Row rows[] = {
      {"sine, A4", 0x21, 0x00, 0, 0x00, 0x244, 4, true},
      {"half-sine, multiple 0, level 10", 0x20, 0x0A, 1, 0x00, 0x2B2, 3, true},
      {"abs-sine, multiple 11, 6 dB/oct", 0x2B, 0xC4, 2, 0x00, 0x3C0, 5, true},
      {"quarter-sine, multiple 15, 3 dB/oct", 0x2F, 0x45, 3, 0x00, 0x155, 2, true},
      {"sine, vibrato 14 cents, tremolo 4.8 dB", 0xE2, 0x00, 0, 0xC0, 0x3FF, 4, true},
      {"sine, vibrato 7 cents, tremolo 1 dB, no DAC", 0xE1, 0x80, 0, 0x00, 0x300, 6, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chip chip;
    chip.SetDacQuantization(row.dac);
    SetUpLoneCarrier(chip, row.reg20, row.reg40, 0xF0, 0x0F);
    chip.Write(0xE3, row.ws);
    chip.Write(0xBD, row.bd);
    chip.Write(0xA0, row.fnum & 0xFF);
    chip.Write(0xB0, static_cast<uint8_t>(0x20 | (row.block << 2) | (row.fnum >> 8)));
    const int n = 20000;
    const auto out = Render(chip, n);

    const bool deep_am = row.bd & 0x80, deep_vib = row.bd & 0x40;
    const int attenuation =
        (row.reg40 & 0x3F) * 4 + KeyScaleAttenuation(row.fnum, row.block, row.reg40 >> 6);
    // The DAC word of sample i carries the operator's output of sample i-1.
    uint32_t phase = 0;    // reset by the key-on in sample 0
    ASSERT_EQ(out[0], 0);  // nothing before the key-on
    ASSERT_EQ(out[1], 0);  // the key-on sample still plays the silent level
    for (int i = 0; i + 1 < n; ++i) {
      int fnum = row.fnum;
      if (row.reg20 & 0x40) fnum += VibratoOffset(row.fnum, (i >> 10) & 7, deep_vib);
      const int am = (row.reg20 & 0x80) ? TremoloAttenuation((i >> 6) % 210, deep_am) : 0;
      if (i > 0) {
        int expected = OperatorOutput(static_cast<int>(phase >> 9) & 1023,
                                      std::min(511, attenuation + am), row.ws);
        if (row.dac) {
          const int shift = expected >= 2048 || expected < -2048   ? 3
                            : expected >= 1024 || expected < -1024 ? 2
                            : expected >= 512 || expected < -512   ? 1
                                                                   : 0;
          expected = (expected >> shift) * (1 << shift);
        }
        ASSERT_EQ(out[i + 1], expected) << "sample " << i;
      }
      phase = (phase + PhaseIncrement(fnum, row.block, row.reg20 & 0x0F)) & 0x7FFFF;
    }
  }
}

// Samples until the level reaches 0 (attack from 511) or, after an instant attack and a
// key-off, until it reaches the silent threshold 504 (release from 0). The first sample
// that steps the envelope starts a cycle of the envelope clock (tick counter 0, first
// half), where the rate table starts too: the step pattern of fast rates depends on it.
int MeasureEnvelope(bool attack, int rate, bool ksr, int block, int fnum_hi) {
  Chip chip;
  SetUpLoneCarrier(chip, ksr ? 0x31 : 0x21, 0x00, attack ? (rate << 4) : 0xF0,
                   attack ? 0x0F : rate);
  chip.Write(0xA0, 0x00);
  const auto b0 = static_cast<uint8_t>((block << 2) | fnum_hi);
  constexpr size_t kClockCycle = size_t{2} * 8192;
  std::vector<int16_t> lead_in(kClockCycle - 1);
  chip.Generate(lead_in.data(), lead_in.size() - (attack ? 0 : 1));
  chip.Write(0xB0, 0x20 | b0);  // the key-on sample takes no step
  int16_t sample;
  if (!attack) {
    chip.Generate(&sample, 1);
    chip.Write(0xB0, b0);
  }
  for (int n = 0; n < 3'000'000; ++n) {
    if (attack ? chip.EnvelopeLevel(kCarrier0) == 0 : chip.EnvelopeLevel(kCarrier0) >= 504) {
      return n;
    }
    chip.Generate(&sample, 1);
  }
  return -1;
}

TEST(ChipTest, EnvelopeTimesMatchTheRateTable) {
  struct Row {
    bool attack;
    int rate;
    bool ksr;
    int block, fnum_hi;
    int effective_rate;
    int samples;
  };
  const Row rows[] = {
      // Attack: effective rate = 4 * rate + key scale (block * 2 + F-number bit 9).
      {true, 2, false, 0, 0, 8, 70658},
      {true, 5, false, 0, 0, 20, 8834},
      {true, 8, true, 0, 2, 33, 882},
      {true, 9, true, 1, 0, 38, 370},
      {true, 11, false, 0, 0, 44, 140},
      {true, 13, false, 0, 0, 52, 35},
      {true, 14, true, 0, 2, 57, 13},
      {true, 14, true, 1, 0, 58, 11},
      {true, 14, true, 1, 2, 59, 10},
      {true, 15, false, 0, 0, 60, 0},
      {true, 12, true, 7, 2, 63, 0},  // key scale rate lifts rate 12 to an instant attack
      // Release from 0 to 504.
      {false, 5, false, 0, 0, 20, 128898},
      {false, 8, true, 1, 0, 34, 10738},
      {false, 10, false, 0, 0, 40, 4030},
      {false, 12, false, 0, 0, 48, 1008},
      {false, 13, false, 0, 0, 52, 504},
      {false, 14, true, 0, 2, 57, 201},
      {false, 15, false, 0, 0, 60, 126},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE((row.attack ? "attack, effective rate " : "release, effective rate ") +
                 std::to_string(row.effective_rate));
    const int samples = MeasureEnvelope(row.attack, row.rate, row.ksr, row.block, row.fnum_hi);
    EXPECT_NEAR(samples, row.samples, 2);
  }
}

// Key-on happens only from release: a repeated key-on bit, or a key-off and key-on
// before the same sample, neither resets the phase nor restarts the envelope. A key-on
// in release starts the attack from the level reached, not from silence.
TEST(ChipTest, KeyOnRestartsOnlyFromRelease) {
  const auto start = [](Chip& chip) {
    SetUpLoneCarrier(chip, 0x21, 0x00, 0x4F, 0x08);  // slow attack, sustained, release 8
    chip.Write(0xA0, 0x44);
    chip.Write(0xB0, 0x32);
    Render(chip, 30000);
  };
  Chip reference, chip;
  start(reference);
  start(chip);
  const int sustained_level = chip.EnvelopeLevel(kCarrier0);
  ASSERT_LT(sustained_level, 100);
  chip.Write(0xB0, 0x32);  // key-on again
  EXPECT_EQ(Render(chip, 500), Render(reference, 500));
  chip.Write(0xB0, 0x12);  // key-off and key-on between the same two samples
  chip.Write(0xB0, 0x32);
  EXPECT_EQ(Render(chip, 500), Render(reference, 500));
  EXPECT_EQ(chip.EnvelopeStateOf(kCarrier0), reference.EnvelopeStateOf(kCarrier0));

  chip.Write(0xB0, 0x12);  // release for a while, then key on again
  Render(chip, 4000);
  const int released_level = chip.EnvelopeLevel(kCarrier0);
  ASSERT_GT(released_level, sustained_level + 50);
  ASSERT_LT(released_level, 400);
  chip.Write(0xB0, 0x32);
  Render(chip, 1);
  EXPECT_EQ(chip.EnvelopeStateOf(kCarrier0), EnvelopeState::kAttack);
  EXPECT_EQ(chip.EnvelopeLevel(kCarrier0), released_level);  // no step in the key-on sample
  Render(chip, 200);
  EXPECT_LT(chip.EnvelopeLevel(kCarrier0), released_level);
  EXPECT_GT(chip.EnvelopeLevel(kCarrier0), sustained_level);
}

TEST(ChipTest, EnvelopeStatesFollowTheRegisters) {
  struct Row {
    const char* name;
    uint8_t reg20, reg60, reg80;
    int samples;
    EnvelopeState state;
    int level_min, level_max;
  };
  const Row rows[] = {
      {"sustained: decay stops at 3 dB per sustain step", 0x21, 0xF8, 0x53, 20000,
       EnvelopeState::kSustain, 80, 80},
      {"percussive: the sustain phase keeps decaying with the release rate", 0x01, 0xF8, 0x58,
       20000, EnvelopeState::kSustain, 504, 511},
      // Decay and release rates apart: a sustain phase at the decay rate would give 511
      // in the first, 117 in the second.
      {"percussive, slow release: the sustain phase creeps on at the release rate", 0x01, 0xF8,
       0x52, 20000, EnvelopeState::kSustain, 81, 110},
      {"percussive, slow decay, fast release: silent soon after the sustain level", 0x01, 0xF5,
       0x5B, 20000, EnvelopeState::kSustain, 504, 511},
      {"sustain level 15 is 93 dB", 0x21, 0xF8, 0xF3, 20000, EnvelopeState::kSustain, 496, 496},
      {"decay rate 0 holds the level", 0x21, 0xF0, 0x53, 20000, EnvelopeState::kDecay, 0, 0},
      {"attack rate 0 never starts", 0x21, 0x08, 0x53, 20000, EnvelopeState::kAttack, 511, 511},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chip chip;
    SetUpLoneCarrier(chip, row.reg20, 0x00, row.reg60, row.reg80);
    chip.Write(0xA0, 0x44);
    chip.Write(0xB0, 0x32);
    Render(chip, static_cast<size_t>(row.samples));
    EXPECT_EQ(chip.EnvelopeStateOf(kCarrier0), row.state);
    EXPECT_GE(chip.EnvelopeLevel(kCarrier0), row.level_min);
    EXPECT_LE(chip.EnvelopeLevel(kCarrier0), row.level_max);
  }
}

// An attack rate raised to 15 in mid-attack freezes the envelope until the key-off.
TEST(ChipTest, AttackRateFifteenInMidAttackFreezes) {
  Chip chip;
  SetUpLoneCarrier(chip, 0x21, 0x00, 0x5F, 0x0F);
  chip.Write(0xA0, 0x44);
  chip.Write(0xB0, 0x32);
  Render(chip, 1000);
  const int level = chip.EnvelopeLevel(kCarrier0);
  ASSERT_GT(level, 0);
  ASSERT_LT(level, 511);
  chip.Write(0x63, 0xFF);
  Render(chip, 5000);
  EXPECT_EQ(chip.EnvelopeLevel(kCarrier0), level);
  EXPECT_EQ(chip.EnvelopeStateOf(kCarrier0), EnvelopeState::kAttack);
}

// Once the release reaches the silent threshold the operator is clamped to 511 and left
// out of the mix: the output is exactly 0, not the -1 of a silent negative half.
TEST(ChipTest, ReleasedNoteEndsInExactSilence) {
  Chip chip;
  chip.SetDacQuantization(false);
  SetUpLoneCarrier(chip, 0x21, 0x00, 0xF0, 0x0C);
  chip.Write(0xA0, 0x44);
  chip.Write(0xB0, 0x32);
  Render(chip, 2000);
  chip.Write(0xB0, 0x12);
  const auto out = Render(chip, 3000);
  EXPECT_EQ(chip.EnvelopeLevel(kCarrier0), 511);
  ASSERT_TRUE(std::any_of(out.begin(), out.begin() + 500, [](int16_t s) { return s < -100; }));
  EXPECT_TRUE(std::all_of(out.end() - 1000, out.end(), [](int16_t s) { return s == 0; }));
}

// A long silence is skipped ahead, not rendered sample by sample: the phases, the
// feedback history and the noise register must still run on exactly, so that the notes
// after it sound the same. The reference is the same chip given a redundant write before
// every sample, which renders each one in full.
TEST(ChipTest, NotesAfterALongSilenceSoundAsWithoutTheSkip) {
  struct Row {
    const char* name;
    uint8_t drums_before, drums_after;  // register 0xBD with the drums keyed (0: melodic)
    uint8_t held;  // channels whose key stays on while their envelope falls silent
  };
  // Key-on restarts a phase, so the phases that must have run on through the silence are
  // the free-running ones: the unkeyed hi-hat's, which the snare and the cymbal sample.
  const Row rows[] = {
      {"nine voices: FM, additive, feedback, vibrato", 0x00, 0x00, 0x01},
      {"rhythm: drums on the noise and the hi-hat's phase", 0x3F, 0x2A, 0x00},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chip skipping, reference;
    const auto write = [&](uint8_t reg, uint8_t value) {
      skipping.Write(reg, value);
      reference.Write(reg, value);
    };
    std::vector<int16_t> a, b;
    const auto render = [&](size_t samples) {
      const size_t start = a.size();
      a.resize(start + samples);
      b.resize(start + samples);
      for (size_t done = 0; done < samples;) {  // in blocks as the sound drivers ask
        const size_t n = std::min<size_t>(samples - done, 4096);
        skipping.Generate(a.data() + start + done, n);
        done += n;
      }
      for (size_t i = 0; i < samples; ++i) {
        reference.Write(0x01, 0x20);
        reference.Generate(b.data() + start + i, 1);
      }
    };
    const auto keys = [&](bool on, uint8_t drums, uint8_t held) {
      for (int ch = 0; ch < 9; ++ch) {
        const bool key = on || (held >> ch & 1);
        write(static_cast<uint8_t>(0xB0 + ch),
              static_cast<uint8_t>((key ? 0x20 : 0) | 0x10 | ch % 4));
      }
      write(0xBD, static_cast<uint8_t>(0x40 | (on ? drums : drums & 0x20)));
    };

    write(0x01, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
      const int op = (ch / 3) * 8 + ch % 3;
      for (int o : {op, op + 3}) {
        const bool held = row.held >> ch & 1;
        write(static_cast<uint8_t>(0x20 + o),
              static_cast<uint8_t>((ch % 2 ? 0x40 : 0x00) | (held ? 0x00 : 0x20) | (1 + o % 3)));
        write(static_cast<uint8_t>(0x40 + o), static_cast<uint8_t>(o == op ? 0x08 : 0x00));
        write(static_cast<uint8_t>(0x60 + o), held ? 0xFE : 0xF2);
        write(static_cast<uint8_t>(0x80 + o), held ? 0xFE : 0x0C);
        write(static_cast<uint8_t>(0xE0 + o), static_cast<uint8_t>(o % 4));
      }
      write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x41 + 23 * ch));
      write(static_cast<uint8_t>(0xC0 + ch),
            static_cast<uint8_t>((ch % 3 == 0 ? 0x01 : 0x00) | (ch * 2 % 14)));
    }
    keys(true, row.drums_before, 0);
    render(3000);
    keys(false, row.drums_before, row.held);
    render(12000);  // every envelope falls silent
    const size_t silence_start = a.size();
    render(41'003);  // across vibrato steps and a cycle of the envelope clock
    EXPECT_TRUE(std::all_of(a.begin() + static_cast<ptrdiff_t>(silence_start), a.end(),
                            [](int16_t s) { return s == 0; }));
    keys(false, row.drums_after, 0);
    render(1);  // the held keys go off
    keys(true, row.drums_after, 0);
    render(3000);
    ASSERT_TRUE(std::any_of(a.end() - 3000, a.end(), [](int16_t s) { return s != 0; }));
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
    for (int slot = 0; slot < Chip::kOperators; ++slot) {
      EXPECT_EQ(skipping.EnvelopeLevel(slot), reference.EnvelopeLevel(slot));
    }
  }
}

// Channels held silent while another sounds are left out of the chunks until a write
// reaches them, and in melodic mode the noise and the cymbal's phase are left behind until
// rhythm mode starts. What they then play (feedback from their silent outputs, the drums on
// the noise and on the hi-hat's and the cymbal's free-running phases) is what a reference
// chip plays: one kept from leaving the channels out by a write of an unchanged register to
// each before every chunk, or one in rhythm mode (its drums unkeyed) from the start.
TEST(ChipTest, WhatWasLeftBehindWhileSilentPlaysOnAsIfRendered) {
  struct Row {
    const char* name;
    bool awake;            // the reference's channels are written before every chunk
    uint8_t reference_bd;  // the reference's register 0xBD until the switch
    int keyed_first;       // bit n: channel n keyed at the start
    uint8_t bd_after;      // register 0xBD from the switch on
    int keyed_after;
  };
  const Row rows[] = {
      {"channels left out: feedback modulators and vibrato", true, 0xC0, 0x1FF, 0xC0, 0x1FF},
      {"rhythm mode starts: snare, cymbal and hi-hat", false, 0xE0, 0x03F, 0xEB, 0x010},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chip chip, reference;
    const auto write = [&](uint8_t reg, uint8_t value) {
      chip.Write(reg, value);
      reference.Write(reg, value);
    };
    std::vector<int16_t> a, b;
    const auto render = [&](size_t samples) {
      const size_t start = a.size();
      a.resize(start + samples);
      b.resize(start + samples);
      chip.Generate(a.data() + start, samples);
      if (!row.awake) {
        reference.Generate(b.data() + start, samples);
        return;
      }
      for (size_t done = 0; done < samples;) {
        const size_t n = std::min<size_t>(samples - done, 64 - (start + done) % 64);
        for (int ch = 0; ch < 9; ++ch) {
          reference.Write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x51 + 19 * ch));
        }
        reference.Generate(b.data() + start + done, n);
        done += n;
      }
    };
    const auto keys = [&](int channels) {
      for (int ch = 0; ch < 9; ++ch) {
        write(static_cast<uint8_t>(0xB0 + ch),
              static_cast<uint8_t>((channels >> ch & 1 ? 0x20 : 0) | 0x0C | ch % 3));
      }
    };
    write(0x01, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
      const int op = (ch / 3) * 8 + ch % 3;
      for (int o : {op, op + 3}) {
        // Vibrato on every operator; modulators on the sine, whose silent output is -1 in
        // its negative half: the feedback of the first samples after a key-on hears it.
        write(static_cast<uint8_t>(0x20 + o), static_cast<uint8_t>(0x60 | (1 + o % 5)));
        write(static_cast<uint8_t>(0x40 + o), static_cast<uint8_t>(o == op ? 0x10 : 0x00));
        write(static_cast<uint8_t>(0x60 + o), 0xF8);
        write(static_cast<uint8_t>(0x80 + o), ch == 4 ? 0x0F : 0x4C);
        write(static_cast<uint8_t>(0xE0 + o), static_cast<uint8_t>(o == op ? 0 : o % 4));
      }
      write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x51 + 19 * ch));
      write(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>(0x0E - (ch % 3) * 2));
    }
    chip.Write(0xBD, 0xC0);  // deep vibrato
    reference.Write(0xBD, row.reference_bd);
    keys(row.keyed_first);
    render(2000);
    keys(0x10);      // channel 4 sounds on alone
    render(30'001);  // the others fall silent, across vibrato steps
    write(0xBD, row.bd_after);
    keys(row.keyed_after);
    render(4000);
    ASSERT_TRUE(std::any_of(a.end() - 4000, a.end(), [](int16_t s) { return s != 0; }));
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
  }
}

// Waveform writes count only while register 0x01 bit 5 is set; clearing it later keeps
// the waveform an operator already has.
TEST(ChipTest, WaveformSelectIsGatedAtWriteTime) {
  // Counted from the second sample: the DAC word of the first carries the sample before.
  const auto negative_samples = [](Chip& chip) {
    const auto out = Render(chip, 2000);
    return std::count_if(out.begin() + 1, out.end(), [](int16_t s) { return s < 0; });
  };
  Chip chip;
  SetUpLoneCarrier(chip, 0x21, 0x00, 0xF0, 0x0F);
  chip.Write(0xA0, 0x44);
  chip.Write(0xB0, 0x32);
  chip.Write(0x01, 0x00);
  chip.Write(0xE3, 0x01);  // ignored: still a sine
  EXPECT_GT(negative_samples(chip), 900);
  chip.Write(0x01, 0x20);
  chip.Write(0xE3, 0x01);  // half-sine: nothing below zero
  EXPECT_EQ(negative_samples(chip), 0);
  chip.Write(0x01, 0x00);
  EXPECT_EQ(negative_samples(chip), 0);
  chip.Write(0xE3, 0x00);  // ignored again
  EXPECT_EQ(negative_samples(chip), 0);
}

// A write arriving on the bus within a sample reaches each register at its read point: a
// modulator's operator registers a third into the sample, a carrier's two thirds into the
// sample before, the channel's at its start. Seen by sample n, a modulator's change is
// heard through the carrier in sample n + 1; the DAC word carries a sample a sample later.
TEST(ChipTest, WritesWithinASampleReachEachRegisterAtItsReadPoint) {
  struct Row {
    const char* name;
    uint8_t reg, value;
    int clock;        // into the sample the write lands in
    int first_heard;  // the first output that differs, counted from that sample
  };
  const Row rows[] = {
      {"carrier level, at the start", 0x43, 0x10, 0, 2},
      {"carrier level, by two thirds", 0x43, 0x10, 48, 2},
      {"carrier level, later", 0x43, 0x10, 49, 3},
      {"modulator level, at the start", 0x40, 0x10, 0, 2},
      {"modulator level, by a third", 0x40, 0x10, 24, 2},
      {"modulator level, later", 0x40, 0x10, 25, 3},
      {"F-number, at the start", 0xA0, 0x80, 0, 2},
      {"F-number, later", 0xA0, 0x80, 1, 3},
  };
  const auto start = [](Chip& chip) {
    for (const auto& [reg, value] :
         std::initializer_list<std::pair<uint8_t, uint8_t>>{{0x20, 0x21},
                                                            {0x40, 0x3F},
                                                            {0x60, 0xF0},
                                                            {0x80, 0x0F},
                                                            {0x23, 0x21},
                                                            {0x43, 0x00},
                                                            {0x63, 0xF0},
                                                            {0x83, 0x0F},
                                                            {0xC0, 0x00},
                                                            {0xA0, 0x44},
                                                            {0xB0, 0x32}}) {
      chip.Write(reg, value);
    }
    Render(chip, 100);
  };
  Chip reference;
  start(reference);
  const auto unchanged = Render(reference, 8);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chip chip;
    start(chip);
    chip.WriteAt(row.reg, row.value, row.clock);
    const auto out = Render(chip, 8);
    const auto first = std::mismatch(out.begin(), out.end(), unchanged.begin()).first;
    EXPECT_EQ(first - out.begin(), row.first_heard);
  }
}

// The chip's timers count its samples: a tick of timer 1 is 4 samples, of timer 2 16.
TEST(ChipTest, StatusFollowsTheSampleCount) {
  Chip chip;
  chip.Write(0x02, 0xFE);  // two ticks: 8 samples
  chip.Write(0x03, 0xFF);  // one tick: 16 samples
  chip.Write(0x04, 0x03);
  Render(chip, 7);
  EXPECT_EQ(chip.Status(), 0x06);
  Render(chip, 1);
  EXPECT_EQ(chip.Status(), 0xC6);
  Render(chip, 8);
  EXPECT_EQ(chip.Status(), 0xE6);
  chip.Write(0x04, 0x80);
  EXPECT_EQ(chip.Status(), 0x06);
  chip.Reset();
  Render(chip, 100);
  EXPECT_EQ(chip.Status(), 0x06);
}

// With CSM set, each overflow of timer 1 keys every operator on for one sample.
TEST(ChipTest, CompositeSineModeKeysOnAtTimerOverflow) {
  Chip chip;
  SetUpLoneCarrier(chip, 0x21, 0x00, 0xF0, 0x05);  // instant attack, slow release
  chip.Write(0xA0, 0x44);
  chip.Write(0xB0, 0x10);  // channel key off
  chip.Write(0x08, 0x80);
  chip.Write(0x02, 0xFC);  // 4 ticks: 16 samples
  chip.Write(0x04, 0x01);
  Render(chip, 16);
  EXPECT_EQ(chip.EnvelopeLevel(kCarrier0), 511);
  Render(chip, 1);  // the overflow sample: key-on, instant attack
  EXPECT_EQ(chip.EnvelopeLevel(kCarrier0), 0);
  EXPECT_EQ(chip.EnvelopeStateOf(kCarrier0), EnvelopeState::kAttack);
  Render(chip, 1);  // back to release
  EXPECT_EQ(chip.EnvelopeStateOf(kCarrier0), EnvelopeState::kRelease);
  chip.Write(0x04, 0x00);  // no more pulses: the note rings out
  const auto out = Render(chip, 200);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s > 1000; }));
}

// Rhythm mode: the drum bits key their operators only while rhythm mode is on, OR-ed with
// the channel key; the tom is its lone operator, unmodulated and doubled.
TEST(ChipTest, RhythmKeysAndDoubledTom) {
  struct Row {
    const char* name;
    uint8_t bd, b8;
    bool tom_keyed, cymbal_keyed;
  };
  const Row rows[] = {
      {"rhythm off: drum bits do nothing", 0x04 | 0x02, 0x00, false, false},
      {"tom bit", 0x20 | 0x04, 0x00, true, false},
      {"cymbal bit", 0x20 | 0x02, 0x00, false, true},
      {"channel 8 key keys both", 0x20, 0x20, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Chip chip;
    chip.Write(0x32, 0x21);  // tom: channel 8 modulator, slot 14
    chip.Write(0x52, 0x00);
    chip.Write(0x72, 0xF0);
    chip.Write(0x92, 0x0F);
    chip.Write(0xC8, 0x0E);  // feedback 7: the tom must not use it
    chip.Write(0xA8, 0x44);
    chip.Write(0xB8, 0x10 | row.b8);
    chip.Write(0xBD, row.bd);
    Render(chip, 10);
    EXPECT_EQ(chip.EnvelopeStateOf(14) != EnvelopeState::kRelease, row.tom_keyed);
    EXPECT_EQ(chip.EnvelopeStateOf(17) != EnvelopeState::kRelease, row.cymbal_keyed);
  }

  Chip chip;
  chip.SetDacQuantization(false);
  chip.Write(0x32, 0x21);
  chip.Write(0x72, 0xF0);
  chip.Write(0x92, 0x0F);
  chip.Write(0xC8, 0x0E);
  chip.Write(0xA8, 0x44);
  chip.Write(0xB8, 0x10);
  chip.Write(0xBD, 0x24);
  const auto out = Render(chip, 3000);
  uint32_t phase = 0;
  const uint32_t increment = PhaseIncrement(0x044, 4, 1);
  for (int i = 1; i < 3000; ++i) {
    phase = (phase + increment) & 0x7FFFF;
    ASSERT_EQ(out[i], 2 * OperatorOutput(static_cast<int>(phase >> 9), 0, 0)) << "sample " << i;
  }
}

// Nine loud additive channels in phase exceed 16 bits: the sum is clipped.
TEST(ChipTest, OutputClipsToSixteenBits) {
  for (bool dac : {false, true}) {
    SCOPED_TRACE(dac ? "with DAC" : "raw");
    Chip chip;
    chip.SetDacQuantization(dac);
    for (int ch = 0; ch < 9; ++ch) {
      const int op = (ch / 3) * 8 + ch % 3;
      for (int o : {op, op + 3}) {
        chip.Write(static_cast<uint8_t>(0x20 + o), 0x21);
        chip.Write(static_cast<uint8_t>(0x60 + o), 0xF0);
        chip.Write(static_cast<uint8_t>(0x80 + o), 0x0F);
      }
      chip.Write(static_cast<uint8_t>(0xC0 + ch), 0x01);
      chip.Write(static_cast<uint8_t>(0xA0 + ch), 0x44);
      chip.Write(static_cast<uint8_t>(0xB0 + ch), 0x32);
    }
    const auto out = Render(chip, 2000);
    const auto [low, high] = std::minmax_element(out.begin(), out.end());
    EXPECT_EQ(*high, dac ? 32704 : 32767);
    EXPECT_EQ(*low, -32768);
  }
}

TEST(ChipTest, ResetSilencesASoundingChip) {
  Chip chip;
  SetUpLoneCarrier(chip, 0x21, 0x00, 0xF0, 0x0F);
  chip.Write(0xA0, 0x44);
  chip.Write(0xB0, 0x32);
  Render(chip, 1000);
  chip.Reset();
  EXPECT_EQ(chip.SampleCount(), 0);
  const auto out = Render(chip, 1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
}  // namespace opl2
