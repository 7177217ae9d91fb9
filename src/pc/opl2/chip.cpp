#include "pc/opl2/chip.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "pc/opl2/tables.h"

namespace opl2 {
namespace {

// Lookup tables built once from the formulas of tables.h.
//  - wave[ws][phase]: where the phase enters exp_signed: the log-sine attenuation for a
//    positive output, kNegative plus it for a negative half (one's complement), kGated for
//    the silent parts of waveforms 1 and 3.
//  - exp_signed[wave entry + 8 * attenuation]: the 13-bit signed output. Attenuations
//    beyond 4095 (12-bit saturation) give 0.
//  - clock_code[sample % 16384]: the envelope clock's state in that sample (sub-counter,
//    trailing zeros of the tick counter, its low two bits); a chunk and one sample more
//    past the cycle's end repeat its start, for the modulators' clock a sample ahead.
//  - step[rate][clock code]: envelope step code of an effective rate.
//  - noise_jump[n][bit]: the noise register after n samples (one step each) from one bit;
//    noise_leap[n][bit]: the same after 64 * n samples.
constexpr int kGated = 0x1000;
constexpr int kNegative = 0x2000;
constexpr int kClockCodes = 2 * 14 * 4;
constexpr int kClockCycle = 2 * 8192;  // samples until the envelope clock repeats
constexpr int kNoiseBits = 23;
constexpr int kVibratoStep = 1024;  // samples between vibrato steps

struct Tables {
  uint16_t wave[4][1024];
  int16_t exp_signed[2 * kNegative];
  uint8_t clock_code[kClockCycle + 64 + 1];
  uint8_t step[64][kClockCodes];
  uint64_t step_mask[64][kClockCycle / 64];  // bit n % 64: step[rate][clock_code[n]] != 0
  uint32_t noise_jump[65][kNoiseBits];
  uint32_t noise_leap[kVibratoStep / 64 + 1][kNoiseBits];
};

int ClockCode(int64_t sample_index) {
  const int sub = static_cast<int>(sample_index & 1);
  const unsigned tick = static_cast<unsigned>((sample_index >> 1) & 8191);
  const int z = tick == 0 ? 0 : 1 + std::countr_zero(tick);
  return sub * 56 + z * 4 + static_cast<int>(tick & 3);
}

// The noise register steps once a slot, 18 times a sample; the snare takes its bit at its
// slot, the hi-hat three slots earlier. Kept here as the sequence of the snare's bits, one
// step a sample: as the die renders show, n[i] = n[i-1] ^ n[i-8] ^ n[i-9] ^ n[i-23]. The
// register holds the next 23 bits, bit 0 the current one; the hi-hat's bit, three slot
// steps earlier, is a parity of them (kHiHatNoiseTaps: x^(-3/18) modulo the sequence's
// polynomial x^23 + x^22 + x^15 + x^14 + 1).
constexpr uint32_t kHiHatNoiseTaps = 0x808F0;

uint32_t NoiseAfterSample(uint32_t noise) {
  if (noise == 0) noise = 1;  // an all-zero register restarts with a one
  const uint32_t next = (noise ^ (noise >> 14) ^ (noise >> 15) ^ (noise >> 22)) & 1;
  return (noise >> 1) | (next << 22);
}

[[gnu::noinline]] const Tables* BuildTables() {
  {
    auto* t = new Tables{};
    for (int ws = 0; ws < 4; ++ws) {
      for (int p = 0; p < 1024; ++p) {
        const bool sign = p & 0x200;
        const bool quarter = p & 0x100;
        const int index = quarter ? 255 - (p & 0xFF) : p & 0xFF;
        int entry = LogSin(index);
        if ((ws == 1 && sign) || (ws == 3 && quarter)) entry = kGated;
        if (ws == 0 && sign) entry += kNegative;
        t->wave[ws][p] = static_cast<uint16_t>(entry);
      }
    }
    for (int l = 0; l < kNegative; ++l) {
      const int magnitude = l < 4096 ? (Exp(l & 0xFF) * 2) >> (l >> 8) : 0;
      t->exp_signed[l] = static_cast<int16_t>(magnitude);
      t->exp_signed[kNegative + l] = static_cast<int16_t>(~magnitude);
    }
    // The step code depends on the sample only through its clock code.
    bool seen[kClockCodes] = {};
    for (int n = 0; n < kClockCycle + 64 + 1; ++n) {
      t->clock_code[n] = static_cast<uint8_t>(ClockCode(n));
    }
    for (int n = 0; n < kClockCycle; ++n) {
      const int code = t->clock_code[n];
      if (seen[code]) continue;
      seen[code] = true;
      for (int rate = 0; rate < 64; ++rate) {
        t->step[rate][code] = static_cast<uint8_t>(EnvelopeStepCode(rate, n));
      }
    }
    // Samples 2..63 of every block of 64 share their clock codes (the tick's low five bits
    // are not all zero); only the first two differ from block to block.
    for (int rate = 0; rate < 64; ++rate) {
      const auto steps = [&](int n) { return uint64_t{t->step[rate][t->clock_code[n]] != 0}; };
      uint64_t shared = 0;
      for (int n = 2; n < 64; ++n) shared |= steps(n) << n;
      for (int block = 0; block < kClockCycle / 64; ++block) {
        t->step_mask[rate][block] = shared | steps(64 * block) | steps(64 * block + 1) << 1;
      }
    }
    for (int bit = 0; bit < kNoiseBits; ++bit) {
      uint32_t noise = 1u << bit;
      for (int n = 0; n <= 64; ++n) {
        t->noise_jump[n][bit] = noise;
        noise = NoiseAfterSample(noise);
      }
      t->noise_leap[0][bit] = 1u << bit;
    }
    // Each further 64 samples, by linearity: the jump of 64 from every bit set.
    for (int k = 1; k <= kVibratoStep / 64; ++k) {
      for (int bit = 0; bit < kNoiseBits; ++bit) {
        uint32_t result = 0;
        for (uint32_t from = t->noise_leap[k - 1][bit]; from != 0; from &= from - 1) {
          result ^= t->noise_jump[64][std::countr_zero(from)];
        }
        t->noise_leap[k][bit] = result;
      }
    }
    return t;
  }
}

// Built on first use, so that a chip made by another file's static initializer works too.
inline const Tables& LookupTables() {
  static const Tables* const tables = BuildTables();
  return *tables;
}

// The noise register after the steps of one row of jump tables, by linearity.
uint32_t NoiseThrough(uint32_t noise, const uint32_t (&row)[kNoiseBits]) {
  uint32_t result = 0;
  while (noise != 0) {
    result ^= row[std::countr_zero(noise)];
    noise &= noise - 1;
  }
  return result;
}

// The noise register after `samples` samples: at most 64 in NoiseJump, at most
// kVibratoStep in NoiseLeap.
uint32_t NoiseJump(uint32_t noise, int samples) {
  if (noise == 0) return NoiseAfterSample(noise);  // unreachable from a non-zero start
  return NoiseThrough(noise, LookupTables().noise_jump[samples]);
}

uint32_t NoiseLeap(uint32_t noise, int samples) {
  if (samples >= 64) noise = NoiseThrough(noise, LookupTables().noise_leap[samples / 64]);
  return NoiseJump(noise, samples % 64);
}

constexpr uint8_t kLinearStep[4] = {0, 1, 2, 4};
// Channels 0-2, whose modulators the die processes last in a sample: their carriers are
// modulated a sample late (through a latch), and their envelopes step with the next
// sample's clock. Channels 3-8 modulate their carriers in the same sample (the die's bass
// drum). A modulator heard in an additive channel goes through the latch in every channel.
constexpr int kLatchedChannels = 3;
constexpr int kSilentLevel = 0x1F8;

// Slot -> channel and the drum key bit of register 0xBD that keys it in rhythm mode.
constexpr uint8_t kSlotChannel[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
constexpr uint8_t kSlotDrumBit[18] = {0, 0, 0, 0,    0,    0,    0,    0,    0,
                                      0, 0, 0, 0x10, 0x01, 0x04, 0x10, 0x08, 0x02};
int ModulatorSlot(int channel) { return (channel / 3) * 6 + channel % 3; }

// Clips the sums to 16 bits and, with the DAC on, keeps 10 significant bits as the DAC's
// floating-point word does (exponent 1..7, the dropped bits truncated toward -inf): the
// bits below the top ten of the magnitude, t >> 9 smeared down. Branch-free, so that the
// loop runs on vector lanes.
void ToOutput(const int32_t* mix, int16_t* out, int length, bool quantize) {
  const int32_t keep_all = quantize ? 0 : -1;
  for (int i = 0; i < length; ++i) {
    const int32_t v = std::min(std::max(mix[i], -32768), 32767);  // std::clamp: not vectorized
    int32_t dropped = (v ^ (v >> 31)) >> 9;
    dropped |= dropped >> 1;
    dropped |= dropped >> 2;
    dropped |= dropped >> 4;
    out[i] = static_cast<int16_t>(v & ~(dropped & ~keep_all));
  }
}

}  // namespace

// What one operator needs for one chunk.
struct Chip::Run {
  const uint16_t* wave;
  uint32_t increment;
  int attenuation;  // base attenuation plus tremolo
  bool key;
};

// Bit i: the envelope of an operator at `rate` steps in sample `first` + i.
uint64_t StepMask(int rate, int64_t first) {
  const uint64_t* row = LookupTables().step_mask[rate];
  constexpr int kBlocks = kClockCycle / 64;
  const int block = static_cast<int>((first >> 6) & (kBlocks - 1));
  const int offset = static_cast<int>(first & 63);
  uint64_t mask = row[block] >> offset;
  if (offset != 0) mask |= row[(block + 1) & (kBlocks - 1)] << (64 - offset);
  return mask;
}

// The envelope of one operator through a chunk whose envelope may change: the attenuation
// (times 8) each sample is heard at, in att8; returns the samples held out of the mix (bit
// i: sample i). The level only moves in samples where its rate steps, or right after a
// change of state: between those the samples are filled at once.
uint64_t Chip::RunEnvelope(Operator& op, const Run& run, const ChunkContext& ctx, int32_t* att8,
                           bool* key_on) {
  const Tables& tables = LookupTables();
  uint32_t level = op.level;
  EnvelopeState state = op.state;
  const int length = ctx.length;
  const bool key = run.key;
  const int attenuation = run.attenuation;
  uint64_t off_mask = 0;
  *key_on = false;
  int i = 0;
  while (i < length) {
    // Sample i, in full.
    att8[i] = static_cast<int>(std::min<uint32_t>(level + attenuation, 511)) * 8;
    if (state == EnvelopeState::kRelease && key) {
      *key_on = true;
      state = EnvelopeState::kAttack;
      if (op.attack_rate >= 60) level = 0;
    } else {
      const bool off = state != EnvelopeState::kAttack && level >= kSilentLevel;
      const uint8_t clock = ctx.clock[i];
      switch (state) {
        case EnvelopeState::kAttack:
          if (level == 0) {
            state = EnvelopeState::kDecay;
          } else if (key && op.attack_rate < 60) {
            const int step = tables.step[op.attack_rate][clock];
            if (step) level -= (level >> (4 - step)) + 1;
          }
          break;
        case EnvelopeState::kDecay:
          if ((level >> 4) == op.sustain_top) {
            state = EnvelopeState::kSustain;
          } else if (!off) {
            level += kLinearStep[tables.step[op.decay_rate][clock]];
          }
          break;
        case EnvelopeState::kSustain:
          if (!off && !op.sustained) level += kLinearStep[tables.step[op.release_rate][clock]];
          break;
        case EnvelopeState::kRelease:
          if (!off) level += kLinearStep[tables.step[op.release_rate][clock]];
          break;
      }
      if (off) {
        level = 511;
        off_mask |= uint64_t{1} << i;
      }
      if (!key) state = EnvelopeState::kRelease;
    }
    if (++i == length) break;
    // The samples after it in which nothing changes: up to the next step of the rate that
    // moves the level (-1: none moves it), or none when a change of state is due.
    const bool off = state != EnvelopeState::kAttack && level >= kSilentLevel;
    int rate = -1;
    bool due = off && level != 511;
    switch (state) {
      case EnvelopeState::kAttack:
        due = level == 0;
        if (key && op.attack_rate < 60) rate = op.attack_rate;
        break;
      case EnvelopeState::kDecay:
        due = due || (level >> 4) == op.sustain_top;
        if (!off) rate = op.decay_rate;
        break;
      case EnvelopeState::kSustain:
        if (!off && !op.sustained) rate = op.release_rate;
        break;
      case EnvelopeState::kRelease:
        due = due || key;
        if (!off) rate = op.release_rate;
        break;
    }
    if (due) continue;
    int next = length;
    if (rate >= 0) {
      const uint64_t steps = StepMask(rate, ctx.first + i);
      if (steps != 0) next = std::min(length, i + std::countr_zero(steps));
    }
    const int32_t held = static_cast<int>(std::min<uint32_t>(level + attenuation, 511)) * 8;
    if (off && next > i) off_mask |= (~uint64_t{0} >> (64 - (next - i))) << i;
    std::fill(att8 + i, att8 + next, held);
    i = next;
  }
  op.level = static_cast<uint16_t>(level);
  op.state = state;
  return off_mask;
}

// One operator over one chunk. kMod: where the phase offset comes from; kStatic: the
// envelope cannot change in this chunk (no per-sample envelope work); kOut: what becomes
// of the outputs; kHistory: keep the last two outputs (modulators, for feedback).
template <Chip::Mod kMod, bool kStatic, Chip::Out kOut, bool kHistory>
void Chip::RenderOperator(Operator& op, const Run& run, const ChunkContext& ctx,
                          const int32_t* input, int feedback_shift, int32_t* out) {
  const uint16_t* wave = run.wave;
  const int16_t* exp_signed = LookupTables().exp_signed;
  const int length = ctx.length;
  int32_t att8[kChunk];
  bool key_on = false;
  uint64_t off_mask;
  int static_att8 = 0;
  if constexpr (kStatic) {
    static_att8 = static_cast<int>(std::min<uint32_t>(op.level + run.attenuation, 511)) * 8;
    off_mask = op.state != EnvelopeState::kAttack && op.level >= kSilentLevel ? ~uint64_t{0} : 0;
  } else {
    off_mask = RunEnvelope(op, run, ctx, att8, &key_on);
  }
  uint32_t phase = op.phase;
  int32_t h0 = op.history[0], h1 = op.history[1];
  const uint32_t increment = run.increment;
  const auto value_at = [&](int i) {
    int p;
    if constexpr (kMod == Mod::kSynthetic) {
      p = input[i];
    } else if constexpr (kMod == Mod::kFm) {
      p = (static_cast<int>(phase >> 9) + input[i]) & 1023;
    } else if constexpr (kMod == Mod::kFeedback) {
      p = (static_cast<int>(phase >> 9) + ((h0 + h1) >> feedback_shift)) & 1023;
    } else {
      p = static_cast<int>(phase >> 9) & 1023;
    }
    int a8;
    if constexpr (kStatic) {
      a8 = static_att8;
    } else {
      a8 = att8[i];
    }
    const int32_t value = exp_signed[wave[p] + a8];
    if constexpr (kHistory || kMod == Mod::kFeedback) {
      h1 = h0;
      h0 = value;
    }
    if constexpr (kMod != Mod::kSynthetic) phase += increment;
    return value;
  };
  constexpr int kFactor = kOut == Out::kAddTwice ? 2 : 1;
  // A key-on restarts the phase after the chunk's first sample (the only one it can come in).
  int i = 0;
  if (key_on) {
    const int32_t value = value_at(0);
    if constexpr (kOut == Out::kStore) out[0] = value;
    if constexpr (kOut == Out::kAdd || kOut == Out::kAddTwice) out[0] += kFactor * value;
    if constexpr (kMod != Mod::kSynthetic) phase = increment;
    i = 1;
  }
  if constexpr (kOut == Out::kStore) {
    for (; i < length; ++i) out[i] = value_at(i);  // raw: modulation input
  } else if constexpr (kOut == Out::kDiscard) {
    for (; i < length; ++i) value_at(i);
  } else if (off_mask == 0) {
    for (; i < length; ++i) out[i] += kFactor * value_at(i);
  } else {
    for (; i < length; ++i) {
      const int32_t value = value_at(i);
      if (!((off_mask >> i) & 1)) out[i] += kFactor * value;
    }
  }
  op.phase = phase & 0x7FFFF;
  if constexpr (kHistory || kMod == Mod::kFeedback) {
    op.history[0] = h0;
    op.history[1] = h1;
  }
}

template <Chip::Mod kMod, Chip::Out kOut, bool kHistory>
void Chip::Render(bool is_static, Operator& op, const Run& run, const ChunkContext& ctx,
                  const int32_t* input, int feedback_shift, int32_t* out) {
  if (is_static) {
    RenderOperator<kMod, true, kOut, kHistory>(op, run, ctx, input, feedback_shift, out);
  } else {
    RenderOperator<kMod, false, kOut, kHistory>(op, run, ctx, input, feedback_shift, out);
  }
}

// A modulator, with or without feedback.
template <Chip::Out kOut>
void Chip::RenderModulator(bool is_static, int feedback, Operator& op, const Run& run,
                           const ChunkContext& ctx, int32_t* out) {
  if (feedback) {
    Render<Mod::kFeedback, kOut, true>(is_static, op, run, ctx, nullptr, 9 - feedback, out);
  } else {
    Render<Mod::kNone, kOut, true>(is_static, op, run, ctx, nullptr, 0, out);
  }
}

Chip::Chip() {
  LookupTables();  // built with the first chip, not in its first samples
  Reset();
}

void Chip::Reset() {
  ops_.fill(Operator{});
  channels_.fill(Channel{});
  waveform_select_ = csm_ = note_select_ = false;
  tremolo_deep_ = vibrato_deep_ = rhythm_ = false;
  drum_keys_ = 0;
  csm_pulse_ = false;
  modulator_last_.fill(0);
  modulator_heard_last_.fill(0);
  cymbal_phase_last_ = 0;
  noise_ = 1;
  noise_sample_ = 0;
  cymbal_increment_last_ = 0;
  cymbal_phase_stale_ = false;
  parked_.fill(false);
  sample_count_ = 0;
  idle_ = false;
  pending_count_ = 0;
  mix_before_ = 0;
  timers_.Reset();
  for (int slot = 0; slot < kOperators; ++slot) UpdateOperator(slot);
}

void Chip::SetNoiseBits(uint32_t bits) {
  assert(bits != 0 && bits < (1u << 23));
  noise_ = bits;
  noise_sample_ = sample_count_;
}

uint8_t Chip::Status() const { return timers_.StatusAtClock(sample_count_ * kClocksPerSample); }

namespace {

// The register's address as the chip decodes it (the map is in chip.h):
//
//   operator registers   bit 7 6 5 group (0x20 0x40 0x60 0x80 0xE0) | 4-0 offset
//                        offset: 00-05, 08-0D, 10-15; in each group of eight, 0-2 are
//                        modulators and 3-5 their channels' carriers
//   channel registers    bit 7-4 group (0xA0 0xB0 0xC0) | 3-0 channel (0-8)
struct RegisterAddress {
  uint8_t bits;
  int Group() const { return bits & 0xE0; }
  bool IsOperatorRegister() const {
    const int group = Group();
    return group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0;
  }
  int Offset() const { return bits & 0x1F; }
  // Whether the offset names an operator (two of each group of eight do not).
  bool NamesOperator() const { return Offset() < 0x16 && (Offset() & 7) < 6; }
  int Slot() const { return Offset() - 2 * (Offset() >> 3); }
  bool IsCarrier() const { return (Offset() & 7) >= 3; }
  int ChannelGroup() const { return bits & 0xF0; }
  int Channel() const { return bits & 0x0F; }
};

// 0x01    bit 7 6 test | 5 waveform select enable | 4-0 test (not decoded)
struct TestRegister {
  uint8_t bits;
  bool WaveformSelect() const { return (bits & 0x20) != 0; }
};

// 0x08    bit 7 CSM | 6 note select | 5-0 -
struct KeyboardSplitRegister {
  uint8_t bits;
  bool Csm() const { return (bits & 0x80) != 0; }
  bool NoteSelect() const { return (bits & 0x40) != 0; }
};

// 0xBD    bit 7 tremolo depth | 6 vibrato depth | 5 rhythm | 4 BD | 3 SD | 2 TOM | 1 TC | 0 HH
struct RhythmRegister {
  uint8_t bits;
  bool TremoloDeep() const { return (bits & 0x80) != 0; }
  bool VibratoDeep() const { return (bits & 0x40) != 0; }
  bool Rhythm() const { return (bits & 0x20) != 0; }
  uint8_t DrumKeys() const { return bits & 0x1F; }
};

// 0x20+op bit 7 tremolo | 6 vibrato | 5 sustained | 4 key scale rate | 3-0 multiple
struct OperatorModeRegister {
  uint8_t bits;
  bool Tremolo() const { return (bits & 0x80) != 0; }
  bool Vibrato() const { return (bits & 0x40) != 0; }
  bool Sustained() const { return (bits & 0x20) != 0; }
  bool KeyScaleRate() const { return (bits & 0x10) != 0; }
  uint8_t Multiple() const { return bits & 0x0F; }
};

// 0x40+op bit 7 6 key scale level | 5-0 total level
struct LevelRegister {
  uint8_t bits;
  uint8_t KeyScaleLevel() const { return bits >> 6; }
  uint8_t TotalLevel() const { return bits & 0x3F; }
};

// 0x60+op bit 7-4 attack rate | 3-0 decay rate
struct AttackDecayRegister {
  uint8_t bits;
  uint8_t Attack() const { return bits >> 4; }
  uint8_t Decay() const { return bits & 0x0F; }
};

// 0x80+op bit 7-4 sustain level | 3-0 release rate
struct SustainReleaseRegister {
  uint8_t bits;
  uint8_t SustainLevel() const { return bits >> 4; }
  uint8_t Release() const { return bits & 0x0F; }
};

// 0xE0+op bit 7-2 - | 1 0 waveform
struct WaveformRegister {
  uint8_t bits;
  uint8_t Waveform() const { return bits & 3; }
};

// 0xB0+ch bit 7 6 - | 5 key on | 4 3 2 block | 1 0 F-number bits 9-8 (0xA0+ch: bits 7-0)
struct KeyOnBlockRegister {
  uint8_t bits;
  bool KeyOn() const { return (bits & 0x20) != 0; }
  uint8_t Block() const { return (bits >> 2) & 7; }
  uint16_t FNumberHigh() const { return static_cast<uint16_t>((bits & 3) << 8); }
};

// 0xC0+ch bit 7-4 - | 3 2 1 feedback | 0 connection (1: both operators heard)
struct FeedbackConnectionRegister {
  uint8_t bits;
  uint8_t Feedback() const { return (bits >> 1) & 7; }
  bool Additive() const { return (bits & 1) != 0; }
};

}  // namespace

int Chip::ReadPoint(uint8_t reg) {
  const RegisterAddress address{reg};
  if (!address.IsOperatorRegister() || !address.NamesOperator()) return 0;
  return address.IsCarrier() ? -24 : 24;
}

void Chip::Write(uint8_t reg, uint8_t value) {
  idle_ = false;
  Apply(reg, value, sample_count_ * kClocksPerSample);
}

void Chip::WriteTimerAt(uint8_t reg, uint8_t value, int clock) {
  assert(reg >= 0x02 && reg <= 0x04 && clock >= 0 && clock < kClocksPerSample);
  idle_ = false;
  Apply(reg, value, sample_count_ * kClocksPerSample + clock);
}

void Chip::WriteAt(uint8_t reg, uint8_t value, int clock) {
  assert(clock >= 0 && clock < kClocksPerSample);
  idle_ = false;
  // The first sample whose read point the write arrives by.
  const int ahead = clock <= ReadPoint(reg)                      ? 0
                    : clock - ReadPoint(reg) <= kClocksPerSample ? 1
                                                                 : 2;
  const int64_t arrival = sample_count_ * kClocksPerSample + clock;
  if (ahead == 0) {
    Apply(reg, value, arrival);
    return;
  }
  const int64_t sample = sample_count_ + ahead;
  for (int i = 0; i < pending_count_; ++i) {
    if (pending_[i].reg == reg && pending_[i].sample == sample) {
      pending_[i].value = value;
      return;
    }
  }
  assert(pending_count_ < static_cast<int>(pending_.size()));
  pending_[pending_count_++] = {sample, arrival, reg, value};
}

void Chip::ApplyDue() {
  int kept = 0;
  for (int i = 0; i < pending_count_; ++i) {
    const PendingWrite& write = pending_[i];
    if (write.sample <= sample_count_) {
      Apply(write.reg, write.value, write.clock);
    } else {
      pending_[kept++] = write;
    }
  }
  pending_count_ = kept;
  idle_ = false;
}

void Chip::Apply(uint8_t reg, uint8_t value, int64_t clock) {
  Unpark(reg);
  switch (reg) {
    case 0x01:
      waveform_select_ = TestRegister{value}.WaveformSelect();
      return;
    case 0x02:
    case 0x03:
    case 0x04:
      timers_.WriteAtClock(reg, value, clock);
      return;
    case 0x08: {
      const KeyboardSplitRegister split{value};
      csm_ = split.Csm();
      note_select_ = split.NoteSelect();
      for (int slot = 0; slot < kOperators; ++slot) UpdateOperator(slot);
      return;
    }
    case 0xBD: {
      const RhythmRegister rhythm{value};
      if (!rhythm_ && rhythm.Rhythm() && cymbal_phase_stale_) {
        // The cymbal's phase in the last sample, for the hi-hat's first.
        cymbal_phase_last_ =
            static_cast<int32_t>(((ops_[17].phase - cymbal_increment_last_) >> 9) & 1023);
        cymbal_phase_stale_ = false;
      }
      tremolo_deep_ = rhythm.TremoloDeep();
      vibrato_deep_ = rhythm.VibratoDeep();
      rhythm_ = rhythm.Rhythm();
      drum_keys_ = rhythm.DrumKeys();
      return;
    }
    default:
      break;
  }
  const RegisterAddress address{reg};
  if (address.IsOperatorRegister()) {
    if (!address.NamesOperator()) return;
    WriteOperator(address.Slot(), static_cast<uint8_t>(address.Group()), value);
    return;
  }
  const int channel = address.Channel();
  if (channel >= kChannels) return;
  Channel& ch = channels_[channel];
  switch (address.ChannelGroup()) {
    case 0xA0:
      ch.fnum = static_cast<uint16_t>((ch.fnum & 0x300) | value);
      break;
    case 0xB0: {
      const KeyOnBlockRegister key{value};
      ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | key.FNumberHigh());
      ch.block = key.Block();
      ch.key = key.KeyOn();
      break;
    }
    case 0xC0: {
      const FeedbackConnectionRegister connection{value};
      ch.feedback = connection.Feedback();
      ch.additive = connection.Additive();
      return;
    }
    default:
      return;
  }
  UpdateChannel(channel);
}

void Chip::WriteOperator(int slot, uint8_t base, uint8_t value) {
  Operator& op = ops_[slot];
  switch (base) {
    case 0x20: {
      const OperatorModeRegister mode{value};
      op.am = mode.Tremolo();
      op.vib = mode.Vibrato();
      op.sustained = mode.Sustained();
      op.ksr = mode.KeyScaleRate();
      op.multiple = mode.Multiple();
      break;
    }
    case 0x40: {
      const LevelRegister level{value};
      op.ksl = level.KeyScaleLevel();
      op.total_level = level.TotalLevel();
      break;
    }
    case 0x60: {
      const AttackDecayRegister rates{value};
      op.attack = rates.Attack();
      op.decay = rates.Decay();
      break;
    }
    case 0x80: {
      const SustainReleaseRegister rates{value};
      op.sustain_level = rates.SustainLevel();
      op.release = rates.Release();
      break;
    }
    default:  // 0xE0: only while waveform select is enabled
      if (waveform_select_) op.waveform = WaveformRegister{value}.Waveform();
      return;
  }
  UpdateOperator(slot);
}

void Chip::UpdateChannel(int channel) {
  const int slot = ModulatorSlot(channel);
  UpdateOperator(slot);
  UpdateOperator(slot + 3);
}

void Chip::UpdateOperator(int slot) {
  Operator& op = ops_[slot];
  const Channel& ch = channels_[kSlotChannel[slot]];
  const int split_bit = (note_select_ ? ch.fnum >> 8 : ch.fnum >> 9) & 1;
  const int key_scale_number = ch.block * 2 + split_bit;
  const int key_scale = op.ksr ? key_scale_number : key_scale_number >> 2;
  op.attack_rate = static_cast<uint8_t>(EffectiveRate(op.attack, key_scale));
  op.decay_rate = static_cast<uint8_t>(EffectiveRate(op.decay, key_scale));
  op.release_rate = static_cast<uint8_t>(EffectiveRate(op.release, key_scale));
  op.sustain_top = op.sustain_level == 15 ? 31 : op.sustain_level;
  op.base_attenuation =
      static_cast<uint16_t>(op.total_level * 4 + KeyScaleAttenuation(ch.fnum, ch.block, op.ksl));
  op.base_increment = PhaseIncrement(ch.fnum, ch.block, op.multiple);
}

bool Chip::KeyOf(int slot) const {
  if (csm_pulse_ || channels_[kSlotChannel[slot]].key) return true;
  return rhythm_ && (drum_keys_ & kSlotDrumBit[slot]);
}

Chip::Run Chip::Resolve(int slot, const ChunkContext& ctx) const {
  const Operator& op = ops_[slot];
  const Channel& ch = channels_[kSlotChannel[slot]];
  Run run;
  run.wave = LookupTables().wave[op.waveform];
  run.increment = op.base_increment;
  if (op.vib) {
    const int fnum = ch.fnum + VibratoOffset(ch.fnum, ctx.vibrato_position, vibrato_deep_);
    run.increment = PhaseIncrement(fnum, ch.block, op.multiple);
  }
  run.attenuation =
      op.base_attenuation + (op.am ? (tremolo_deep_ ? ctx.tremolo_deep : ctx.tremolo_shallow) : 0);
  run.key = KeyOf(slot);
  return run;
}

bool Chip::EnvelopeIsStatic(const Operator& op, bool key) {
  const bool silent = op.level >= kSilentLevel;
  switch (op.state) {
    case EnvelopeState::kAttack:
      return key && op.level != 0 && (op.attack_rate == 0 || op.attack_rate >= 60);
    case EnvelopeState::kDecay:
      if (!key || (op.level >> 4) == op.sustain_top) return false;
      return silent ? op.level == 511 : op.decay_rate == 0;
    case EnvelopeState::kSustain:
      if (!key) return false;
      return silent ? op.level == 511 : (op.sustained || op.release_rate == 0);
    case EnvelopeState::kRelease:
      if (key) return false;
      return silent ? op.level == 511 : op.release_rate == 0;
  }
  return false;
}

bool Chip::IsSilent(const Operator& op, bool key) {
  return op.state != EnvelopeState::kAttack && op.level == 511 && EnvelopeIsStatic(op, key);
}

void Chip::SkipOperator(Operator& op, const Run& run, int length) {
  // Held silent: only the phase runs on. The outputs were 0, or -1 in a negative half.
  const uint32_t end = op.phase + run.increment * static_cast<uint32_t>(length);
  const auto silent_out = [&](uint32_t phase) {
    return static_cast<int32_t>(LookupTables().exp_signed[run.wave[(phase >> 9) & 1023] + 511 * 8]);
  };
  // The sample before this chunk ran at the increment of its own chunk.
  op.history[1] = length >= 2 ? silent_out(end - 2 * run.increment) : op.history[0];
  op.history[0] = silent_out(end - run.increment);
  op.phase = end & 0x7FFFF;
}

namespace {

// A modulator with feedback and an unchanging envelope, rendered in a bank with the others
// like it: each one's samples form a chain (every output feeds the next phase), so the
// bank interleaves the chains sample by sample instead of running one after the other.
struct FeedbackLane {
  uint32_t phase;
  uint32_t increment;
  int att8;
  int shift;
  const uint16_t* wave;
  int32_t h0, h1;
  int32_t* out;
};

void RenderFeedbackBank(FeedbackLane* lanes, int count, int length) {
  const int16_t* exp_signed = LookupTables().exp_signed;
  for (int i = 0; i < length; ++i) {
    for (int k = 0; k < count; ++k) {
      FeedbackLane& lane = lanes[k];
      const int p =
          (static_cast<int>(lane.phase >> 9) + ((lane.h0 + lane.h1) >> lane.shift)) & 1023;
      const int32_t value = exp_signed[lane.wave[p] + lane.att8];
      lane.h1 = lane.h0;
      lane.h0 = value;
      lane.out[i] = value;
      lane.phase += lane.increment;
    }
  }
}

}  // namespace

bool Chip::RenderChannels(const ChunkContext& ctx, int32_t* mix, int count) {
  struct Plan {
    Run mr, cr;
    bool mod_static, car_static, mod_silent, car_silent;
    int lane;  // in the feedback bank, or -1
    // [0]: the modulator's output of the last sample, then this chunk's outputs.
    int32_t mod_out[kChunk + 1];
  };
  Plan plans[kChannels];
  FeedbackLane lanes[kChannels];
  int lane_count = 0;
  const int length = ctx.length;
  bool all_silent = true;
  ChunkContext modulator_ctx = ctx;
  modulator_ctx.clock = ctx.modulator_clock;
  modulator_ctx.first = ctx.first + 1;

  // Modulators first: those with feedback and a steady envelope go to the bank.
  for (int channel = 0; channel < count; ++channel) {
    if (parked_[channel]) continue;
    Plan& plan = plans[channel];
    const int ms = ModulatorSlot(channel);
    Operator& mod = ops_[ms];
    const Channel& ch = channels_[channel];
    const bool bass_drum = rhythm_ && channel == 6;  // its modulator is never heard
    const ChunkContext& mod_ctx = channel < kLatchedChannels ? modulator_ctx : ctx;
    plan.mr = Resolve(ms, ctx);
    plan.cr = Resolve(ms + 3, ctx);
    plan.mod_static = EnvelopeIsStatic(mod, plan.mr.key);
    plan.car_static = EnvelopeIsStatic(ops_[ms + 3], plan.cr.key);
    plan.mod_silent = plan.mod_static && IsSilent(mod, plan.mr.key);
    plan.car_silent = plan.car_static && IsSilent(ops_[ms + 3], plan.cr.key);
    all_silent = all_silent && plan.mod_silent && plan.car_silent;
    plan.lane = -1;
    plan.mod_out[0] = modulator_last_[channel];
    const bool needed = ch.additive ? !plan.mod_silent : !(plan.mod_silent && plan.car_silent);
    if (!needed) {
      SkipOperator(mod, plan.mr, length);
    } else if (plan.mod_static && ch.feedback) {
      // A steady envelope that is not silent is never held out of the mix.
      const int att8 = std::min(mod.level + plan.mr.attenuation, 511) * 8;
      plan.lane = lane_count;
      lanes[lane_count++] = {mod.phase,    plan.mr.increment, att8,           9 - ch.feedback,
                             plan.mr.wave, mod.history[0],    mod.history[1], plan.mod_out + 1};
    } else if (ch.additive && !bass_drum) {
      std::fill(plan.mod_out + 1, plan.mod_out + 1 + length, 0);
      RenderModulator<Out::kAdd>(plan.mod_static, ch.feedback, mod, plan.mr, mod_ctx,
                                 plan.mod_out + 1);
    } else {
      RenderModulator<Out::kStore>(plan.mod_static, ch.feedback, mod, plan.mr, mod_ctx,
                                   plan.mod_out + 1);
    }
  }
  RenderFeedbackBank(lanes, lane_count, length);

  for (int channel = 0; channel < count; ++channel) {
    if (parked_[channel]) continue;
    Plan& plan = plans[channel];
    const int ms = ModulatorSlot(channel);
    Operator& mod = ops_[ms];
    Operator& car = ops_[ms + 3];
    const Channel& ch = channels_[channel];
    const bool bass_drum = rhythm_ && channel == 6;
    const bool latched = channel < kLatchedChannels;
    // The carrier's modulation in sample i: the modulator's output of sample i-1
    // (latched) or of sample i.
    const int32_t* modulation = latched ? plan.mod_out : plan.mod_out + 1;
    if (plan.lane >= 0) {
      const FeedbackLane& lane = lanes[plan.lane];
      mod.phase = lane.phase & 0x7FFFF;
      mod.history[0] = lane.h0;
      mod.history[1] = lane.h1;
    }
    const bool skipped = ch.additive ? plan.mod_silent : plan.mod_silent && plan.car_silent;
    if (ch.additive) {
      // A modulator reaches the output through a one-sample latch, in every channel:
      // what is heard with the carrier of sample i is its output of sample i-1.
      if (skipped || bass_drum) {
        mix[0] += modulator_heard_last_[channel];
        modulator_heard_last_[channel] = 0;
      } else {
        mix[0] += modulator_heard_last_[channel];
        for (int i = 1; i < length; ++i) mix[i] += plan.mod_out[i];
        modulator_heard_last_[channel] = plan.mod_out[length];
      }
      modulator_last_[channel] = mod.history[0];
    } else {
      modulator_heard_last_[channel] = 0;
      modulator_last_[channel] = skipped ? mod.history[0] : plan.mod_out[length];
    }
    if (channel == 8) cymbal_increment_last_ = plan.cr.increment;
    if (plan.car_silent) {
      SkipOperator(car, plan.cr, length);
      if (plan.mod_silent && !csm_) {
        // Both held silent through a whole chunk: parked until a write reaches them.
        parked_[channel] = true;
        parked_at_[channel] = sample_count_ + length;
      }
    } else if (ch.additive) {
      if (bass_drum) {
        Render<Mod::kNone, Out::kAddTwice, false>(plan.car_static, car, plan.cr, ctx, nullptr, 0,
                                                  mix);
      } else {
        Render<Mod::kNone, Out::kAdd, false>(plan.car_static, car, plan.cr, ctx, nullptr, 0, mix);
      }
    } else if (bass_drum) {
      Render<Mod::kFm, Out::kAddTwice, false>(plan.car_static, car, plan.cr, ctx, modulation, 0,
                                              mix);
    } else {
      Render<Mod::kFm, Out::kAdd, false>(plan.car_static, car, plan.cr, ctx, modulation, 0, mix);
    }
  }
  return all_silent;
}

bool Chip::RenderRhythm(const ChunkContext& ctx, int32_t* mix, int32_t* direct) {
  // Hi-hat (13), tom (14), snare (16), cymbal (17): no modulation, each doubled. The
  // hi-hat, snare and cymbal take phases made of bits of the hi-hat's and the cymbal's
  // own phases and the noise; only those of the drums that sound are made.
  constexpr int kHiHat = 13, kTom = 14, kSnare = 16, kCymbal = 17;
  const int length = ctx.length;
  AdvanceNoise();
  Run runs[18];
  for (int slot : {kHiHat, kTom, kSnare, kCymbal}) runs[slot] = Resolve(slot, ctx);
  const auto sounds = [&](int slot) {
    return !(EnvelopeIsStatic(ops_[slot], runs[slot].key) && IsSilent(ops_[slot], runs[slot].key));
  };
  const bool hihat_on = sounds(kHiHat), snare_on = sounds(kSnare), cymbal_on = sounds(kCymbal);

  // Each phase through the chunk, 10 bits a sample where `phases` wants them; returns the
  // last sample's.
  int32_t p13[kChunk], p17[kChunk];
  const auto phase_pass = [&](int slot, int32_t* phases) {
    Operator& op = ops_[slot];
    const uint32_t increment = runs[slot].increment;
    // A key-on can only come in the chunk's first sample (the key is constant within it).
    const bool key_on = op.state == EnvelopeState::kRelease && runs[slot].key;
    const uint32_t first = op.phase;
    uint32_t phase = (key_on ? 0 : first) + increment;
    if (phases) {
      phases[0] = static_cast<int32_t>((first >> 9) & 1023);
      for (int i = 1; i < length; ++i) {
        phases[i] = static_cast<int32_t>((phase >> 9) & 1023);
        phase += increment;
      }
    } else {
      phase += increment * static_cast<uint32_t>(length - 1);
    }
    op.phase = phase & 0x7FFFF;
    const uint32_t last = length == 1 ? first : phase - increment;
    return static_cast<int32_t>((last >> 9) & 1023);
  };
  phase_pass(kHiHat, hihat_on || snare_on || cymbal_on ? p13 : nullptr);
  const int32_t c_last = cymbal_phase_last_;
  cymbal_phase_last_ = phase_pass(kCymbal, hihat_on || cymbal_on ? p17 : nullptr);
  cymbal_phase_stale_ = false;
  phase_pass(kSnare, nullptr);

  // The noise bits the hi-hat and the snare take, one a sample.
  int32_t n13[kChunk], n16[kChunk];
  if (hihat_on || snare_on) {
    uint32_t noise = noise_;
    for (int i = 0; i < length; ++i) {
      n13[i] = __builtin_parity(noise & kHiHatNoiseTaps);
      n16[i] = static_cast<int32_t>(noise & 1);
      noise = NoiseAfterSample(noise);
    }
    noise_ = noise;
  } else {
    noise_ = NoiseJump(noise_, length);
  }
  noise_sample_ += length;

  int32_t hihat[kChunk], snare[kChunk], cymbal[kChunk];
  if (hihat_on) {
    for (int i = 0; i < length; ++i) {
      const int h = p13[i];
      const int hx = ((h >> 2) ^ (h >> 7)) & 1, h3 = (h >> 3) & 1;
      // The hi-hat comes before the cymbal: it sees the cymbal's bits of the last sample.
      const int c = i == 0 ? c_last : p17[i - 1];
      const int x = hx | (h3 ^ ((c >> 5) & 1)) | (((c >> 3) ^ (c >> 5)) & 1);
      hihat[i] = (x << 9) | ((x ^ n13[i]) ? 0xD0 : 0x34);
    }
  }
  if (snare_on) {
    for (int i = 0; i < length; ++i) {
      const int h8 = (p13[i] >> 8) & 1;
      snare[i] = (h8 << 9) | ((h8 ^ n16[i]) << 8);
    }
  }
  if (cymbal_on) {
    for (int i = 0; i < length; ++i) {
      const int h = p13[i], c = p17[i];
      const int hx = ((h >> 2) ^ (h >> 7)) & 1, h3 = (h >> 3) & 1;
      const int x = hx | (h3 ^ ((c >> 5) & 1)) | (((c >> 3) ^ (c >> 5)) & 1);
      cymbal[i] = (x << 9) | 0x100;
    }
  }

  bool all_silent = true;
  const auto drum = [&](int slot, const int32_t* synthetic) {
    Operator& op = ops_[slot];
    const Run& run = runs[slot];
    const bool is_static = EnvelopeIsStatic(op, run.key);
    if (is_static && IsSilent(op, run.key)) {
      // The phase already ran; keep the history as a silent operator leaves it.
      op.history[1] = op.history[0] = 0;
      if (!synthetic) SkipOperator(op, run, length);
      return;
    }
    all_silent = false;
    if (slot == kHiHat) {
      Render<Mod::kSynthetic, Out::kAddTwice, true>(is_static, op, run, ctx, synthetic, 0, direct);
    } else if (synthetic) {
      Render<Mod::kSynthetic, Out::kAddTwice, false>(is_static, op, run, ctx, synthetic, 0, mix);
    } else {
      Render<Mod::kNone, Out::kAddTwice, true>(is_static, op, run, ctx, nullptr, 0, direct);
    }
  };
  drum(kHiHat, hihat);
  drum(kTom, nullptr);
  drum(kSnare, snare);
  drum(kCymbal, cymbal);
  modulator_last_[7] = ops_[kHiHat].history[0];
  modulator_last_[8] = ops_[kTom].history[0];
  return all_silent;
}

void Chip::AdvanceNoise() {
  while (noise_sample_ < sample_count_) {
    const int steps =
        static_cast<int>(std::min<int64_t>(kVibratoStep, sample_count_ - noise_sample_));
    noise_ = NoiseLeap(noise_, steps);
    noise_sample_ += steps;
  }
}

uint32_t Chip::IncrementAt(int slot, int vibrato_position) const {
  ChunkContext ctx;
  ctx.vibrato_position = vibrato_position;
  return Resolve(slot, ctx).increment;
}

void Chip::CatchUp(int channel) {
  // What a chunk of SkipOperator would have done to both operators in every sample since
  // the channel was parked: the phases run on at each vibrato step's increment, the last
  // two samples' silent outputs become the history.
  const int64_t from = parked_at_[channel], to = sample_count_;
  parked_at_[channel] = to;
  if (to == from) return;
  const int ms = ModulatorSlot(channel);
  for (int slot : {ms, ms + 3}) {
    Operator& op = ops_[slot];
    uint32_t phase = op.phase;
    for (int64_t t = from; t < to;) {
      const int64_t end = std::min(to, (t | (kVibratoStep - 1)) + 1);
      phase += IncrementAt(slot, static_cast<int>((t >> 10) & 7)) * static_cast<uint32_t>(end - t);
      t = end;
    }
    const uint16_t* wave = LookupTables().wave[op.waveform];
    const auto silent_out = [&](uint32_t at) {
      return static_cast<int32_t>(LookupTables().exp_signed[wave[(at >> 9) & 1023] + 511 * 8]);
    };
    const uint32_t last = phase - IncrementAt(slot, static_cast<int>(((to - 1) >> 10) & 7));
    op.history[1] =
        to - from >= 2
            ? silent_out(last - IncrementAt(slot, static_cast<int>(((to - 2) >> 10) & 7)))
            : op.history[0];
    op.history[0] = silent_out(last);
    op.phase = phase & 0x7FFFF;
    if (slot == 17) cymbal_increment_last_ = phase - last;
  }
  modulator_last_[channel] = ops_[ms].history[0];
}

void Chip::Unpark(uint8_t reg) {
  if (reg == 0x08 || reg == 0xBD) {
    UnparkAll();
    return;
  }
  const RegisterAddress address{reg};
  int channel = kChannels;
  if (address.IsOperatorRegister()) {
    if (address.NamesOperator()) channel = kSlotChannel[address.Slot()];
  } else if (address.ChannelGroup() >= 0xA0 && address.ChannelGroup() <= 0xC0) {
    channel = address.Channel();
  }
  if (channel < kChannels && parked_[channel]) {
    CatchUp(channel);
    parked_[channel] = false;
  }
}

void Chip::UnparkAll() {
  for (int channel = 0; channel < kChannels; ++channel) {
    if (parked_[channel]) {
      CatchUp(channel);
      parked_[channel] = false;
    }
  }
}

void Chip::GenerateChunk(int16_t* out, int length) {
  ChunkContext ctx;
  ctx.length = length;
  const int tremolo_step = static_cast<int>((sample_count_ >> 6) % 210);
  ctx.tremolo_deep = TremoloAttenuation(tremolo_step, true);
  ctx.tremolo_shallow = TremoloAttenuation(tremolo_step, false);
  ctx.vibrato_position = static_cast<int>((sample_count_ >> 10) & 7);
  ctx.clock = &LookupTables().clock_code[sample_count_ & (kClockCycle - 1)];
  ctx.modulator_clock = ctx.clock + 1;
  ctx.first = sample_count_;

  // The DAC word of a sample carries the sum of the sample before (mix), but for the
  // hi-hat and the tom, which reach it in their own sample (direct), as the die renders
  // show.
  // word[i + 1] is mix[i]: sample i's sum, heard in the DAC word of sample i + 1.
  int32_t word[kChunk + 1] = {};
  int32_t* mix = word + 1;
  word[0] = mix_before_;
  // In rhythm mode channel 6 is the bass drum: its modulator never heard, its carrier
  // doubled.
  bool all_silent = RenderChannels(ctx, mix, rhythm_ ? 7 : kChannels);
  if (rhythm_) {
    int32_t direct[kChunk] = {};
    all_silent = RenderRhythm(ctx, mix, direct) && all_silent;
    for (int i = 0; i < length; ++i) word[i] += direct[i];
  } else {
    cymbal_phase_stale_ = true;
  }
  mix_before_ = mix[length - 1];
  // A chunk of silent operators leaves no modulator output for the next one to hear.
  idle_ = all_silent && !csm_ && mix_before_ == 0;
  ToOutput(word, out, length, dac_quantization_);
  sample_count_ += length;
}

void Chip::GenerateIdle(int16_t* out, int length) {
  // What GenerateChunk does when every operator is held silent, for any length within one
  // vibrato step: the phases run on, the silent outputs become the feedback history, the
  // noise register steps. The envelopes stay where they are.
  ChunkContext ctx;
  ctx.length = length;
  ctx.vibrato_position = static_cast<int>((sample_count_ >> 10) & 7);
  UnparkAll();
  AdvanceNoise();
  const int channels = rhythm_ ? 7 : kChannels;
  for (int channel = 0; channel < channels; ++channel) {
    const int ms = ModulatorSlot(channel);
    SkipOperator(ops_[ms], Resolve(ms, ctx), length);
    SkipOperator(ops_[ms + 3], Resolve(ms + 3, ctx), length);
    modulator_last_[channel] = ops_[ms].history[0];
  }
  if (rhythm_) {
    // The hi-hat, snare and cymbal leave no history; the tom is skipped like any operator.
    for (int slot : {13, 16, 17}) {
      Operator& op = ops_[slot];
      op.phase =
          (op.phase + Resolve(slot, ctx).increment * static_cast<uint32_t>(length)) & 0x7FFFF;
      op.history[0] = op.history[1] = 0;
    }
    SkipOperator(ops_[14], Resolve(14, ctx), length);
    modulator_last_[7] = 0;
    modulator_last_[8] = ops_[14].history[0];
  }
  noise_ = NoiseLeap(noise_, length);
  noise_sample_ += length;
  cymbal_increment_last_ = Resolve(17, ctx).increment;
  cymbal_phase_last_ =
      static_cast<int32_t>(((ops_[17].phase - cymbal_increment_last_) >> 9) & 1023);
  cymbal_phase_stale_ = false;
  std::fill(out, out + length, int16_t{0});
  sample_count_ += length;
}

void Chip::Generate(int16_t* out, size_t samples) {
  while (samples > 0) {
    if (pending_count_ > 0) {
      // Chunks end where a pending write becomes due.
      int64_t due = pending_[0].sample;
      for (int i = 1; i < pending_count_; ++i) due = std::min(due, pending_[i].sample);
      if (due <= sample_count_) {
        ApplyDue();
        continue;
      }
      const auto before_due = static_cast<size_t>(due - sample_count_);
      if (before_due < samples) {
        Generate(out, before_due);
        out += before_due;
        samples -= before_due;
        continue;
      }
    }
    if (idle_) {
      // Nothing can change until the next write: skip ahead to the next vibrato step.
      const int length = static_cast<int>(
          std::min<size_t>(samples, kVibratoStep - (sample_count_ & (kVibratoStep - 1))));
      GenerateIdle(out, length);
      out += length;
      samples -= static_cast<size_t>(length);
      continue;
    }
    int length =
        static_cast<int>(std::min<size_t>(samples, kChunk - (sample_count_ & (kChunk - 1))));
    if (csm_) {
      const int64_t clock = sample_count_ * kClocksPerSample;
      const int64_t next = timers_.NextTimer1OverflowClock(clock - 1);
      if (next >= 0) {
        const int64_t next_sample = (next + kClocksPerSample - 1) / kClocksPerSample;
        if (next_sample == sample_count_) {
          csm_pulse_ = true;
          length = 1;
        } else {
          length = static_cast<int>(std::min<int64_t>(length, next_sample - sample_count_));
        }
      }
    }
    GenerateChunk(out, length);
    csm_pulse_ = false;
    out += length;
    samples -= static_cast<size_t>(length);
  }
}

}  // namespace opl2
