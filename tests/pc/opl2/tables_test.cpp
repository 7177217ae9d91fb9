/*
 * Checks the OPL2 lookup tables and integer formulas against fixed numbers. The two ROM tables
 * underlie the operator output: a log-sine entry plus scaled attenuation selects an exponential
 * entry and a right shift. The other tests cover pitch, key scaling, vibrato, tremolo and envelope
 * rates through calls on plain integers. Key scale and tremolo results share one unit, 0.1875 dB.
 */
#include "pc/opl2/tables.h"

#include <gtest/gtest.h>

#include <span>
#include <utility>

namespace opl2 {
namespace {

TEST(TablesTest, RomSpotValues) {
  const std::pair<int, int> log_sin[] = {{0, 2137},  {1, 1731}, {2, 1543}, {16, 846}, {64, 352},
                                         {128, 127}, {192, 29}, {254, 0},  {255, 0}};
  const std::pair<int, int> exp[] = {{0, 2042},   {1, 2037},   {2, 2031},   {64, 1717},
                                     {128, 1444}, {192, 1214}, {254, 1027}, {255, 1024}};
  // The span only refers to the arrays above, so they must outlive the loop over the tables.
  struct Table {
    const char* name;
    uint16_t (*entry)(int);
    std::span<const std::pair<int, int>> values;  // index, entry
  };
  for (const Table& table : {Table{"LogSin", LogSin, log_sin}, Table{"Exp", Exp, exp}}) {
    for (const auto& [index, value] : table.values) {
      SCOPED_TRACE(testing::Message() << table.name << "[" << index << "]");
      EXPECT_EQ(table.entry(index), value);
    }
  }
  // Rows of the full ROM listings: LOGSIN[112..127] and EXP[96..111].
  const int log_sin_row[16] = {0x0a7, 0x0a4, 0x0a1, 0x09f, 0x09c, 0x099, 0x097, 0x094,
                               0x092, 0x08f, 0x08d, 0x08a, 0x088, 0x086, 0x083, 0x081};
  const int exp_row[16] = {0x627, 0x623, 0x61e, 0x61a, 0x616, 0x612, 0x60e, 0x609,
                           0x605, 0x601, 0x5fd, 0x5f9, 0x5f5, 0x5f0, 0x5ec, 0x5e8};
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(LogSin(112 + k), log_sin_row[k]) << k;
    EXPECT_EQ(Exp(96 + k), exp_row[k]) << k;
  }
  // Log-sine entries may repeat (254 and 255 are both 0), so that check allows equality;
  // exponential entries must strictly fall. Starting at 1 keeps i - 1 inside the table.
  for (int i = 1; i < 256; ++i) {
    EXPECT_LE(LogSin(i), LogSin(i - 1));
    EXPECT_LT(Exp(i), Exp(i - 1));
  }
}

TEST(TablesTest, OperatorOutputSpotValues) {
  struct Row {
    int phase, attenuation, waveform, out;
  };
  // Phase 64 reads LogSin(64) = 352 = 256 + 96, and Exp(96) = 1575 doubled and shifted right once
  // gives 1575. One attenuation step adds 8 to the logarithm: phase 255 at 200 gives 1600 = 6 *
  // 256 + 64, and 2 * Exp(64) >> 6 = 53. The negative half is the bitwise complement, not the
  // negation, so 12 becomes -13 and a fully attenuated 0 becomes -1.
  const Row rows[] = {
      {0, 0, 0, 12},
      {1, 0, 0, 37},
      {64, 0, 0, 1575},
      {128, 0, 0, 2896},
      {255, 0, 0, 4084},
      {256, 0, 0, 4084},
      {384, 0, 0, 2880},
      {511, 0, 0, 12},
      {512, 0, 0, -13},
      {640, 0, 0, -2897},
      {767, 0, 0, -4085},
      {1023, 0, 0, -13},
      {128, 64, 0, 724},
      {255, 64, 0, 1021},
      {640, 64, 0, -725},
      {255, 200, 0, 53},
      {512, 200, 0, -1},
      {100, 511, 0, 0},
      {600, 511, 0, -1},
      // Half-sine, abs-sine, quarter-sine: the gated parts are exactly 0.
      {128, 0, 1, 2896},
      {640, 0, 1, 0},
      {640, 0, 2, 2896},
      {767, 0, 2, 4084},
      {128, 0, 3, 2896},
      {384, 0, 3, 0},
      {640, 0, 3, 2896},
      {900, 0, 3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "phase " << row.phase << " attenuation " << row.attenuation
                                    << " waveform " << row.waveform);
    EXPECT_EQ(OperatorOutput(row.phase, row.attenuation, row.waveform), row.out);
  }
}

TEST(TablesTest, MultipleAndPhaseIncrement) {
  // Multiple 0 means one half, so the table holds doubled factors to stay in integers. Settings
  // 11, 13 and 14 repeat a neighbour's factor: 10, 12 and 15.
  const int factors_times_two[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
  for (int m = 0; m < 16; ++m) EXPECT_EQ(MultipleTimesTwo[m], factors_times_two[m]) << m;
  struct Row {
    int fnum, block, multiple;
    uint32_t increment;
  };
  // The increment is (fnum << block) times the doubled factor, divided by 4 and rounded down: 580
  // << 4 = 9280, times 2, over 4 is 4640. The smallest case, 1 * 1 / 4, becomes 0.
  const Row rows[] = {
      {580, 4, 1, 4640},  // A4, 440.0 Hz
      {1023, 7, 15, 982080},
      {1, 0, 0, 0},
      {1030, 0, 1, 515},  // vibrato may pass 1023
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "F-number " << row.fnum << " block " << row.block
                                    << " multiple " << row.multiple);
    EXPECT_EQ(PhaseIncrement(row.fnum, row.block, row.multiple), row.increment);
  }
}

TEST(TablesTest, KeyScaleLevelTableAndBitOrder) {
  // 0.75 dB units, row = block, column = F-number >> 6.
  const int table[8][16] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 4, 5, 6, 7, 8},
      {0, 0, 0, 0, 0, 3, 5, 7, 8, 10, 11, 12, 13, 14, 15, 16},
      {0, 0, 0, 5, 8, 11, 13, 15, 16, 18, 19, 20, 21, 22, 23, 24},
      {0, 0, 8, 13, 16, 19, 21, 23, 24, 26, 27, 28, 29, 30, 31, 32},
      {0, 8, 16, 21, 24, 27, 29, 31, 32, 34, 35, 36, 37, 38, 39, 40},
      {0, 16, 24, 29, 32, 35, 37, 39, 40, 42, 43, 44, 45, 46, 47, 48},
      {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56},
  };
  for (int block = 0; block < 8; ++block) {
    for (int column = 0; column < 16; ++column) {
      SCOPED_TRACE(testing::Message() << "block " << block << " column " << column);
      // The nonzero low bits show that only the top four bits of the F-number choose the column.
      const int fnum = column << 6 | 0x15;
      const int base = table[block][column] * 4;
      // The selector is not in order of strength: 1 is steeper than 2. Block 5, column 9 has base
      // 34 * 4 = 136, giving 0, 68, 34 and 136 for selectors 0 to 3.
      EXPECT_EQ(KeyScaleAttenuation(fnum, block, 0), 0);
      EXPECT_EQ(KeyScaleAttenuation(fnum, block, 1), base >> 1);  // 3 dB/oct
      EXPECT_EQ(KeyScaleAttenuation(fnum, block, 2), base >> 2);  // 1.5 dB/oct
      EXPECT_EQ(KeyScaleAttenuation(fnum, block, 3), base);       // 6 dB/oct
    }
  }
}

