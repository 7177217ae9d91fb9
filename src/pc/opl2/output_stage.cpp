#include "pc/opl2/output_stage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include "pc/opl2/chip.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELTRIX_STAGE_X86 1
#endif

namespace opl2 {

namespace {

// An RC high-pass sampled at the chip's rate: y[n] = a * (y[n-1] + x[n] - x[n-1]), with
// a = exp(-2 pi fc / fs), here in fixed point: y in 1/65536 of a unit, a in 1/2^30.
const int64_t kPole = std::llround(
    std::exp(-2 * std::numbers::pi * OutputStage::kCornerHz / kSampleRateHz) * (1 << 30));

// The stage one sample at a time: the definition every other path reproduces.
void ProcessScalar(int64_t& line_state, int32_t& last_state, const int16_t* in, int16_t* out,
                   size_t count) {
  int64_t line = line_state;
  int32_t last = last_state;
  const auto step = [&](int32_t x) {
    const int64_t p = kPole * (line + (int64_t{x - last} << 16));
    line = (p + ((p >> 63) & ((int64_t{1} << 30) - 1))) >> 30;  // toward 0: it dies out to 0
    last = x;
  };
  if (out) {
    for (size_t i = 0; i < count; ++i) {
      step(in[i]);
      out[i] = static_cast<int16_t>(std::clamp<int64_t>((line + 0x8000) >> 16, -32768, 32767));
    }
  } else {
    for (size_t i = 0; i < count; ++i) step(in[i]);
  }
  line_state = line;
  last_state = last;
}

#ifdef VELTRIX_STAGE_X86

// The vector path. The recursion is not linear (each step rounds toward 0), so it stays one
// sample after another, but at about three instructions a sample: rounding toward 0 is a
// plain floor on a value of known sign, so the stage runs on the line's magnitude, in
// stretches where its sign holds. In a stretch the state s is the line out (or its
// negation), v = s +- d (d: the input's step, shifted up 16) must stay >= 0, and the next s
// is the high half of v * a * 2^34 (floor(v * a / 2^30)): add, multiply, store, and a test
// of v's sign every fourth sample (Run). The steps before it (Widen) and the rounding to 16
// bits after it (Round) go sixteen samples at a time. A block's samples come out the same
// however the caller cuts them into calls: the state between calls is the line out itself.
//
// Bounds: |x[n] - x[n-1]| < 2^16 and the filter's output stays within 2^32 - 2^16 + 1/(1-a)
// units of 2^-16, so v and the line fit 32 bits of magnitude.

constexpr size_t kGroup = 16;    // samples in a vector group
constexpr size_t kBlock = 2048;  // samples a call works on at a time (stack buffers)

// Where the steps of a group lie in memory: the widening below leaves sample k of a group
// in slot Slot(k).
constexpr size_t Slot(size_t k) { return (k & 1) + ((k >> 1) & 3) * 4 + ((k >> 3) & 1) * 2; }

// The step after the samples given is -kStop where the line out is positive and +kStop where
// it is negative: either way v comes out below zero, which ends the run there.
constexpr int64_t kStop = int64_t{1} << 33;

// Per sample, the magnitude of the line out in one half of a 64-bit word by its sign (the
// low half where it is positive), the other half 0. A positive sample's store of its
// magnitude (< 2^32) writes both halves; a negative one's, 64 bits into the high half, clears
// the next sample's low half, so only a change from positive to negative clears it itself.
struct Lines {
  // A group before sample 0 (the state before the block at -1), the block, and two groups
  // after it (what runs past the end of the samples).
  uint64_t* At() { return values + kGroup; }
  const uint64_t* At() const { return values + kGroup; }
  alignas(32) uint64_t values[kGroup + kBlock + 2 * kGroup];
};

// The steps (x[n] - x[n-1]) * 2^16 of sixteen samples, from x[-1] and x[0..15] at `prev` and
// `prev + 1`, as 64-bit values in the order Slot gives.
[[gnu::target("avx2"), gnu::always_inline]] inline void WidenGroup(const int16_t* prev,
                                                                   int64_t* d) {
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev));
  const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + 1));
  const __m256i low = _mm256_sub_epi16(now, before);     // the step's low 16 bits
  const __m256i sign = _mm256_cmpgt_epi16(before, now);  // all ones where it is negative
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low_a = _mm256_unpacklo_epi16(zero, low);  // step << 16, low 32 bits
  const __m256i low_b = _mm256_unpackhi_epi16(zero, low);
  const __m256i sign_a = _mm256_unpacklo_epi16(sign, sign);  // the high 32 bits
  const __m256i sign_b = _mm256_unpackhi_epi16(sign, sign);
  auto* out = reinterpret_cast<__m256i*>(d);
  _mm256_storeu_si256(out + 0, _mm256_unpacklo_epi32(low_a, sign_a));
  _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi32(low_a, sign_a));
  _mm256_storeu_si256(out + 2, _mm256_unpacklo_epi32(low_b, sign_b));
  _mm256_storeu_si256(out + 3, _mm256_unpackhi_epi32(low_b, sign_b));
}

