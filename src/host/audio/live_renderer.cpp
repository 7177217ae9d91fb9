#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "host/audio/audio.h"

namespace audio {

namespace {

// Weight of each new distance in the smoothed drift: about 8 blocks.
constexpr double kDriftSmoothing = 1.0 / 8;

}  // namespace

LiveRenderer::LiveRenderer(int64_t lag_ns) : lag_ns_(lag_ns) {
  incoming_.reserve(1024);
  taken_.reserve(1024);
}

void LiveRenderer::Queue(const machine::OplWrite& write) {
  std::lock_guard<std::mutex> lock(mutex_);
  incoming_.push_back(write);
}

void LiveRenderer::Steer(int64_t now_ns, int64_t queued_samples) {
  // The chip sample that goes to the device next, against the one that belongs there.
  const int64_t next = card_.SamplesRendered() - queued_samples - repeat_ + skip_;
  const int64_t distance = next - opl2::SampleAt(now_ns - lag_ns_);
  spread_ = 0;
  if (std::llabs(distance) > kResyncSamples) {
    if (distance < 0) {
      skip_ += -distance;
    } else {
      repeat_ += distance;
    }
    drift_ = 0;
    return;
  }
  drift_ += (static_cast<double>(distance) - drift_) * kDriftSmoothing;
  const double excess = std::fabs(drift_) - kDriftBandSamples;
  if (excess <= 0) return;
  // Ahead of time: repeat output samples; behind: leave chip samples out. The further out,
  // the more per block, spread over it.
  const int64_t corrections =
      std::min<int64_t>(kMaxCorrectionsPerBlock, 1 + static_cast<int64_t>(excess / 4));
  spread_ = drift_ > 0 ? corrections : -corrections;
}

void LiveRenderer::Render(int16_t* out, size_t count) {
  if (skip_ > 0) {
    skipped_ += skip_;
    Generate(nullptr, skip_);
    skip_ = 0;
  }
  size_t pos = 0;
  if (repeat_ > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(repeat_, static_cast<int64_t>(count)));
    std::fill_n(out, n, last_);
    repeat_ -= static_cast<int64_t>(n);
    repeated_ += static_cast<int64_t>(n);
    pos = n;
  }
  const size_t rest = count - pos;
  // The spread corrections, one between each two of k + 1 equal runs of output.
  const int64_t k = std::min<int64_t>(std::llabs(spread_), static_cast<int64_t>(rest / 2));
  const bool repeat = spread_ > 0;
  spread_ = 0;
  const size_t start = pos;
  for (int64_t i = 0; i <= k; ++i) {
    if (i > 0) {
      if (repeat) {
        out[pos] = pos > 0 ? out[pos - 1] : last_;
        ++pos;
        ++repeated_;
      } else {
        Generate(nullptr, 1);
        ++skipped_;
      }
    }
    const size_t end = start + rest * static_cast<size_t>(i + 1) / static_cast<size_t>(k + 1);
    if (end > pos) {
      Generate(out + pos, static_cast<int64_t>(end - pos));
      pos = end;
    }
  }
  if (count > 0) last_ = out[count - 1];
}

void LiveRenderer::Cursor::OnSamples(const int16_t* samples, size_t count) {
  if (!out) return;
  std::copy_n(samples, count, out);
  out += count;
}

void LiveRenderer::Generate(int16_t* out, int64_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken_.swap(incoming_);
  }
  for (const machine::OplWrite& write : taken_) pending_.push_back(write);
  taken_.clear();

  const int64_t end = card_.SamplesRendered() + count;
  cursor_.out = out;
  while (!pending_.empty() && opl2::SampleAt(pending_.front().time_ns) < end) {
    const machine::OplWrite& write = pending_.front();
    if (opl2::SampleAt(write.time_ns) < card_.SamplesRendered()) ++late_writes_;
    card_.Write(write.time_ns, write.reg, write.value);
    pending_.pop_front();
  }
  card_.RenderUntil(opl2::SampleStartNs(end));
  assert(card_.SamplesRendered() == end);
}

}  // namespace audio
