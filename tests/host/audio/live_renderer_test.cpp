// The audio thread's renderer, driven by a simulated device: sample-exact with a true
// clock, kept at its place in time by single samples when the device's clock is off, put
// right at once after a hold-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio.h"
#include "host/audio/tune.h"

namespace {

using audio::LiveRenderer;
using audio_test::Reference;
using audio_test::Tune;

constexpr int64_t kLagNs = 34'300'000;
constexpr int kBlock = 531;  // chip samples per device block (512 frames at 48 kHz)
constexpr int64_t kStartSample = 5000;

// Plays a device against the renderer: before each callback the program's thread has
// queued every write stamped up to that moment.
class Device {
 public:
  explicit Device(const std::vector<machine::OplWrite>& writes) : writes_(writes) {}

  // One callback at machine time now_ns: its block of output.
  std::vector<int16_t> Callback(int64_t now_ns) {
    while (next_ < writes_.size() && writes_[next_].time_ns <= now_ns) {
      renderer.Queue(writes_[next_++]);
    }
    renderer.Steer(now_ns, 0);
    std::vector<int16_t> block(kBlock);
    renderer.Render(block.data(), block.size());
    return block;
  }

  LiveRenderer renderer{kLagNs};

 private:
  const std::vector<machine::OplWrite>& writes_;
  size_t next_ = 0;
};

// The device asks for block k exactly when its first sample's time is kLagNs ago.
int64_t TrueCallbackNs(int64_t block) {
  return opl2::SampleStartNs(kStartSample + block * kBlock) + kLagNs;
}

TEST(LiveRenderer, WithATrueClockTheOutputIsTheChipsOwnSampleForSample) {
  const int blocks = 400;  // 4.3 s
  const std::vector<machine::OplWrite> writes = Tune(TrueCallbackNs(blocks));
  const std::vector<int16_t> reference = Reference(writes, kStartSample + blocks * kBlock);
  Device device(writes);
  std::vector<int16_t> out;
  for (int k = 0; k < blocks; ++k) {
    const std::vector<int16_t> block = device.Callback(TrueCallbackNs(k));
    out.insert(out.end(), block.begin(), block.end());
  }
  ASSERT_EQ(out.size(), reference.size() - kStartSample);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin() + kStartSample));
  EXPECT_NE(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size())) << "silence";
  EXPECT_EQ(device.renderer.SkippedSamples(), kStartSample) << "the first block found its place";
  EXPECT_EQ(device.renderer.RepeatedSamples(), 0);
  EXPECT_EQ(device.renderer.LateWrites(), 0);
}

// A device whose clock runs fast or slow (SDL's dummy and disk drivers pace in whole
// milliseconds): single samples repeated or left out, never more than the cap per block, no
// jump after the first block, and every write still rendered at its stamp.
TEST(LiveRenderer, ADeviceClockOffIsFollowedSampleBySample) {
  for (const double speed : {1.025, 1.005, 0.995, 0.975}) {
    SCOPED_TRACE(speed);
    const int blocks = 6000;  // about a minute
    const std::vector<machine::OplWrite> writes = Tune(TrueCallbackNs(blocks) * 2);
    Device device(writes);
    const double block_ns = (TrueCallbackNs(1) - TrueCallbackNs(0)) / speed;
    int64_t corrections_before = 0;
    int64_t worst = 0;
    for (int k = 0; k < blocks; ++k) {
      const int64_t now_ns = TrueCallbackNs(0) + static_cast<int64_t>(k * block_ns);
      device.Callback(now_ns);
      const int64_t corrections =
          device.renderer.RepeatedSamples() + device.renderer.SkippedSamples();
      if (k > 0) worst = std::max(worst, corrections - corrections_before);
      corrections_before = corrections;
      if (k > 100) {
        // Where the next block starts against where it belongs.
        const int64_t distance = device.renderer.ChipSamples() -
                                 opl2::SampleAt(now_ns + static_cast<int64_t>(block_ns) - kLagNs);
        ASSERT_LT(std::llabs(distance), 4 * audio::kDriftBandSamples) << "block " << k;
      }
    }
    EXPECT_LE(worst, audio::kMaxCorrectionsPerBlock);
    EXPECT_GT(worst, 0);
    EXPECT_EQ(device.renderer.LateWrites(), 0);
    if (speed > 1) {
      EXPECT_EQ(device.renderer.SkippedSamples(), kStartSample);
    } else {
      EXPECT_EQ(device.renderer.RepeatedSamples(), 0);
    }
  }
}