// The steps of sixteen samples from `at`, read from a copy: x[-1] is `last` for the first
// group, and nothing at or past count is read.
[[gnu::target("avx2")]] void WidenEdgeGroup(const int16_t* in, int16_t last, size_t at,
                                            size_t count, int64_t* d) {
  int16_t edge[kGroup + 1] = {};
  const size_t from = at == 0 ? 0 : at - 1;
  const size_t n = std::min(count, at + kGroup) - from;
  if (at == 0) edge[0] = last;
  std::memcpy(edge + (at == 0 ? 1 : 0), in + from, n * sizeof(int16_t));
  WidenGroup(edge, d + at);
}

// The steps of `count` samples (count <= kBlock) after `last`, and those of zeros after them
// to the end of their group or of the next one, where the run may go on a little past the end.
[[gnu::target("avx2")]] void Widen(const int16_t* in, int16_t last, size_t count, int64_t* d) {
  WidenEdgeGroup(in, last, 0, count, d);
  const size_t whole = count & ~(kGroup - 1);
  size_t at = kGroup;
  for (; at + kGroup < whole; at += 2 * kGroup) {
    WidenGroup(in + at - 1, d + at);
    WidenGroup(in + at + kGroup - 1, d + at + kGroup);
  }
  if (at < whole) WidenGroup(in + at - 1, d + at);
  if (whole >= kGroup) WidenEdgeGroup(in, last, whole, count, d);
}

