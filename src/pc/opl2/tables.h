// The chip's ROM tables and the arithmetic of one operator, as small functions that the
// synthesizer builds its lookup tables from (and that tests check against known values).
#pragma once

#include <array>
#include <cstdint>

namespace opl2 {

// Attenuation of a quarter sine period, in 1/256 of a factor of two: 0..2137.
uint16_t LogSin(int index);  // index 0..255
// 2^x with the leading one: 1024..2042.
uint16_t Exp(int index);  // index 0..255

// Output of one operator: 10-bit phase (modulation already added), attenuation 0..511
// in 0.1875 dB units, waveform 0..3. 13-bit signed; negative halves are one's complement.
int OperatorOutput(int phase, int attenuation, int waveform);

// Frequency multiple code -> twice the multiplier (codes 11, 13, 15 repeat 10, 12, 14).
inline constexpr std::array<uint8_t, 16> MultipleTimesTwo = {1,  2,  4,  6,  8,  10, 12, 14,
                                                             16, 18, 20, 20, 24, 24, 30, 30};

// Top four F-number bits -> key scale attenuation at block 8, in 0.75 dB units.
inline constexpr std::array<uint8_t, 16> KeyScaleBase = {0,  32, 40, 45, 48, 51, 53, 55,
                                                         56, 58, 59, 60, 61, 62, 63, 64};

// Key scale attenuation in 0.1875 dB units for a 10-bit F-number, a block and the
// two-bit field of register 0x40 (0 off, 1 = 3 dB/oct, 2 = 1.5 dB/oct, 3 = 6 dB/oct).
int KeyScaleAttenuation(int fnum, int block, int ksl_field);

// Phase increment per sample of the 19-bit accumulator; fnum may include vibrato (0..1030).
uint32_t PhaseIncrement(int fnum, int block, int multiple);

// F-number offset of vibrato at position 0..7 (advances every 1024 samples).
int VibratoOffset(int fnum, int position, bool deep);

// Tremolo attenuation in 0.1875 dB units at tremolo step 0..209 (one step per 64 samples).
int TremoloAttenuation(int step, bool deep);

// Effective envelope rate 0..63 from a 4-bit rate and the key scale value 0..15;
// rate 0 stays 0 (no change, ever).
int EffectiveRate(int rate, int key_scale);

// The envelope step code 0..3 of an effective rate in the sample with the given index
// since reset (the envelope clock: a sub-counter toggling every sample and a tick counter
// counting every second sample).
int EnvelopeStepCode(int effective_rate, int64_t sample_index);

}  // namespace opl2
