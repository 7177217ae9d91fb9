/*
 * Turns OPL2 register writes into 16-bit samples, computing a whole chunk of one operator at a
 * time. Write stores register fields and refreshes the rates, attenuation and phase increment
 * derived from them; the sound follows when Generate next runs. Generate cuts the request so that
 * keys, tremolo and vibrato stay constant within a chunk, and GenerateChunk adds the channels into
 * one mix buffer that ToDac converts. Outputs and phases kept between chunks carry the one-sample
 * delays across chunk borders. sample_count_ is the time base for envelopes, tremolo, vibrato and
 * timers, so it moves only after a chunk is complete.
 */
#include "platform/opl2/chip.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "platform/opl2/tables.h"

namespace opl2 {
namespace {

// Lookup tables built once from the formulas of tables.h.
//  - Wave[ws][phase]: log-sine attenuation of the phase, bit 15 the sign of a negative
//    half; gated parts carry an attenuation that leaves nothing (kGated).
//  - ExpTimesTwo[j]: the exponential ROM scaled to the 13-bit output.
//  - Step[rate][clock]: envelope step code of an effective rate at an envelope clock code.
//  - NoiseJump[n][bit]: the noise register after n samples (18 steps each) from one bit.
constexpr int kGated = 0x1000;
constexpr int kClockCodes = 2 * 14 * 4;  // sub-counter x trailing-zero class x tick & 3
constexpr int kNoiseBits = 23;

struct Tables {
  uint16_t wave[4][1024];
  uint16_t exp_times_two[256];
  uint8_t step[64][kClockCodes];
  // Row 0 is the unchanged register, so jumps of up to 64 samples need 65 rows.
  uint32_t noise_jump[65][kNoiseBits];
};

// The tick has 13 bits, so z runs from 0 (tick 0) to 13 and the largest code is 56 + 52 + 3 = 111.
// Sample 12 has sub 0 and tick 6, which gives z = 2 and code 0 + 8 + 2 = 10.
int ClockCode(int64_t sample_index) {
  const int sub = static_cast<int>(sample_index & 1);
  const unsigned tick = static_cast<unsigned>((sample_index >> 1) & 8191);
  const int z = tick == 0 ? 0 : 1 + std::countr_zero(tick);
  return sub * 56 + z * 4 + static_cast<int>(tick & 3);
}

// The noise register, stored mirrored: shifting right, the new bit 22 is bit 0 XOR bit 14
// and the noise output is bit 0. One sample is 18 steps, done as two steps of nine.
uint32_t NoiseAfterSample(uint32_t noise) {
  for (int i = 0; i < 2; ++i) {
    if (noise == 0) noise = 1u << 22;  // an all-zero register restarts with a one
    // Nine steps fit in one expression because their new bits need only old bits 0-8 and 14-22. A
    // tenth step would need the first of the new bits.
    noise = (noise >> 9) | (((noise ^ (noise >> 14)) & 0x1FF) << 14);
  }
  return noise;
}

const Tables& BuildTables() {
  static const Tables* tables = [] {
    auto* t = new Tables{};
    for (int ws = 0; ws < 4; ++ws) {
      for (int p = 0; p < 1024; ++p) {
        const bool sign = p & 0x200;
        const bool quarter = p & 0x100;
        // The second quarter runs backwards through the table: phase 0xFF and phase 0x100 both
        // read index 255, and 0x1FF reads index 0.
        const int index = quarter ? 255 - (p & 0xFF) : p & 0xFF;
        int entry = LogSin(index);
        // Wave 1 drops the negative half and wave 3 the second quarter of both halves. Only wave 0
        // gets the sign bit, so the others repeat the positive shape in the second half.
        if ((ws == 1 && sign) || (ws == 3 && quarter)) entry = kGated;
        if (ws == 0 && sign) entry |= 0x8000;
        t->wave[ws][p] = static_cast<uint16_t>(entry);
      }
    }
    for (int j = 0; j < 256; ++j) t->exp_times_two[j] = static_cast<uint16_t>(Exp(j) * 2);
    // The step code depends on the sample only through its clock code; one full cycle of
    // the tick counter visits every code.
    for (int64_t n = 0; n < 2 * 8192; ++n) {
      const int code = ClockCode(n);
      for (int rate = 0; rate < 64; ++rate) {
        t->step[rate][code] = static_cast<uint8_t>(EnvelopeStepCode(rate, n));
      }
    }
    for (int bit = 0; bit < kNoiseBits; ++bit) {
      uint32_t noise = 1u << bit;
      for (int n = 0; n <= 64; ++n) {
        // Stored before stepping, so row n holds n samples. The restart from zero is not needed
        // here: a step can be undone, so a register with a bit set does not become zero.
        t->noise_jump[n][bit] = noise;
        noise = (noise >> 9) | (((noise ^ (noise >> 14)) & 0x1FF) << 14);
        noise = (noise >> 9) | (((noise ^ (noise >> 14)) & 0x1FF) << 14);
      }
    }
    return t;
  }();
  return *tables;
}

const Tables& kTables = BuildTables();

// The noise register after `samples` samples (at most 64), by linearity.
uint32_t NoiseJump(uint32_t noise, int samples) {
  if (noise == 0) return NoiseAfterSample(noise);  // unreachable from a non-zero start
  uint32_t result = 0;
  // The register's steps are XORs and shifts, so the result for a value is the XOR of the results
  // for its set bits: 0b101 combines columns 0 and 2.
  while (noise != 0) {
    const int bit = std::countr_zero(noise);
    result ^= kTables.noise_jump[samples][bit];
    noise &= noise - 1;
  }
  return result;
}

// Level increase for step codes 0 to 3 in decay, sustain and release. Attack uses the code as a
// shift amount instead.
constexpr uint8_t kLinearStep[4] = {0, 1, 2, 4};
// From level 504 up an operator outside attack counts as off: it is left out of the mix and its
// level is set to 511.
constexpr int kSilentLevel = 0x1F8;

// Slot -> channel and the drum key bit of register 0xBD that keys it in rhythm mode.
constexpr uint8_t kSlotChannel[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
constexpr uint8_t kSlotDrumBit[18] = {0, 0, 0, 0,    0,    0,    0,    0,    0,
                                      0, 0, 0, 0x10, 0x01, 0x04, 0x10, 0x08, 0x02};
// Slots come in groups of six, three modulators and then their carriers. Channel 4 gives 6 + 1 =
// 7, and its carrier is slot 10.
int ModulatorSlot(int channel) { return (channel / 3) * 6 + channel % 3; }

int16_t ToDac(int32_t sum, bool quantize) {
  const int32_t v = std::clamp(sum, -32768, 32767);
  if (!quantize) return static_cast<int16_t>(v);
  // The DAC word keeps 10 significant bits: exponent 1..7, the rest truncated toward -inf.
  const auto magnitude = static_cast<uint32_t>(v ^ (v >> 31));
  // Magnitudes below 512 pass unchanged. 5000 has 13 bits, so the shift is 4 and the result 312 *
  // 16 = 4992; -1001 becomes -1002.
  const int shift = std::clamp(static_cast<int>(std::bit_width(magnitude)) - 9, 0, 6);
  return static_cast<int16_t>((v >> shift) * (1 << shift));
}

}  // namespace

// What one operator needs for one chunk.
struct Chip::Run {
  // Filled by Resolve and valid for one chunk only, since vibrato, tremolo and the key may differ
  // in the next.
  const uint16_t* wave;
  uint32_t increment;
  int attenuation;  // base attenuation plus tremolo
  bool key;
};

namespace {

// What sets the wave position: the own phase alone, the phase plus input, the phase plus the
// operator's last two outputs, or the input in place of the phase. The numeric values must match
// the cases in RenderWith.
enum class Mod { kNone, kFm, kFeedback, kSynthetic };

}  // namespace

// Works on local copies of the operator's state and stores them back at the end. A sample's output
// comes from the level and phase before that sample's envelope step. kStatic leaves the envelope
// code out, so the caller must first have a true result from EnvelopeIsStatic.
template <int kMod, bool kStatic>
void Chip::RenderOperator(Operator& op, const Run& run, const ChunkContext& ctx,
                          const int32_t* input, int feedback_shift, int32_t* raw_out, int32_t* mix,
                          int mix_shift) {
  const uint16_t* wave = run.wave;
  const uint16_t* exp2 = kTables.exp_times_two;
  uint32_t phase = op.phase;
  uint32_t level = op.level;
  EnvelopeState state = op.state;
  int32_t h0 = op.history[0], h1 = op.history[1];
  const int length = ctx.length;
  const uint32_t increment = run.increment;
  const int attenuation = run.attenuation;
  const bool key = run.key;
  // A static envelope: the level and state cannot change in this chunk.
  const bool static_off = state != EnvelopeState::kAttack && level >= kSilentLevel;
  // Times 8 brings the level to the log-sine scale, where 256 halves the output: level 32 becomes
  // 256, one right shift. The cap at 511 keeps the later shift below 32 even for a gated entry:
  // (4096 + 4088) >> 8 is 31.
  const int static_att8 = static_cast<int>(std::min<uint32_t>(level + attenuation, 511)) * 8;

  for (int i = 0; i < length; ++i) {
    int att8;
    bool off;
    if constexpr (kStatic) {
      att8 = static_att8;
      off = static_off;
    } else {
      att8 = static_cast<int>(std::min<uint32_t>(level + attenuation, 511)) * 8;
      off = false;
    }
    int offset = 0;
    if constexpr (kMod == static_cast<int>(Mod::kFm)) offset = input[i];
    if constexpr (kMod == static_cast<int>(Mod::kFeedback)) offset = (h0 + h1) >> feedback_shift;
    int p;
    if constexpr (kMod == static_cast<int>(Mod::kSynthetic)) {
      p = input[i];
    } else {
      // The 19-bit phase gives its top ten bits; the mask also wraps negative offsets.
      p = (static_cast<int>(phase >> 9) + offset) & 1023;
    }
    const int entry = wave[p];
    const int l = (entry & 0x7FFF) + att8;
    // The low eight bits pick the exponential and the rest shift it right. A negative half is the
    // one's complement, so silence there is -1 and not 0.
    const int32_t out = (exp2[l & 0xFF] >> (l >> 8)) ^ -(entry >> 15);
    h1 = h0;
    h0 = out;
    if (raw_out) raw_out[i] = out;

    bool key_on = false;
    if constexpr (!kStatic) {
      const uint8_t clock = ctx.clock[i];
      // Key-on takes up a whole sample: this output still used the old level and phase, and the
      // first attack step comes in the next sample.
      if (state == EnvelopeState::kRelease && key) {
        key_on = true;
        state = EnvelopeState::kAttack;
        if (op.attack_rate >= 60) level = 0;
      } else {
        off = state != EnvelopeState::kAttack && level >= kSilentLevel;
        switch (state) {
          case EnvelopeState::kAttack:
            if (level == 0) {
              state = EnvelopeState::kDecay;
            } else if (key && op.attack_rate < 60) {
              const int s = kTables.step[op.attack_rate][clock];
              // s is 1 to 3 here, and a larger s falls faster: level 100 with s = 3 drops by 50 +
              // 1 to 49. As level is not 0, the subtraction cannot go below 0.
              if (s) level -= (level >> (4 - s)) + 1;
            }
            break;
          case EnvelopeState::kDecay:
            // Equality is enough on the way down in volume, as a step of at most 4 cannot jump
            // over a band of 16 levels. If a write moves the sustain level to a band already
            // passed, the decay runs on to silence.
            if ((level >> 4) == op.sustain_top) {
              state = EnvelopeState::kSustain;
            } else if (!off) {
              // Steps stop once off is set, so the level reaches at most 503 + 4 = 507 before it
              // is set to 511 and stays within nine bits.
              level += kLinearStep[kTables.step[op.decay_rate][clock]];
            }
            break;
          case EnvelopeState::kSustain:
            // Without the sustained flag the note goes on fading at the release rate while the key
            // is held.
            if (!off && !op.sustained) level += kLinearStep[kTables.step[op.release_rate][clock]];
            break;
          case EnvelopeState::kRelease:
            if (!off) level += kLinearStep[kTables.step[op.release_rate][clock]];
            break;
        }
        if (off) level = 511;
        // Comes after the step, so the sample in which the key is found up still makes its old
        // state's step; the release rate applies from the next one.
        if (!key) state = EnvelopeState::kRelease;
      }
    }
    // Leaving out an off operator keeps its -1 outputs from the mix. The multiplication scales
    // negative outputs as well.
    if (mix && !off) mix[i] += out * (1 << mix_shift);
    if constexpr (kMod != static_cast<int>(Mod::kSynthetic)) {
      // Key-on restarts the phase for the next sample, which therefore begins at one increment and
      // not at 0. Synthetic operators skip this because RenderRhythm has already advanced their
      // phases.
      phase = (key_on ? 0 : phase) + increment;
    }
  }
  op.phase = phase & 0x7FFFF;
  op.level = static_cast<uint16_t>(level);
  op.state = state;
  op.history[0] = h0;
  op.history[1] = h1;
}

Chip::Chip() { Reset(); }

// The noise register must start with a bit set. UpdateOperator comes last because it derives its
// values from the cleared channels and note_select_. dac_quantization_ keeps its setting.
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
  noise_ = 1u << 22;
  sample_count_ = 0;
  timers_.Reset();
  for (int slot = 0; slot < kOperators; ++slot) UpdateOperator(slot);
}

// Time here is the number of samples generated so far, so the timers move on for a reader only as
// Generate runs.
uint8_t Chip::Status() const { return timers_.StatusAtClock(sample_count_ * kClocksPerSample); }

void Chip::Write(uint8_t reg, uint8_t value) {
  switch (reg) {
    case 0x01:
      waveform_select_ = value & 0x20;
      return;
    case 0x02:
    case 0x03:
    case 0x04:
      timers_.WriteAtClock(reg, value, sample_count_ * kClocksPerSample);
      return;
    case 0x08:
      csm_ = value & 0x80;
      note_select_ = value & 0x40;
      // note_select_ chooses the F-number bit that enters key scaling, so the rates of every
      // operator may change.
      for (int slot = 0; slot < kOperators; ++slot) UpdateOperator(slot);
      return;
    case 0xBD:
      tremolo_deep_ = value & 0x80;
      vibrato_deep_ = value & 0x40;
      rhythm_ = value & 0x20;
      drum_keys_ = value & 0x1F;
      // Nothing derived to refresh: these flags are read afresh for each chunk.
      return;
    default:
      break;
  }
  const int group = reg & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    const int offset = reg & 0x1F;
    // An operator bank has eight offsets with six in use. The slot closes those gaps: offset 0x0A
    // gives 10 - 2 = 8, and 0x15 gives 21 - 4 = 17.
    if (offset >= 0x16 || (offset & 7) >= 6) return;
    WriteOperator(offset - 2 * (offset >> 3), static_cast<uint8_t>(group), value);
    return;
  }
  const int channel = reg & 0x0F;
  if (channel >= kChannels) return;
  Channel& ch = channels_[channel];
  switch (reg & 0xF0) {
    case 0xA0:
      ch.fnum = static_cast<uint16_t>((ch.fnum & 0x300) | value);
      break;
    case 0xB0:
      ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | ((value & 3) << 8));
      ch.block = (value >> 2) & 7;
      // Only the key's level is stored. The envelope finds the change while rendering, so a key
      // turned off and on again with no sample in between does not restart the note.
      ch.key = value & 0x20;
      break;
    case 0xC0:
      ch.feedback = (value >> 1) & 7;
      ch.additive = value & 1;
      return;
    default:
      return;
  }
  UpdateChannel(channel);
}