// The stage over a block's `count` samples from the line out `line` (its state before the
// block), the magnitudes into m; returns the line out after the block.
//
// Two copies of the group's sixteen steps, one per sign, and of each a checked copy. The fast
// copy tests v's sign at the last of every four samples only: where v goes below zero in the
// four, it stays below zero to the last (the copy's floor of a negative v is about -2^53, and
// so is every step after it), and the four are run again in the checked copy, from the state
// before them. The checked copy tests every sample; where v changes sign, it is negated and
// the run goes on at the same sample in the other sign's checked copy, and after the four in
// the fast copy of the sign it has. kStop after the samples ends the run there.
[[gnu::target("bmi2")]] int64_t Run(int64_t line, int64_t* d, Lines& lines, size_t count,
                                    uint64_t pole) {
  asm("" : "+r"(pole));       // in a register, not a constant the compiler reloads at each use
  const int64_t* dg = d;      // the group's steps
  uint64_t* lg = lines.At();  // the group's magnitudes
  uint64_t* const end = lg + count;
  int64_t* const stop = d + (count & ~(kGroup - 1)) + Slot(count % kGroup);
  // What the instructions below read, as the compiler is to see it.
  const auto& steps = *reinterpret_cast<const int64_t(*)[kBlock + kGroup]>(d);
  uint64_t s;  // in rdx: where mulx takes its operand and puts its result
  uint64_t low;
  bool below_zero;
  if (line < 0) {
    s = static_cast<uint64_t>(-line);
    std::memcpy(reinterpret_cast<unsigned char*>(lg - 1) + 4, &s, 4);
    std::memset(lg, 0, 4);
    *stop = kStop;
    goto negative_fast_0;
  }
  s = static_cast<uint64_t>(line);
  lg[-1] = s;
  *stop = -kStop;
  goto positive_fast_0;
// clang-format off
// v = s + d (or s - d), testing the sign or not; s = the high half of v * pole, stored.
#define VELTRIX_STAGE_STEP(op, k)                                                      \
  asm(op " %c[at](%[steps]), %%rdx"                                                    \
      : "+d"(s) : [steps] "r"(dg), [at] "i"(Slot(k) * sizeof(int64_t)), "m"(steps) : "cc")
#define VELTRIX_STAGE_TESTED_STEP(op, k)                                               \
  asm(op " %c[at](%[steps]), %%rdx"                                                    \
      : "+d"(s), "=@ccs"(below_zero)                                                   \
      : [steps] "r"(dg), [at] "i"(Slot(k) * sizeof(int64_t)), "m"(steps))
#define VELTRIX_STAGE_MULTIPLY(to, k)                                                  \
  asm("mulx %[pole], %[low], %%rdx" : "+d"(s), [low] "=&r"(low) : [pole] "r"(pole));   \
  std::memcpy(reinterpret_cast<unsigned char*>(lg + (k)) + (to), &s, sizeof s)
#define VELTRIX_STAGE_FAST(sign, op, to, a, b, c, e)                                   \
  VELTRIX_STAGE_STEP(op, a); VELTRIX_STAGE_MULTIPLY(to, a);                            \
  VELTRIX_STAGE_STEP(op, b); VELTRIX_STAGE_MULTIPLY(to, b);                            \
  VELTRIX_STAGE_STEP(op, c); VELTRIX_STAGE_MULTIPLY(to, c);                            \
  VELTRIX_STAGE_TESTED_STEP(op, e);                                                    \
  if (below_zero) [[unlikely]] {                                                       \
    asm("movl %c[at](%[lines]), %%edx" /* the state before the four, as stored */   \
        : "=d"(s) : [lines] "r"(lg), [at] "i"(((a) - 1) * 8 + (to)), "m"(lines.values));       \
    goto sign##_checked_##a;                                                           \
  }                                                                                    \
  VELTRIX_STAGE_MULTIPLY(to, e);
#define VELTRIX_STAGE_CHECKED(sign, other, op, to, k)                                  \
  VELTRIX_STAGE_TESTED_STEP(op, k);                                                    \
  if (below_zero) [[unlikely]] {                                                       \
    if (lg + (k) == end) goto sign##_end;                                              \
    if ((to) == 0) std::memset(lg + (k), 0, 4); /* from positive: the low half */      \
    *stop = 0 - *stop;                                                                 \
    s = 0 - s;                                                                         \
    goto other##_multiply_##k;                                                         \
  }                                                                                    \
  sign##_multiply_##k:                                                                 \
  VELTRIX_STAGE_MULTIPLY(to, k);
#define VELTRIX_STAGE_CHECKED_FOUR(sign, other, op, to, a, b, c, e, next)              \
  sign##_checked_##a:                                                                  \
  VELTRIX_STAGE_CHECKED(sign, other, op, to, a)                                        \
  VELTRIX_STAGE_CHECKED(sign, other, op, to, b)                                        \
  VELTRIX_STAGE_CHECKED(sign, other, op, to, c)                                        \
  VELTRIX_STAGE_CHECKED(sign, other, op, to, e)                                        \
  goto sign##_fast_##next;
#define VELTRIX_STAGE_COPIES(sign, other, op, to)                                      \
  for (;;) {                                                                           \
  sign##_fast_0: VELTRIX_STAGE_FAST(sign, op, to, 0, 1, 2, 3)                          \
  sign##_fast_4: VELTRIX_STAGE_FAST(sign, op, to, 4, 5, 6, 7)                          \
  sign##_fast_8: VELTRIX_STAGE_FAST(sign, op, to, 8, 9, 10, 11)                        \
  sign##_fast_12: VELTRIX_STAGE_FAST(sign, op, to, 12, 13, 14, 15)                     \
  sign##_fast_16:                                                                      \
    dg += kGroup;                                                                      \
    lg += kGroup;                                                                      \
  }                                                                                    \
  VELTRIX_STAGE_CHECKED_FOUR(sign, other, op, to, 0, 1, 2, 3, 4)                       \
  VELTRIX_STAGE_CHECKED_FOUR(sign, other, op, to, 4, 5, 6, 7, 8)                       \
  VELTRIX_STAGE_CHECKED_FOUR(sign, other, op, to, 8, 9, 10, 11, 12)                    \
  VELTRIX_STAGE_CHECKED_FOUR(sign, other, op, to, 12, 13, 14, 15, 16)
  VELTRIX_STAGE_COPIES(positive, negative, "addq", 0)
  VELTRIX_STAGE_COPIES(negative, positive, "subq", 4)
#undef VELTRIX_STAGE_COPIES
#undef VELTRIX_STAGE_CHECKED_FOUR
#undef VELTRIX_STAGE_CHECKED
#undef VELTRIX_STAGE_FAST
#undef VELTRIX_STAGE_MULTIPLY
#undef VELTRIX_STAGE_TESTED_STEP
#undef VELTRIX_STAGE_STEP
  // clang-format on
positive_end:  // v = s - kStop
  return static_cast<int64_t>(s + static_cast<uint64_t>(kStop));
negative_end:  // v = s - kStop
  return -static_cast<int64_t>(s + static_cast<uint64_t>(kStop));
}

