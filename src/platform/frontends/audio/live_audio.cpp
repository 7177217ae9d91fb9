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

LiveOutput::LiveOutput(int rate_hz, int channels, int block_frames)
    : rate_hz_(rate_hz),
      frame_bytes_(2 * channels),
      renderer_([&] {
        const int64_t block_ns = int64_t{block_frames} * 1'000'000'000 / rate_hz;
        return std::max(kLiveLatencyNs - block_ns, block_ns + kLagMarginNs);
      }()) {
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 1, static_cast<int>(opl2::kWavSampleRateHz),
                               AUDIO_S16SYS, static_cast<Uint8>(channels), rate_hz);
  // Room for a whole device block of chip samples.
  chip_block_.resize(std::max(kChipBlockSamples, static_cast<size_t>(block_frames) * 2));
}

LiveOutput::~LiveOutput() {
  if (stream_) SDL_FreeAudioStream(stream_);
}

LiveAudio::~LiveAudio() { Stop(); }

bool LiveAudio::Start(MachineClock* clock) {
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
  want.format = AUDIO_S16SYS;  // SDL converts if the device wants another format
  want.channels = 1;
  want.samples = kDeviceBlockFrames;
  want.callback = &LiveAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device_ == 0) return false;
  output_ = std::make_unique<LiveOutput>(have.freq, have.channels, have.samples);
  if (!output_->Valid()) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    output_.reset();
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void LiveAudio::Stop() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // waits for a callback in progress
    device_ = 0;
  }
  output_.reset();
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
  armed_ = false;
}

void LiveAudio::OnOplWrite(const machine::OplWrite& write) {
  if (armed_) {
    armed_ = false;
    OpenDevice();
  }
  if (device_ == 0) return;
  clock_->Publish(write.time_ns);
  output_->Renderer().Queue(write);
}

void LiveAudio::Callback(void* self, uint8_t* out, int length) {
  auto& audio = *static_cast<LiveAudio*>(self);
  audio.output_->Fill(out, length, audio.clock_->NowNs());
}

namespace {

// Trailing zero samples of a block.
size_t TrailingZeros(const int16_t* samples, size_t count) {
  size_t n = 0;
  while (n < count && samples[count - 1 - n] == 0) ++n;
  return n;
}

}  // namespace

void LiveOutput::Fill(uint8_t* out, int length, int64_t now_ns) {
  const double ratio = opl2::kSampleRateHz / rate_hz_;  // chip samples per frame
  const int frames = length / frame_bytes_;
  // The chip samples given out before the device has them: in the stream (which holds back
  // some 500 of what it was given), or owed as silence.
  const double backlog = bypass_ ? -owed_samples_ : put_samples_ - got_frames_ * ratio;
  renderer_.Steer(now_ns, static_cast<int64_t>(std::max(0.0, backlog) + 0.5));
  if (!bypass_ && silent_samples_ >= kStreamMemorySamples) {
    // The stream has been fed only silence for longer than it remembers: it holds nothing
    // else. It is emptied, its samples owed as silence, and silence goes out without
    // resampling (most of an idle callback's cost) until the chip sounds again.
    owed_samples_ = -backlog;
    SDL_AudioStreamClear(stream_);
    put_samples_ = got_frames_ = 0;
    bypass_ = true;
  }
  if (bypass_) {
    const double exact = frames * ratio + owed_samples_;
    const size_t n = exact > 0 ? std::min(static_cast<size_t>(exact), chip_block_.size()) : 0;
    owed_samples_ = exact - static_cast<double>(n);
    renderer_.Render(chip_block_.data(), n);
    const size_t zeros = TrailingZeros(chip_block_.data(), n);
    if (zeros == n) {
      std::memset(out, 0, static_cast<size_t>(length));
      return;
    }
    // Sound again: this block's samples on through the stream.
    bypass_ = false;
    owed_samples_ = 0;
    SDL_AudioStreamPut(stream_, chip_block_.data(), static_cast<int>(n * sizeof(int16_t)));
    put_samples_ = static_cast<double>(n);
    silent_samples_ = static_cast<int64_t>(zeros);
  }
  for (int have = SDL_AudioStreamAvailable(stream_); have < length;
       have = SDL_AudioStreamAvailable(stream_)) {
    const double missing_frames = static_cast<double>(length - have) / frame_bytes_;
    // A little more than the block needs: the stream holds back the last few samples it
    // was given until it has the ones after them.
    const size_t n = std::min<size_t>(
        static_cast<size_t>(missing_frames * ratio) + kStreamSlackSamples, chip_block_.size());
    renderer_.Render(chip_block_.data(), n);
    const size_t zeros = TrailingZeros(chip_block_.data(), n);
    silent_samples_ = zeros == n ? silent_samples_ + static_cast<int64_t>(n)
                                 : static_cast<int64_t>(zeros);
    if (SDL_AudioStreamPut(stream_, chip_block_.data(), static_cast<int>(n * sizeof(int16_t))) != 0) {
      break;
    }
    put_samples_ += static_cast<double>(n);
  }
  const int got = std::max(0, SDL_AudioStreamGet(stream_, out, length));
  got_frames_ += got / frame_bytes_;
  if (got < length) std::memset(out + got, 0, static_cast<size_t>(length - got));
}

}  // namespace audio