void Chip::WriteOperator(int slot, uint8_t base, uint8_t value) {
  Operator& op = ops_[slot];
  switch (base) {
    case 0x20:
      op.am = value & 0x80;
      op.vib = value & 0x40;
      op.sustained = value & 0x20;
      op.ksr = value & 0x10;
      op.multiple = value & 0x0F;
      break;
    case 0x40:
      op.ksl = value >> 6;
      op.total_level = value & 0x3F;
      break;
    case 0x60:
      op.attack = value >> 4;
      op.decay = value & 0x0F;
      break;
    case 0x80:
      op.sustain_level = value >> 4;
      op.release = value & 0x0F;
      break;
    default:  // 0xE0: only while waveform select is enabled
      // Turning waveform select off blocks later changes but leaves the waveforms already stored
      // in effect.
      if (waveform_select_) op.waveform = value & 3;
      return;
  }
  UpdateOperator(slot);
}

void Chip::UpdateChannel(int channel) {
  const int slot = ModulatorSlot(channel);
  UpdateOperator(slot);
  UpdateOperator(slot + 3);
}

// Must run after a change to the operator's fields, its channel's F-number or block, or
// note_select_; rendering uses the derived values without checking them.
void Chip::UpdateOperator(int slot) {
  Operator& op = ops_[slot];
  const Channel& ch = channels_[kSlotChannel[slot]];
  const int split_bit = (note_select_ ? ch.fnum >> 8 : ch.fnum >> 9) & 1;
  // Ranges from 0 to 15. Block 4 with the split bit set gives 9, which without ksr is cut to 9 >>
  // 2 = 2.
  const int key_scale_number = ch.block * 2 + split_bit;
  const int key_scale = op.ksr ? key_scale_number : key_scale_number >> 2;
  op.attack_rate = static_cast<uint8_t>(EffectiveRate(op.attack, key_scale));
  op.decay_rate = static_cast<uint8_t>(EffectiveRate(op.decay, key_scale));
  op.release_rate = static_cast<uint8_t>(EffectiveRate(op.release, key_scale));
  // In units of 16 levels, so 14 stops at level 224, while 15 is moved to the last band, from
  // level 496.
  op.sustain_top = op.sustain_level == 15 ? 31 : op.sustain_level;
  op.base_attenuation =
      static_cast<uint16_t>(op.total_level * 4 + KeyScaleAttenuation(ch.fnum, ch.block, op.ksl));
  op.base_increment = PhaseIncrement(ch.fnum, ch.block, op.multiple);
}