// Eight samples of the line out from k, rounded to 16 bits, (line + 2^15) >> 16, in 32 bits
// in the order k, k+1, k+4, k+5, k+2, k+3, k+6, k+7: (-m + 2^15) >> 16 is
// -((m + 2^15 - 1) >> 16).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RoundEight(const Lines& lines,
                                                                      size_t k) {
  const __m256i half = _mm256_set1_epi64x(int64_t{0x7FFF} << 32 | 0x8000);
  const auto* at = reinterpret_cast<const __m256i*>(lines.At() + k);
  const __m256i a = _mm256_srli_epi32(_mm256_add_epi32(_mm256_load_si256(at), half), 16);
  const __m256i b = _mm256_srli_epi32(_mm256_add_epi32(_mm256_load_si256(at + 1), half), 16);
  return _mm256_hsub_epi32(a, b);  // positive half - negative half
}

// Sixteen samples of the line out from k, rounded and clamped to 16 bits.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RoundGroup(const Lines& lines,
                                                                      size_t k) {
  const __m256i words = _mm256_packs_epi32(RoundEight(lines, k), RoundEight(lines, k + 8));
  return _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The line out rounded and clamped to 16 bits, for `count` samples.
[[gnu::target("avx2")]] void Round(const Lines& lines, int16_t* out, size_t count) {
  const size_t whole = count & ~(2 * kGroup - 1);
  size_t k = 0;
  for (; k < whole; k += 2 * kGroup) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), RoundGroup(lines, k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + kGroup),
                        RoundGroup(lines, k + kGroup));
  }
  for (; k < count; k += kGroup) {
    alignas(32) int16_t words[kGroup];
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), RoundGroup(lines, k));
    std::memcpy(out + k, words, std::min(kGroup, count - k) * sizeof(int16_t));
  }
}

[[gnu::target("avx2,bmi2")]] void ProcessBlockVector(int64_t& line, int32_t& last,
                                                     const int16_t* in, int16_t* out,
                                                     size_t count) {
  alignas(32) int64_t d[kBlock + kGroup];
  Lines lines;
  Widen(in, static_cast<int16_t>(last), count, d);
  line = Run(line, d, lines, count, static_cast<uint64_t>(kPole) << 34);
  if (out) {
    // Past the samples, to the end of their group: 0s for Round to read.
    std::fill(lines.At() + count, lines.At() + ((count + kGroup - 1) & ~(kGroup - 1)), 0);
    Round(lines, out, count);
  }
  last = in[count - 1];
}

// Whether all `count` samples are 0, 64 samples to a step.
[[gnu::target("avx2")]] bool SilentVector(const int16_t* in, size_t count) {
  __m256i any = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(in + i);
    any = _mm256_or_si256(any, _mm256_or_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)));
    any = _mm256_or_si256(any,
                          _mm256_or_si256(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)));
  }
  uint16_t rest = 0;
  for (; i < count; ++i) rest |= static_cast<uint16_t>(in[i]);
  return rest == 0 && _mm256_testz_si256(any, any);
}

#endif  // VELTRIX_STAGE_X86

bool Silent(const int16_t* in, size_t count, [[maybe_unused]] bool vector) {
#ifdef VELTRIX_STAGE_X86
  if (vector) return SilentVector(in, count);
#endif
  uint16_t any = 0;  // 16 bits wide: sixteen samples to a vector instruction
  for (size_t i = 0; i < count; ++i) any |= static_cast<uint16_t>(in[i]);
  return any == 0;
}

}  // namespace

bool OutputStage::VectorAvailable() {
#ifdef VELTRIX_STAGE_X86
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return available;
#else
  return false;
#endif
}

void OutputStage::Process(const int16_t* in, int16_t* out, size_t count) {
  if (!ProcessUnlessSilent(in, out, count) && out) std::fill(out, out + count, int16_t{0});
}

bool OutputStage::ProcessUnlessSilent(const int16_t* in, int16_t* out, size_t count) {
  // Silence in and nothing left to fade: silence out, at the cost of a glance (taken only
  // when the stage is at rest: on sound it is not).
  if (line_ == 0 && last_in_ == 0 && Silent(in, count, vector_)) return false;
#ifdef VELTRIX_STAGE_X86
  if (vector_) {
    for (size_t at = 0; at < count; at += kBlock) {
      ProcessBlockVector(line_, last_in_, in + at, out ? out + at : nullptr,
                         std::min(kBlock, count - at));
    }
    return true;
  }
#endif
  ProcessScalar(line_, last_in_, in, out, count);
  return true;
}

void CardOutput::OnSamples(const int16_t* samples, size_t count) {
  while (count > 0) {
    const size_t n = std::min(count, buffer_.size());
    if (stage_.ProcessUnlessSilent(samples, buffer_.data(), n)) {
      buffer_silent_ = false;
    } else if (!buffer_silent_) {
      buffer_.fill(0);
      buffer_silent_ = true;
    }
    next_.OnSamples(buffer_.data(), n);
    samples += n;
    count -= n;
  }
}

}  // namespace opl2
