// The device callback's work without a device: the chip through the renderer and an SDL
// audio stream to the device's rate and channels, driven block by block at the device's
// exact pace. The pitch comes out right at any device rate, the sound is where the lag puts
// it, and silence stays silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/audio/audio.h"
#include "host/audio/tune.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int kBlockFrames = 512;

// A sine of 440 Hz (F-number 580, block 4: 580 * 49715.9 / 2^16) from `on_ns`: a carrier
// with a silent modulator, held.
std::vector<machine::OplWrite> Sine(int64_t on_ns) {
  std::vector<machine::OplWrite> w;
  int64_t t = on_ns - 50'000;
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0x21},
                            {0x23, 0x21},
                            {0x40, 0x3F},
                            {0x43, 0x00},
                            {0x60, 0xF0},
                            {0x63, 0xF0},
                            {0x80, 0x00},
                            {0x83, 0x00},
                            {0xC0, 0x00},
                            {0xA0, 0x44}}) {
    w.push_back({t, reg, value});
    t += 1000;
  }
  w.push_back({on_ns, 0xB0, 0x32});
  return w;
}

struct Played {
  std::vector<int16_t> left, right;  // right is empty for a mono device
};

// Plays `seconds` of the device: block k asked for at start_ns + k blocks of device time.
// `writes` are queued as the program's thread would make them: each by the time it is
// stamped with.
Played Play(audio::LiveOutput& output, int rate_hz, int channels, int64_t start_ns, double seconds,
            const std::vector<machine::OplWrite>& writes = {}, int block_frames = kBlockFrames) {
  Played played;
  std::vector<int16_t> block(static_cast<size_t>(block_frames * channels));
  const int blocks = static_cast<int>(seconds * rate_hz / block_frames);
  size_t next = 0;
  for (int k = 0; k < blocks; ++k) {
    const int64_t now_ns =
        start_ns + static_cast<int64_t>(double(k) * block_frames * 1e9 / rate_hz);
    while (next < writes.size() && writes[next].time_ns <= now_ns) {
      output.Renderer().Queue(writes[next++]);
    }
    output.Fill(reinterpret_cast<uint8_t*>(block.data()), static_cast<int>(block.size() * 2),
                now_ns);
    for (int i = 0; i < block_frames; ++i) {
      played.left.push_back(block[static_cast<size_t>(i * channels)]);
      if (channels == 2) played.right.push_back(block[static_cast<size_t>(i * 2 + 1)]);
    }
  }
  return played;
}

// Frequency from the upward zero crossings between two sample indexes.
double Frequency(const std::vector<int16_t>& x, int rate_hz, size_t begin, size_t end) {
  size_t first = 0, last = 0;
  int crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * double(rate_hz) / double(last - first) : 0;
}

TEST(LiveOutput, ASineComesOutAtItsPitchAndItsPlaceInTime) {
  struct Case {
    int rate_hz, channels;
  } cases[] = {{48000, 1}, {44100, 2}, {48000, 2}, {96000, 1}};
  const double expected_hz = 580 * opl2::kSampleRateHz / 65536;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate_hz) + " Hz, " + std::to_string(c.channels) + " channels");
    audio::LiveOutput output(c.rate_hz, c.channels, kBlockFrames);
    ASSERT_TRUE(output.Valid());
    const int64_t on_ns = 1000 * kMs;
    for (const machine::OplWrite& w : Sine(on_ns)) output.Renderer().Queue(w);
    const int64_t start_ns = 200 * kMs;
    const Played played = Play(output, c.rate_hz, c.channels, start_ns, 3.0);

    // Device time of output frame j: its block was asked for at start + (j / block) blocks,
    // and the block's first frame is the machine time lag before that.
    size_t onset = 0;
    while (onset < played.left.size() && std::abs(played.left[onset]) < 64) ++onset;
    ASSERT_LT(onset, played.left.size()) << "silence";
    const double onset_ns = start_ns + onset * 1e9 / c.rate_hz - double(output.Renderer().LagNs());
    EXPECT_NEAR(onset_ns, double(on_ns), 1.5 * kMs) << "the sine starts where the lag puts it";

    const size_t steady = onset + static_cast<size_t>(c.rate_hz / 10);
    const double hz = Frequency(played.left, c.rate_hz, steady, played.left.size());
    EXPECT_NEAR(hz, expected_hz, expected_hz * 0.0002) << "chunks of " << output.ChunkSamples();
    if (c.channels == 2) {
      EXPECT_EQ(played.left, played.right);
    }
    for (size_t i = 0; i + 200 < onset; ++i) ASSERT_EQ(played.left[i], 0) << i;
    // A true clock needs no correction after the first block found its place.
    EXPECT_EQ(output.Renderer().RepeatedSamples(), 0);
    EXPECT_EQ(output.Renderer().SkippedSamples(),
              opl2::SampleAt(start_ns - output.Renderer().LagNs()));
  }
}

// Everything the stream holds back is rendered ahead of what the device has: the render lag
// covers it, so writes made as late as their stamps are never late, at any device format.
TEST(LiveOutput, WritesMadeInTimeAreNeverLate) {
  // The latency: at most 50 ms for the blocks we ask for at the usual rates; more when a
  // device insists on larger blocks, or at 22 kHz, where SDL's stream holds back 23 ms.
  struct Case {
    int rate_hz, channels, block_frames;
    int64_t latency_ms;
  } cases[] = {{48000, 1, 512, 50}, {48000, 2, 512, 50}, {44100, 2, 512, 50},
               {96000, 2, 512, 50}, {22050, 1, 256, 80}, {48000, 2, 1024, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate_hz) + " Hz, " + std::to_string(c.channels) +
                 " channels, blocks of " + std::to_string(c.block_frames));
    audio::LiveOutput output(c.rate_hz, c.channels, c.block_frames);
    const std::vector<machine::OplWrite> writes = audio_test::Tune(4'000 * kMs);
    const Played played =
        Play(output, c.rate_hz, c.channels, 200 * kMs, 4.0, writes, c.block_frames);
    EXPECT_EQ(output.Renderer().LateWrites(), 0);
    EXPECT_EQ(output.Renderer().RepeatedSamples(), 0);
    EXPECT_LE(output.Renderer().LagNs() + c.block_frames * 1'000'000'000ll / c.rate_hz,
              c.latency_ms * kMs);
    EXPECT_GT(std::count_if(played.left.begin(), played.left.end(),
                            [](int16_t v) { return std::abs(v) > 1000; }),
              static_cast<long>(played.left.size() / 4));
  }
}

// Silence skips the resampler but not the chip: its clock keeps up with the device's, so a
// note after a long silence is still on time.
TEST(LiveOutput, ANoteAfterALongSilenceIsOnTime) {
  audio::LiveOutput output(48000, 1, kBlockFrames);
  const int64_t on_ns = 20'000 * kMs;
  for (const machine::OplWrite& w : Sine(on_ns)) output.Renderer().Queue(w);
  const Played played = Play(output, 48000, 1, 0, 21.0);
  size_t onset = 0;
  while (onset < played.left.size() && played.left[onset] == 0) ++onset;
  const double onset_ns = onset * 1e9 / 48000 - double(output.Renderer().LagNs());
  EXPECT_NEAR(onset_ns, double(on_ns), 1.5 * kMs);
  EXPECT_GT(output.Renderer().ChipSamples(),
            opl2::SampleAt(20'900 * kMs - output.Renderer().LagNs()));
}

}  // namespace
