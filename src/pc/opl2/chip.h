// The YM3812 (OPL2) synthesizer: register writes in, samples out at the chip's own rate.
//
// Nine two-operator channels (or six plus five drums in rhythm mode), mono 16-bit output
// as the chip's DAC receives it. The caller drives the clock: Write applies a register
// at once, between samples; Generate produces the next samples. The chip's timers run on
// the sample count, so Status after a register log reads as on the real chip.
//
// Register map (operator registers: base + operator offset 00-05, 08-0D, 10-15;
// channel registers: base + channel 0-8):
//   0x01        bit 5 waveform select enable (other bits: test, ignored)
//   0x02-0x04   timers (see timers.h)
//   0x08        bit 7 CSM key-on pulses on timer 1 overflow, bit 6 note select (NTS)
//   0x20+op     bit 7 tremolo, 6 vibrato, 5 sustained envelope, 4 key scale rate,
//               3-0 frequency multiple
//   0x40+op     bits 7-6 key scale level, 5-0 total level (0.75 dB steps)
//   0x60+op     bits 7-4 attack rate, 3-0 decay rate
//   0x80+op     bits 7-4 sustain level, 3-0 release rate
//   0xE0+op     bits 1-0 waveform (taken only while waveform select is enabled)
//   0xA0+ch     F-number bits 7-0
//   0xB0+ch     bit 5 key on, bits 4-2 block, bits 1-0 F-number bits 9-8
//   0xC0+ch     bits 3-1 feedback, bit 0 connection (1: both operators heard)
//   0xBD        bit 7 tremolo depth, 6 vibrato depth, 5 rhythm mode,
//               4-0 bass drum, snare, tom, cymbal, hi-hat keys
//
// Not emulated: the test bits of register 0x01 (except waveform select enable).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/opl2/timers.h"

namespace opl2 {

// The chip's sample rate, 3579545 / 72 Hz (about 49715.9 Hz), exactly as a ratio.
inline constexpr int64_t kSampleRateNumerator = kMasterClockHz;
inline constexpr int64_t kSampleRateDenominator = kClocksPerSample;
inline constexpr double kSampleRateHz =
    static_cast<double>(kSampleRateNumerator) / static_cast<double>(kSampleRateDenominator);

enum class EnvelopeState : uint8_t { kAttack, kDecay, kSustain, kRelease };

class Chip {
 public:
  static constexpr int kOperators = 18;
  static constexpr int kChannels = 9;

  Chip();

  // Every register to 0, every envelope released and silent, timers stopped, all
  // counters (sample count, LFOs, envelope clock, noise) back to their power-on state.
  void Reset();

  // A write made between two samples, before anything of the next one reads it.
  void Write(uint8_t reg, uint8_t value);
  // A write arriving on the bus `clock` master clocks (0..71) into the next sample: each
  // register takes it at its own read point (ReadPoint), in that sample or a later one.
  // A carrier's operator registers take a write arriving as the sample starts one sample
  // later, as the die does.
  void WriteAt(uint8_t reg, uint8_t value, int clock);
  // A write to a timer register (0x02-0x04) `clock` master clocks (0..71) into the next
  // sample: the timers take it at that very clock, as the card's ports do for the status
  // the program reads, so both run one model in step.
  void WriteTimerAt(uint8_t reg, uint8_t value, int clock);
  uint8_t Status() const;

  // Where in a sample the chip reads a register for that sample, in master clocks from
  // its start: a write arriving up to this point is seen by it, a later one by the next.
  // Channel and global registers at the start, a modulator's operator registers a third
  // of the way in, a carrier's two thirds into the sample before (bounded by the die
  // renders: 10..40 and -48..-1 clocks).
  static int ReadPoint(uint8_t reg);

  void Generate(int16_t* out, size_t samples);

  // The noise generator as one whose next 23 bits, one a sample, are bits 0..22 of `bits`
  // (not all zero): the state a chip's noise has reached since its power-on.
  void SetNoiseBits(uint32_t bits);

  // Samples generated since the last reset.
  int64_t SampleCount() const { return sample_count_; }

  // On (the default): each sample is truncated as the chip's floating-point DAC word
  // carries it (10 significant bits). Off: the clipped 16-bit sum itself.
  void SetDacQuantization(bool enabled) { dac_quantization_ = enabled; }

  // Inspection for tests and traces; slot is the processing order 0..17.
  int EnvelopeLevel(int slot) const { return ops_[slot].level; }
  EnvelopeState EnvelopeStateOf(int slot) const { return ops_[slot].state; }

 private:
  static constexpr int kChunk = 64;  // tremolo steps every 64 samples, vibrato every 1024

  struct Operator {
    // Registers.
    bool am = false, vib = false, sustained = false, ksr = false;
    uint8_t multiple = 0, ksl = 0, total_level = 0;
    uint8_t attack = 0, decay = 0, sustain_level = 0, release = 0, waveform = 0;
    // Derived from the registers and the channel's pitch.
    uint8_t attack_rate = 0, decay_rate = 0, release_rate = 0;  // effective 0..63
    uint8_t sustain_top = 0;                                    // level >> 4 at which decay ends
    uint16_t base_attenuation = 0;                              // total level and key scale level
    uint32_t base_increment = 0;                                // phase increment without vibrato
    // State.
    EnvelopeState state = EnvelopeState::kRelease;
    uint16_t level = 511;
    uint32_t phase = 0;           // 19-bit accumulator
    int32_t history[2] = {0, 0};  // last two outputs (feedback of modulators)
  };