bool Chip::KeyOf(int slot) const {
  // The CSM pulse keys every slot at once; Generate gives it a chunk of a single sample.
  if (csm_pulse_ || channels_[kSlotChannel[slot]].key) return true;
  return rhythm_ && (drum_keys_ & kSlotDrumBit[slot]);
}

Chip::Run Chip::Resolve(int slot, const ChunkContext& ctx) const {
  const Operator& op = ops_[slot];
  const Channel& ch = channels_[kSlotChannel[slot]];
  Run run;
  run.wave = kTables.wave[op.waveform];
  run.increment = op.base_increment;
  if (op.vib) {
    // Vibrato bends the F-number before the increment is computed; key scaling keeps using the
    // unbent one.
    const int fnum = ch.fnum + VibratoOffset(ch.fnum, ctx.vibrato_position, vibrato_deep_);
    run.increment = PhaseIncrement(fnum, ch.block, op.multiple);
  }
  run.attenuation =
      op.base_attenuation + (op.am ? (tremolo_deep_ ? ctx.tremolo_deep : ctx.tremolo_shallow) : 0);
  run.key = KeyOf(slot);
  return run;
}

// True only when the full envelope code would leave both level and state alone for the whole
// chunk. It must follow the state changes in RenderOperator: a new transition there needs its case
// here. It counts on rate 0 having step code 0.
bool Chip::EnvelopeIsStatic(const Operator& op, bool key) {
  const bool silent = op.level >= kSilentLevel;
  switch (op.state) {
    case EnvelopeState::kAttack:
      // Rates from 60 jump to level 0 at key-on only. An attack raised to such a rate midway stays
      // at its level.
      return key && op.level != 0 && (op.attack_rate == 0 || op.attack_rate >= 60);
    case EnvelopeState::kDecay:
      if (!key || (op.level >> 4) == op.sustain_top) return false;
      // Levels 504 to 510 are silent but not yet static, as the next sample sets them to 511.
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
  // Attack is excluded because its outputs are mixed even at level 511.
  return op.state != EnvelopeState::kAttack && op.level == 511 && EnvelopeIsStatic(op, key);
}

void Chip::SkipOperator(Operator& op, const Run& run, int length) {
  // Held silent: only the phase runs on. The outputs were 0, or -1 in a negative half.
  const uint32_t end = op.phase + run.increment * static_cast<uint32_t>(length);
  // end is still unmasked here, so going back one or two increments works; the index mask takes
  // care of the wrap.
  const auto silent_out = [&](uint32_t phase) {
    return -static_cast<int32_t>(run.wave[(phase >> 9) & 1023] >> 15);
  };
  op.history[0] = silent_out(end - run.increment);
  op.history[1] = silent_out(end - 2 * run.increment);
  op.phase = end & 0x7FFFF;
}

void Chip::RenderWith(int mod_kind, bool is_static, Operator& op, const Run& run,
                      const ChunkContext& ctx, const int32_t* input, int feedback_shift,
                      int32_t* raw_out, int32_t* mix, int mix_shift) {
// Turns the run-time kind and static flag into template arguments, so the sample loop carries no
// tests for them. A new Mod value needs its own line below.
#define VELTRIX_OPL2_KERNEL(kind)                                                                \
  case kind:                                                                                     \
    if (is_static) {                                                                             \
      RenderOperator<kind, true>(op, run, ctx, input, feedback_shift, raw_out, mix, mix_shift);  \
    } else {                                                                                     \
      RenderOperator<kind, false>(op, run, ctx, input, feedback_shift, raw_out, mix, mix_shift); \
    }                                                                                            \
    break;
  switch (mod_kind) {
    VELTRIX_OPL2_KERNEL(0)
    VELTRIX_OPL2_KERNEL(1)
    VELTRIX_OPL2_KERNEL(2)
    VELTRIX_OPL2_KERNEL(3)
    default:
      assert(false);
  }
#undef VELTRIX_OPL2_KERNEL
}

void Chip::RenderPair(int channel, const ChunkContext& ctx, int32_t* mix, bool modulator_heard,
                      int carrier_shift) {
  const int ms = ModulatorSlot(channel);
  const int cs = ms + 3;
  Operator& mod = ops_[ms];
  Operator& car = ops_[cs];
  const Channel& ch = channels_[channel];
  const Run mr = Resolve(ms, ctx);
  const Run cr = Resolve(cs, ctx);
  const bool mod_static = EnvelopeIsStatic(mod, mr.key);
  const bool car_static = EnvelopeIsStatic(car, cr.key);
  const bool mod_silent = mod_static && IsSilent(mod, mr.key);
  const bool car_silent = car_static && IsSilent(car, cr.key);
  const int mod_kind =
      ch.feedback ? static_cast<int>(Mod::kFeedback) : static_cast<int>(Mod::kNone);
  // Feedback 7 shifts the sum of the two last outputs by 2, feedback 1 by 8. The 9 for feedback 0
  // goes unused, as that case runs as kNone.
  const int fb_shift = 9 - ch.feedback;

  if (ch.additive) {
    // The modulator reaches the output through the same one-sample latch as the carrier's
    // modulation input: what is heard with the carrier of sample i is its output of i-1.
    int32_t heard[kChunk + 1];
    heard[0] = modulator_heard_last_[channel];
    if (mod_silent) {
      SkipOperator(mod, mr, ctx.length);
      std::fill(heard + 1, heard + 1 + ctx.length, 0);
    } else if (modulator_heard) {
      // The kernel adds to its mix buffer, so the buffer must be cleared first.
      std::fill(heard + 1, heard + 1 + ctx.length, 0);
      RenderWith(mod_kind, mod_static, mod, mr, ctx, nullptr, fb_shift, nullptr, heard + 1, 0);
    } else {
      RenderWith(mod_kind, mod_static, mod, mr, ctx, nullptr, fb_shift, nullptr, nullptr, 0);
      std::fill(heard + 1, heard + 1 + ctx.length, 0);
    }
    for (int i = 0; i < ctx.length; ++i) mix[i] += heard[i];
    // The chunk's last modulator output was not mixed above; it is heard in the first sample of
    // the next chunk.
    modulator_heard_last_[channel] = heard[ctx.length];
    if (car_silent) {
      SkipOperator(car, cr, ctx.length);
    } else {
      RenderWith(static_cast<int>(Mod::kNone), car_static, car, cr, ctx, nullptr, 0, nullptr, mix,
                 carrier_shift);
    }
    // Kept up to date in additive mode too, so that a switch to FM starts from the modulator's
    // real last output.
    modulator_last_[channel] = mod.history[0];
    return;
  }
  modulator_heard_last_[channel] = 0;
  // Both must be silent to skip the pair. An audible carrier needs the modulator's outputs, and an
  // audible modulator must run on for its envelope and feedback even when the carrier is silent.
  if (car_silent && mod_silent) {
    SkipOperator(mod, mr, ctx.length);
    SkipOperator(car, cr, ctx.length);
    modulator_last_[channel] = mod.history[0];
    return;
  }
  // The carrier hears the modulator one sample late: input[i] is its output of sample i-1.
  int32_t input[kChunk + 1];
  input[0] = modulator_last_[channel];
  RenderWith(mod_kind, mod_static, mod, mr, ctx, nullptr, fb_shift, input + 1, nullptr, 0);
  modulator_last_[channel] = input[ctx.length];
  if (car_silent) {
    SkipOperator(car, cr, ctx.length);
  } else {
    RenderWith(static_cast<int>(Mod::kFm), car_static, car, cr, ctx, input, 0, nullptr, mix,
               carrier_shift);
  }
}

void Chip::RenderRhythm(const ChunkContext& ctx, int32_t* mix) {
  // Bass drum: channel 6 as usual, the modulator never heard, the carrier doubled.
  RenderPair(6, ctx, mix, false, 1);

  // Hi-hat (13), tom (14), snare (16), cymbal (17): no modulation, each doubled. The
  // hi-hat, snare and cymbal take phases made of bits of the hi-hat's and the cymbal's
  // own phases and the noise.
  constexpr int kHiHat = 13, kTom = 14, kSnare = 16, kCymbal = 17;
  const int length = ctx.length;
  Run runs[18];
  for (int slot : {kHiHat, kTom, kSnare, kCymbal}) runs[slot] = Resolve(slot, ctx);

  int32_t p13[kChunk], p17[kChunk];
  const auto phase_pass = [&](int slot, int32_t* phases) {
    Operator& op = ops_[slot];
    const Run& run = runs[slot];
    // A key-on can only come in the chunk's first sample (the key is constant within it).
    const bool key_on = op.state == EnvelopeState::kRelease && run.key;
    uint32_t phase = op.phase;
    for (int i = 0; i < length; ++i) {
      if (phases) phases[i] = static_cast<int32_t>((phase >> 9) & 1023);
      phase = ((i == 0 && key_on) ? 0 : phase) + run.increment;
    }
    op.phase = phase & 0x7FFFF;
  };
  // Has to come before the drum calls below, since their envelopes leave the release state at
  // key-on and the phase restart would be missed. The snare's own phase is not heard but still
  // runs on.
  phase_pass(kHiHat, p13);
  phase_pass(kCymbal, p17);
  phase_pass(kSnare, nullptr);

  int32_t hihat[kChunk], snare[kChunk], cymbal[kChunk];
  uint32_t noise = noise_;
  int32_t c_last = cymbal_phase_last_;
  for (int i = 0; i < length; ++i) {
    // The noise register steps once per slot: the hi-hat sees it after 14 steps of this
    // sample, the snare after 17.
    const int n13 = (noise >> 14) & 1;
    const int n16 = (noise >> 17) & 1;
    noise = NoiseAfterSample(noise);
    const int h = p13[i];
    const int h2 = (h >> 2) & 1, h3 = (h >> 3) & 1, h7 = (h >> 7) & 1, h8 = (h >> 8) & 1;
    const int hx = h2 ^ h7;
    // The hi-hat comes before the cymbal: it sees the cymbal's bits of the last sample.
    const int c3_last = (c_last >> 3) & 1, c5_last = (c_last >> 5) & 1;
    const int x_hh = hx | (h3 ^ c5_last) | (c3_last ^ c5_last);
    // Four positions are possible: 0x034 or 0x0D0 with x_hh clear, 0x234 or 0x2D0 with it set, the
    // noise bit choosing within the pair.
    hihat[i] = (x_hh << 9) | ((x_hh ^ n13) ? 0xD0 : 0x34);
    // h8 picks the half of the wave and the noise bit the quarter: h8 = 1 gives 0x300 with noise 0
    // and 0x200 with noise 1.
    snare[i] = (h8 << 9) | ((h8 ^ n16) << 8);
    const int c = p17[i];
    const int c3 = (c >> 3) & 1, c5 = (c >> 5) & 1;
    const int x_tc = hx | (h3 ^ c5) | (c3 ^ c5);
    cymbal[i] = (x_tc << 9) | 0x100;
    c_last = c;
  }
  noise_ = noise;
  cymbal_phase_last_ = c_last;

  const auto drum = [&](int slot, const int32_t* synthetic) {
    Operator& op = ops_[slot];
    const Run& run = runs[slot];
    const bool is_static = EnvelopeIsStatic(op, run.key);
    if (is_static && IsSilent(op, run.key)) {
      // The phase already ran; keep the history as a silent operator leaves it.
      op.history[1] = op.history[0] = 0;
      // The tom is the one drum without a phase pass, so its phase is advanced here; doing this
      // for the others would advance them twice.
      if (!synthetic) SkipOperator(op, run, length);
      return;
    }
    if (synthetic) {
      RenderWith(static_cast<int>(Mod::kSynthetic), is_static, op, run, ctx, synthetic, 0, nullptr,
                 mix, 1);
    } else {
      RenderWith(static_cast<int>(Mod::kNone), is_static, op, run, ctx, nullptr, 0, nullptr, mix,
                 1);
    }
  };
  drum(kHiHat, hihat);
  drum(kTom, nullptr);
  drum(kSnare, snare);
  drum(kCymbal, cymbal);
  // Slots 13 and 14 are the modulators of channels 7 and 8, whose carriers need these outputs once
  // rhythm mode ends.
  modulator_last_[7] = ops_[kHiHat].history[0];
  modulator_last_[8] = ops_[kTom].history[0];
}

void Chip::GenerateChunk(int16_t* out, int length) {
  ChunkContext ctx;
  ctx.length = length;
  // Tremolo moves every 64 samples and vibrato every 1024, yet both are read once per chunk.
  // kChunk must therefore be a power of two no larger than 64, which also keeps NoiseJump within
  // its table.
  const int tremolo_step = static_cast<int>((sample_count_ >> 6) % 210);
  ctx.tremolo_deep = TremoloAttenuation(tremolo_step, true);
  ctx.tremolo_shallow = TremoloAttenuation(tremolo_step, false);
  ctx.vibrato_position = static_cast<int>((sample_count_ >> 10) & 7);
  for (int i = 0; i < length; ++i) {
    ctx.clock[i] = static_cast<uint8_t>(ClockCode(sample_count_ + i));
  }

  int32_t mix[kChunk] = {};
  const int melodic = rhythm_ ? 6 : kChannels;
  for (int channel = 0; channel < melodic; ++channel) RenderPair(channel, ctx, mix, true, 0);
  if (rhythm_) {
    RenderRhythm(ctx, mix);
  } else {
    // Nobody needs the noise bits within the chunk here, so the register jumps over it in one go.
    noise_ = NoiseJump(noise_, length);
    // The cymbal's phase in the last sample, for the hi-hat should rhythm mode start.
    cymbal_phase_last_ =
        static_cast<int32_t>(((ops_[17].phase - Resolve(17, ctx).increment) >> 9) & 1023);
  }
  for (int i = 0; i < length; ++i) out[i] = ToDac(mix[i], dac_quantization_);
  sample_count_ += length;
}

void Chip::Generate(int16_t* out, size_t samples) {
  while (samples > 0) {
    // Chunks end at multiples of kChunk whatever size the caller asks for: with a kChunk of 64 and
    // sample_count_ at 70, the first has at most 64 - 6 = 58 samples.
    int length =
        static_cast<int>(std::min<size_t>(samples, kChunk - (sample_count_ & (kChunk - 1))));
    if (csm_) {
      const int64_t clock = sample_count_ * kClocksPerSample;
      const int64_t next = timers_.NextTimer1OverflowClock(clock - 1);
      if (next >= 0) {
        // Rounded up, so an overflow between two samples belongs to the later one: at 72 clocks
        // per sample, clock 144 falls on sample 2 and clock 145 on sample 3.
        const int64_t next_sample = (next + kClocksPerSample - 1) / kClocksPerSample;
        if (next_sample == sample_count_) {
          // The key is constant within a chunk, so the pulse gets one of its own. Otherwise the
          // chunk stops just before the pulse's sample, which leaves at least one sample to
          // render.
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
