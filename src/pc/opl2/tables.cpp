/*
 * Computes one operator's output and the pitch, level and envelope values that go with it, in
 * integer arithmetic at call time. The sine is held as a logarithm, so attenuations simply add,
 * and one exponential lookup plus a shift turns the sum back into an amplitude. The only state is
 * a pair of tables filled on first use; arguments that index tables are not range-checked.
 */
#include "pc/opl2/tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace opl2 {
namespace {

struct RomTables {
  std::array<uint16_t, 256> log_sin;
  std::array<uint16_t, 256> exp;
};

const RomTables& Roms() {
  static const RomTables roms = [] {
    RomTables r{};
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
      r.log_sin[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
      // Stored backwards, 2042 at index 0 down to 1024 at 255, so the fraction of an attenuation
      // indexes it directly.
      r.exp[i] = static_cast<uint16_t>(std::lround(1024.0 * std::exp2((255 - i) / 256.0)));
    }
    return r;
  }();
  return roms;
}

}  // namespace

uint16_t LogSin(int index) { return Roms().log_sin[index]; }
uint16_t Exp(int index) { return Roms().exp[index]; }

int OperatorOutput(int phase, int attenuation, int waveform) {
  const bool sign = phase & 0x200;
  const bool quarter = phase & 0x100;
  if ((waveform == 1 && sign) || (waveform == 3 && quarter)) return 0;
  const int index = quarter ? 255 - (phase & 0xFF) : phase & 0xFF;
  // One attenuation unit is 1/32 of a factor of two, hence the 8. The clamp limits the shift below
  // to 15, which already yields 0.
  const int level = std::min(4095, LogSin(index) + attenuation * 8);
  const int magnitude = (Exp(level & 0xFF) * 2) >> (level >> 8);
  return (waveform == 0 && sign) ? ~magnitude : magnitude;
}

int KeyScaleAttenuation(int fnum, int block, int ksl_field) {
  const int base = std::max(0, KeyScaleBase[fnum >> 6] - 8 * (8 - block)) * 4;
  switch (ksl_field) {
    case 1:
      return base >> 1;
    case 2:
      return base >> 2;
    case 3:
      return base;
    default:
      return 0;
  }
}

uint32_t PhaseIncrement(int fnum, int block, int multiple) {
  // The halving drops a bit before the multiply: fnum 577, block 0, code 2 gives 288 * 4 >> 1 =
  // 576, not 577.
  return static_cast<uint32_t>((((fnum << block) >> 1) * MultipleTimesTwo[multiple]) >> 1);
}

// For fnum 1023 and deep, positions 0..7 give 0, 3, 7, 3, 0, -3, -7, -3.
int VibratoOffset(int fnum, int position, bool deep) {
  const int top = fnum >> 7;
  const int shift = deep ? 0 : 1;
  int offset = 0;
  switch (position & 3) {
    case 1:
    case 3:
      offset = top >> (1 + shift);
      break;
    case 2:
      offset = top >> shift;
      break;
    default:
      break;
  }
  return position & 4 ? -offset : offset;
}

int TremoloAttenuation(int step, bool deep) {
  const int level = step <= 105 ? step : 210 - step;
  return deep ? level >> 2 : level >> 4;
}

int EffectiveRate(int rate, int key_scale) {
  return rate == 0 ? 0 : std::min(63, rate * 4 + key_scale);
}

int EnvelopeStepCode(int effective_rate, int64_t sample_index) {
  if (effective_rate < 4) return 0;
  const int octave = std::min(15, effective_rate >> 2);
  const int fraction = effective_rate & 3;
  const bool sub = sample_index & 1;
  const int tick = static_cast<int>((sample_index >> 1) & 8191);
  if (octave <= 11) {
    if (!sub) return 0;
    const int z = tick == 0 ? 0 : 1 + std::countr_zero(static_cast<unsigned>(tick));
    // Each octave down needs one more trailing zero in the tick, halving the step rate. The
    // fraction bits add steps half and a quarter as often: rate 44 steps on 4 of 8 ticks, rate 47
    // on 7.
    const int sum = octave + z;
    const bool step = sum == 12 || (sum == 13 && (fraction & 2)) || (sum == 14 && (fraction & 1));
    return step ? 1 : 0;
  }
  // Fractions 1..3 add an extra step in 1, 2 or 3 of every 4 ticks.
  static constexpr uint8_t kFastPattern[4][4] = {
      {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
  const bool h = kFastPattern[fraction][tick & 3];
  switch (octave) {
    case 12:
      return (h || sub) ? 1 : 0;
    case 13:
      return h ? 2 : 1;
    case 14:
      return h ? 3 : 2;
    default:
      return 3;
  }
}

}  // namespace opl2