// An audio thread held up for 60 ms: the next block jumps to its place, and from there the
// output is the chip's own again.
TEST(LiveRenderer, AHeldUpAudioThreadJumpsBackToItsPlace) {
  const int blocks = 200;
  const int64_t gap_ns = 60'000'000;
  const std::vector<machine::OplWrite> writes = Tune(TrueCallbackNs(blocks) + gap_ns);
  Device device(writes);
  for (int k = 0; k < 100; ++k) device.Callback(TrueCallbackNs(k));
  const int64_t resumed_ns = TrueCallbackNs(100) + gap_ns;
  const int64_t resumed_sample = opl2::SampleAt(resumed_ns - kLagNs);
  const std::vector<int16_t> block = device.Callback(resumed_ns);
  EXPECT_EQ(device.renderer.SkippedSamples(),
            kStartSample + resumed_sample - (kStartSample + 100 * kBlock));
  const std::vector<int16_t> reference = Reference(writes, resumed_sample + kBlock);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), reference.begin() + resumed_sample));
  EXPECT_EQ(device.renderer.LateWrites(), 0);
}

// The program's thread busy for 200 ms (no platform call, so no writes and no published
// time): the sound goes on with the registers the chip has, without a gap, and the writes
// held up take effect the moment they come.
TEST(LiveRenderer, ABusyProgramLeavesNoGap) {
  const int blocks = 300;
  const std::vector<machine::OplWrite> writes = Tune(TrueCallbackNs(blocks));
  const int64_t busy_from_ns = TrueCallbackNs(120), busy_until_ns = TrueCallbackNs(140);
  LiveRenderer renderer(kLagNs);
  std::vector<machine::OplWrite> before;  // what the chip had when the program got busy
  size_t next = 0;
  std::vector<int16_t> out;
  for (int k = 0; k < blocks; ++k) {
    const int64_t now_ns = TrueCallbackNs(k);
    const bool busy = now_ns >= busy_from_ns && now_ns < busy_until_ns;
    while (!busy && next < writes.size() && writes[next].time_ns <= now_ns) {
      if (now_ns < busy_from_ns) before.push_back(writes[next]);
      renderer.Queue(writes[next++]);
    }
    renderer.Steer(now_ns, 0);
    std::vector<int16_t> block(kBlock);
    renderer.Render(block.data(), block.size());
    out.insert(out.end(), block.begin(), block.end());
  }
  EXPECT_EQ(renderer.SkippedSamples(), kStartSample) << "no jump";
  EXPECT_EQ(renderer.RepeatedSamples(), 0);
  EXPECT_GT(renderer.LateWrites(), 0);
  // The blocks rendered while the program was busy: the chip as it was, still sounding.
  const int64_t first = opl2::SampleAt(busy_from_ns - kLagNs) + kBlock;
  const int64_t last = opl2::SampleAt(busy_until_ns - kLagNs);
  const std::vector<int16_t> held = Reference(before, last);
  ASSERT_GT(last - first, 3 * kBlock);
  for (int64_t j = first; j < last; ++j) {
    ASSERT_EQ(out[static_cast<size_t>(j - kStartSample)], held[static_cast<size_t>(j)]) << j;
  }
  const auto loud =
      std::count_if(out.begin() + (first - kStartSample), out.begin() + (last - kStartSample),
                    [](int16_t v) { return std::abs(v) > 1000; });
  EXPECT_GT(loud, (last - first) / 4) << "sound, not silence";
}

// A write that comes after its sample was rendered (the program's thread was stalled for
// longer than the lag) takes effect at the next sample.
TEST(LiveRenderer, ALateWriteTakesEffectAtTheNextSample) {
  std::vector<machine::OplWrite> writes = Tune(200'000'000);
  // No other write of the tune falls between its stamp and the sample it comes after.
  const machine::OplWrite late{opl2::SampleStartNs(6500), 0xA0, 0x99};
  LiveRenderer renderer(kLagNs);
  for (const machine::OplWrite& w : writes) {
    if (w.time_ns < late.time_ns) renderer.Queue(w);
  }
  std::vector<int16_t> out(8000);
  renderer.Render(out.data(), 7000);
  renderer.Queue(late);
  for (const machine::OplWrite& w : writes) {
    if (w.time_ns >= late.time_ns) renderer.Queue(w);
  }
  renderer.Render(out.data() + 7000, 1000);
  EXPECT_EQ(renderer.LateWrites(), 1);

  // The same as if the write had been stamped at sample 7000.
  std::vector<machine::OplWrite> moved;
  for (const machine::OplWrite& w : writes) {
    if (w.time_ns < late.time_ns) moved.push_back(w);
  }
  moved.push_back({opl2::SampleStartNs(7000), late.reg, late.value});
  for (const machine::OplWrite& w : writes) {
    if (w.time_ns >= late.time_ns) moved.push_back(w);
  }
  EXPECT_EQ(out, Reference(moved, 8000));
  EXPECT_NE(out, Reference(writes, 8000)) << "the write makes a difference";
}

}  // namespace