TEST(TablesTest, VibratoAndTremoloPatterns) {
  // The peak is the F-number's top three bits: 0x3FF >> 7 = 7, and half of that rounds down to 3.
  // The falling side negates the already halved value, hence -3 and not -4. Shallow depth halves
  // once more, so 0x200 gives 4, then 2 and 1.
  const int deep_3ff[8] = {0, 3, 7, 3, 0, -3, -7, -3};
  const int shallow_200[8] = {0, 1, 2, 1, 0, -1, -2, -1};
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(VibratoOffset(0x3FF, p, true), deep_3ff[p]) << p;
    EXPECT_EQ(VibratoOffset(0x200, p, false), shallow_200[p]) << p;
    EXPECT_EQ(VibratoOffset(0x07F, p, true), 0) << p;
  }
  // A triangle 0..105..1 over 210 steps, held 64 samples each: 13440 samples, 3.70 Hz.
  for (int step = 0; step < 210; ++step) {
    const int level = step <= 105 ? step : 210 - step;
    EXPECT_EQ(TremoloAttenuation(step, true), level >> 2) << step;
    EXPECT_EQ(TremoloAttenuation(step, false), level >> 4) << step;
  }
  EXPECT_EQ(TremoloAttenuation(105, true), 26);  // 4.875 dB
  EXPECT_EQ(TremoloAttenuation(105, false), 6);  // 1.125 dB
}

TEST(TablesTest, EffectiveRateAndStepCodes) {
  struct RateRow {
    int rate, key_scale, effective;
  };
  // The effective rate is 4 * rate + key scale, capped at 63: 12 and 15 give exactly 63, while 15
  // and 15 would give 75.
  const RateRow rates[] = {
      {0, 15, 0},  // rate 0 never changes, whatever the key scale
      {1, 0, 4},
      {12, 15, 63},
      {15, 15, 63},
  };
  for (const RateRow& row : rates) {
    SCOPED_TRACE(testing::Message() << "rate " << row.rate << " key scale " << row.key_scale);
    EXPECT_EQ(EffectiveRate(row.rate, row.key_scale), row.effective);
  }

  // Linear level units per sample over one full cycle of the envelope clock: up to rate
  // 47, (4 + fraction) / 4 steps every 2^(13 - octave) samples.
  struct Row {
    int rate;
    double units_per_sample;
  };
  const Row rows[] = {
      {4, 1.0 / 4096}, {7, 1.75 / 4096}, {8, 1.0 / 2048}, {33, 1.25 / 32}, {44, 1.0 / 4}, {48, 0.5},
      {52, 1.0},       {56, 2.0},        {57, 2.5},       {60, 4.0},       {63, 4.0},
  };
  // Indexed by the step code, which is a code and not an amount: code 3 stands for 4 units.
  const int units[4] = {0, 1, 2, 4};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate);
    int64_t sum = 0;
    // The span must hold whole repeats of the slowest pattern for the average to be exact. At rate
    // 4 the 16384 samples add up to just 4 units, or 1 / 4096 per sample.
    const int64_t cycle = int64_t{2} * 8192;
    for (int64_t n = 0; n < cycle; ++n) sum += units[EnvelopeStepCode(row.rate, n)];
    EXPECT_DOUBLE_EQ(static_cast<double>(sum) / cycle, row.units_per_sample);
  }
}

}  // namespace
}  // namespace opl2