  struct Channel {
    uint16_t fnum = 0;
    uint8_t block = 0;
    bool key = false;
    uint8_t feedback = 0;
    bool additive = false;
  };

  // Per-chunk values shared by all operators.
  struct ChunkContext {
    int length = 0;
    int tremolo_deep = 0, tremolo_shallow = 0;
    int vibrato_position = 0;
    const uint8_t* clock = nullptr;  // envelope clock code of each sample: carriers'
    // Channels 0-2's modulators step their envelopes a sample ahead of every other
    // operator, as the die renders show (kLatchedChannels).
    const uint8_t* modulator_clock = nullptr;
    int64_t first = 0;  // the sample `clock` starts at
  };

  struct Run;
  enum class Mod { kNone, kFm, kFeedback, kSynthetic };  // where the phase offset comes from
  enum class Out { kStore, kAdd, kAddTwice, kDiscard };  // what becomes of the outputs

  void Apply(uint8_t reg, uint8_t value, int64_t clock);
  void ApplyDue();
  void WriteOperator(int slot, uint8_t base, uint8_t value);
  void UpdateChannel(int channel);
  void UpdateOperator(int slot);
  bool KeyOf(int slot) const;
  Run Resolve(int slot, const ChunkContext& ctx) const;
  static bool EnvelopeIsStatic(const Operator& op, bool key);
  static bool IsSilent(const Operator& op, bool key);

  // The noise register brought up to the sample count (it is left behind in melodic mode).
  void AdvanceNoise();
  // An operator's phase increment at a vibrato position.
  uint32_t IncrementAt(int slot, int vibrato_position) const;
  // A parked channel's operators brought up to the sample count (parked_at_).
  void CatchUp(int channel);
  // Before a write to `reg`: the channels it reaches caught up and no longer parked.
  void Unpark(uint8_t reg);
  void UnparkAll();

  void GenerateChunk(int16_t* out, int length);
  // `length` samples of a chip whose operators are all held silent (idle_).
  void GenerateIdle(int16_t* out, int length);
  // Channels 0..count-1, both operators each; the drums. True when every operator they
  // render was held silent.
  bool RenderChannels(const ChunkContext& ctx, int32_t* mix, int count);
  bool RenderRhythm(const ChunkContext& ctx, int32_t* mix, int32_t* direct);
  static void SkipOperator(Operator& op, const Run& run, int length);
  static uint64_t RunEnvelope(Operator& op, const Run& run, const ChunkContext& ctx, int32_t* att8,
                              bool* key_on);
  template <Mod kMod, bool kStatic, Out kOut, bool kHistory>
  static void RenderOperator(Operator& op, const Run& run, const ChunkContext& ctx,
                             const int32_t* input, int feedback_shift, int32_t* out);
  template <Mod kMod, Out kOut, bool kHistory>
  static void Render(bool is_static, Operator& op, const Run& run, const ChunkContext& ctx,
                     const int32_t* input, int feedback_shift, int32_t* out);
  template <Out kOut>
  static void RenderModulator(bool is_static, int feedback, Operator& op, const Run& run,
                              const ChunkContext& ctx, int32_t* out);

  std::array<Operator, kOperators> ops_;
  std::array<Channel, kChannels> channels_;
  bool waveform_select_ = false;
  bool csm_ = false;
  bool note_select_ = false;
  bool tremolo_deep_ = false, vibrato_deep_ = false;
  bool rhythm_ = false;
  uint8_t drum_keys_ = 0;  // register 0xBD bits 4-0
  bool csm_pulse_ = false;
  std::array<int32_t, kChannels> modulator_last_{};  // modulator output of the last sample
  // What the modulator of an additive channel adds to the next sample's output.
  std::array<int32_t, kChannels> modulator_heard_last_{};
  int32_t cymbal_phase_last_ = 0;  // top cymbal's 10-bit phase in the last sample
  // Melodic chunks leave cymbal_phase_last_ behind: it is worked out from the cymbal's
  // phase and cymbal_increment_last_ when rhythm mode starts.
  bool cymbal_phase_stale_ = false;
  uint32_t noise_ = 0;
  int64_t noise_sample_ = 0;            // the sample noise_ stands at
  uint32_t cymbal_increment_last_ = 0;  // the top cymbal's increment in the last sample
  // Channels whose two operators are held silent, left out of the chunks until a write
  // reaches them: their phases and histories stand at parked_at_.
  std::array<bool, kChannels> parked_{};
  std::array<int64_t, kChannels> parked_at_{};
  int64_t sample_count_ = 0;
  // Every operator was held silent through the last chunk and nothing was written since:
  // the output stays 0 and only phases and noise run on.
  bool idle_ = false;
  bool dac_quantization_ = true;
  int32_t mix_before_ = 0;  // the last sample's sum, for the next DAC word
  // Writes that later samples see (at most two ahead), in the order they arrived; a
  // second write of one register for the same sample replaces the first.
  struct PendingWrite {
    int64_t sample;  // the first sample that sees it
    int64_t clock;   // when it arrived, in master clocks since the reset
    uint8_t reg, value;
  };
  std::array<PendingWrite, 2 * 256> pending_{};
  int pending_count_ = 0;
  Timers timers_;
};

}  // namespace opl2
