#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/frontends/audio/audio.h"

namespace audio {

namespace {

// What we ask of the device; SDL may give another rate and channel count.
constexpr int kDeviceRateHz = 48000;
constexpr int kDeviceBlockFrames = 1024;  // 21.3 ms at 48 kHz
constexpr size_t kChipBlockSamples = 2048;
// Chip samples after which an SDL audio stream fed only silence holds nothing else (its
// resampler remembers a few dozen).
constexpr int64_t kStreamMemorySamples = 1024;
constexpr size_t kStreamSlackSamples = 32;

}  // namespace

LiveAudio::~LiveAudio() { Stop(); }

bool LiveAudio::Start(const MachineClock* clock) {
  Stop();
  clock_ = clock;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  subsystem_ = true;
  armed_ = true;
  return true;
}

bool LiveAudio::OpenDevice() {
  SDL_AudioSpec want{};
  want.freq = kDeviceRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceBlockFrames;
  want.callback = &LiveAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device_ == 0) return false;
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 1, static_cast<int>(opl2::kWavSampleRateHz),
                               have.format, have.channels, have.freq);
  if (!stream_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    return false;
  }
  device_rate_hz_ = have.freq;
  device_block_frames_ = have.samples;
  frame_bytes_ = SDL_AUDIO_BITSIZE(have.format) / 8 * have.channels;
  // Room for a whole device block of chip samples.
  chip_block_.resize(std::max(kChipBlockSamples, static_cast<size_t>(have.samples) * 2));
  silent_samples_ = 0;
  owed_samples_ = 0;

  // Output of a block starts playing about one block after the callback that rendered it.
  const int64_t block_ns = int64_t{have.samples} * 1'000'000'000 / have.freq;
  const int64_t lag_ns = std::max(kLiveLatencyNs - block_ns, block_ns + kLagMarginNs);
  renderer_ = std::make_unique<LiveRenderer>(lag_ns);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void LiveAudio::Stop() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // waits for a callback in progress
    device_ = 0;
  }
  if (stream_) {
    SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
  armed_ = false;
  device_rate_hz_ = 0;
  device_block_frames_ = 0;
}

void LiveAudio::OnOplWrite(const machine::OplWrite& write) {
  if (armed_) {
    armed_ = false;
    OpenDevice();
  }
  if (device_ != 0) renderer_->Queue(write);
}

void LiveAudio::Callback(void* self, uint8_t* out, int length) {
  static_cast<LiveAudio*>(self)->Fill(out, length);
}

namespace {

// Trailing zero samples of a block.
size_t TrailingZeros(const int16_t* samples, size_t count) {
  size_t n = 0;
  while (n < count && samples[count - 1 - n] == 0) ++n;
  return n;
}

}  // namespace

void LiveAudio::Fill(uint8_t* out, int length) {
  const double ratio = opl2::kSampleRateHz / device_rate_hz_;  // chip samples per frame
  const int available = SDL_AudioStreamAvailable(stream_);
  renderer_->Steer(clock_->NowNs(),
                   static_cast<int64_t>(available / frame_bytes_ * ratio + 0.5));
  int filled = 0;
  if (silent_samples_ >= kStreamMemorySamples) {
    // The stream has been fed only silence for longer than it remembers: what it still holds
    // is silence, and so is the rest of the block unless the chip sounds again. Resampling
    // silence is skipped (most of an idle callback's cost).
    filled = std::max(0, SDL_AudioStreamGet(stream_, out, std::min(available, length)));
    const double exact = (length - filled) / frame_bytes_ * ratio + owed_samples_;
    const auto n = std::min(static_cast<size_t>(exact), chip_block_.size());
    owed_samples_ = exact - static_cast<double>(n);
    renderer_->Render(chip_block_.data(), n);
    const size_t zeros = TrailingZeros(chip_block_.data(), n);
    if (zeros == n) {
      std::memset(out + filled, 0, static_cast<size_t>(length - filled));
      silent_samples_ += static_cast<int64_t>(n);
      return;
    }
    // Sound again: on through the stream.
    SDL_AudioStreamPut(stream_, chip_block_.data(), static_cast<int>(n * sizeof(int16_t)));
    silent_samples_ = static_cast<int64_t>(zeros);
    owed_samples_ = 0;
  }
  for (int have = SDL_AudioStreamAvailable(stream_); have < length - filled;
       have = SDL_AudioStreamAvailable(stream_)) {
    const double missing_frames = static_cast<double>(length - filled - have) / frame_bytes_;
    // A little more than the block needs: the stream holds back the last few samples it
    // was given until it has the ones after them.
    const size_t n = std::min<size_t>(
        static_cast<size_t>(missing_frames * ratio) + kStreamSlackSamples, chip_block_.size());
    renderer_->Render(chip_block_.data(), n);
    const size_t zeros = TrailingZeros(chip_block_.data(), n);
    silent_samples_ = zeros == n ? silent_samples_ + static_cast<int64_t>(n)
                                 : static_cast<int64_t>(zeros);
    if (SDL_AudioStreamPut(stream_, chip_block_.data(), static_cast<int>(n * sizeof(int16_t))) != 0) {
      break;
    }
  }
  const int got = std::max(0, SDL_AudioStreamGet(stream_, out + filled, length - filled));
  if (filled + got < length) {
    std::memset(out + filled + got, 0, static_cast<size_t>(length - filled - got));
  }
}

}  // namespace audio
