// The card's output stage: a DC-blocking high-pass at 5 Hz after the chip.
#include "pc/opl2/output_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "pc/opl2/chip.h"
#include "support/collecting_sink.h"

namespace {

using Path = opl2::OutputStage::Path;

std::vector<int16_t> Through(const std::vector<int16_t>& in, Path path = Path::kVector) {
  std::vector<int16_t> out(in.size());
  opl2::OutputStage stage(path);
  stage.Process(in.data(), out.data(), in.size());
  return out;
}

// The stage as defined, one sample at a time with a plain division (which rounds toward 0).
std::vector<int16_t> Defined(const std::vector<int16_t>& in) {
  const int64_t pole = std::llround(
      std::exp(-2 * std::numbers::pi * opl2::OutputStage::kCornerHz / opl2::kSampleRateHz) *
      (1 << 30));
  int64_t line = 0;
  int32_t last = 0;
  std::vector<int16_t> out;
  for (const int16_t x : in) {
    line = pole * (line + int64_t{x - last} * 65536) / (int64_t{1} << 30);
    last = x;
    out.push_back(static_cast<int16_t>(std::clamp<int64_t>((line + 0x8000) >> 16, -32768, 32767)));
  }
  return out;
}

// A constant level passes at its step and is gone within a fraction of a second.
TEST(OutputStage, TakesAwayADcOffset) {
  const auto second = static_cast<size_t>(opl2::kSampleRateHz);
  const std::vector<int16_t> out = Through(std::vector<int16_t>(second, 500));
  EXPECT_NEAR(out[0], 500, 1);
  EXPECT_EQ(out[second / 4], 0) << "a quarter of a second later";
  EXPECT_EQ(out.back(), 0);
}

// Sines keep the gain of a first-order high-pass at 5 Hz, f / sqrt(f^2 + 25): 3 dB down at
// 5 Hz, the audible range untouched. The peaks of a sine of 20000 are worked out by hand
// (a corner of 15 Hz would leave 6325 at 5 Hz and 16000 at 20 Hz).
TEST(OutputStage, PassesTonesAsAFirstOrderHighPass) {
  struct Case {
    double hz;
    double peak;
  };
  for (const auto [hz, want] : {Case{5, 14142.1}, Case{20, 19402.9}, Case{100, 19975.0},
                                Case{1000, 19999.8}, Case{10000, 20000.0}}) {
    SCOPED_TRACE(hz);
    const auto count = static_cast<size_t>(4 * opl2::kSampleRateHz);
    std::vector<int16_t> in(count);
    for (size_t i = 0; i < count; ++i) {
      in[i] = static_cast<int16_t>(std::lround(
          20000 * std::sin(2 * std::numbers::pi * hz * double(i) / opl2::kSampleRateHz)));
    }
    const std::vector<int16_t> out = Through(in);
    // Amplitude over the last second, after the stage has settled.
    int peak = 0;
    for (size_t i = count - count / 4; i < count; ++i) peak = std::max(peak, std::abs(int{out[i]}));
    EXPECT_NEAR(peak, want, want * 0.005 + 1);
  }
}

// Every way of computing the stage gives the samples of its definition, however the input
// is cut into calls (the live audio, the WAV writer and the web page cut it differently) and
// whatever it is: the line out changing sign often or seldom, full-scale steps that clip, steps
// that land the line on multiples of 2^30 exactly, silence before, after and between sounds.
TEST(OutputStage, EveryPathGivesTheDefinedSamplesInAnyChunks) {
  std::mt19937 random(1234);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  struct Signal {
    const char* name;
    std::function<int16_t(size_t)> sample;
  };
  int walk = 0;
  const std::vector<Signal> signals = {
      {"full-scale noise", [&](size_t) { return static_cast<int16_t>(uniform(-32768, 32767)); }},
      {"a random walk",
       [&](size_t) {
         walk = std::clamp(walk + uniform(-900, 900), -32768, 32767);
         return static_cast<int16_t>(walk);
       }},
      {"full-scale square waves",
       [&](size_t i) { return static_cast<int16_t>((i / 97) % 2 ? 32767 : -32768); }},
      {"steps of powers of two from silence",
       [&](size_t i) {
         const size_t at = i % 60000;
         const int power = static_cast<int>(i / 60000) % 16;
         return static_cast<int16_t>(at < 20000 ? 0
                                                : (at < 40000 ? -(1 << power) : (1 << power) - 1));
       }},
      {"one unit either side of zero",
       [&](size_t) { return static_cast<int16_t>(uniform(-1, 1)); }},
      {"tones between silences",
       [&](size_t i) {
         const bool on = (i / 70000) % 2 == 1;
         return static_cast<int16_t>(on ? std::lround(9000 * std::sin(double(i) * 0.05) + 3000)
                                        : 0);
       }},
  };
  for (const Signal& signal : signals) {
    SCOPED_TRACE(signal.name);
    std::vector<int16_t> in(300000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = signal.sample(i);
    const std::vector<int16_t> want = Defined(in);
    for (const Path path : {Path::kScalar, Path::kVector}) {
      SCOPED_TRACE(path == Path::kScalar ? "scalar" : "vector");
      EXPECT_EQ(Through(in, path), want);
      // In random chunks, some of them passed over without output.
      opl2::OutputStage stage(path);
      std::vector<int16_t> out(in.size(), 0x5A5A);
      std::vector<bool> skipped(in.size(), false);
      for (size_t at = 0; at < in.size();) {
        const size_t n =
            std::min(in.size() - at, static_cast<size_t>(uniform(0, uniform(0, 1) ? 40 : 1500)));
        const bool skip = uniform(0, 9) == 0;
        stage.Process(in.data() + at, skip ? nullptr : out.data() + at, n);
        std::fill(skipped.begin() + static_cast<ptrdiff_t>(at),
                  skipped.begin() + static_cast<ptrdiff_t>(at + n), skip);
        at += n;
      }
      size_t wrong = 0;
      for (size_t i = 0; i < in.size(); ++i) wrong += !skipped[i] && out[i] != want[i];
      EXPECT_EQ(wrong, 0u);
    }
  }
}

// CardOutput hands on what the stage makes of its input, however it is cut into calls: a
// level at full scale stays within 16 bits, and silence after sound comes out as the sound's
// fading tail and then as 0s, however often sound and silence take turns.
TEST(OutputStage, CardOutputIsTheStageInAnyChunks) {
  struct Case {
    const char* name;
    std::vector<int16_t> in;
    std::vector<size_t> chunks;
  };
  std::vector<int16_t> square(5000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 700) % 2 ? 32767 : -32768;
  std::vector<int16_t> turns;
  for (const auto& [level, n] : std::vector<std::pair<int16_t, size_t>>{
           {0, 3000}, {12000, 2500}, {0, 90000}, {-700, 300}, {0, 70000}, {5, 1}, {0, 9000}}) {
    turns.insert(turns.end(), n, level);
  }
  std::vector<size_t> turn_chunks;
  for (size_t at = 0, n = 1; at < turns.size(); at += n, n = n * 7 % 4999 + 1) {
    turn_chunks.push_back(std::min(n, turns.size() - at));
  }
  for (const Case& c : {Case{"a full-scale square", square, {1, 511, 512, 513, 3000, 463}},
                        Case{"sound and silence in turns", turns, turn_chunks}}) {
    SCOPED_TRACE(c.name);
    testing_support::CollectingSink sink;
    opl2::CardOutput card(sink);
    size_t at = 0;
    for (const size_t n : c.chunks) {
      card.OnSamples(c.in.data() + at, n);
      at += n;
    }
    ASSERT_EQ(at, c.in.size());
    EXPECT_EQ(sink.samples, Defined(c.in));
  }
}

}  // namespace
