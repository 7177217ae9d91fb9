#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/audio/audio.h"
#include "pc/opl2/wav_writer.h"

namespace audio {

namespace {

// What we ask of the device; SDL may give another rate and channel count.
constexpr int kDeviceRateHz = 48000;
constexpr int kDeviceBlockFrames = 512;  // 10.7 ms at 48 kHz
// SDL 2's audio stream keeps the last ceil(512 * in / out) input samples (512 when the rate
// goes up) of every put for the next, stages smaller puts, and converts each put on its own:
// its output is rounded down to whole frames and starts afresh at the put's first sample.
// Puts of a fixed size whose output is just above a whole number of frames lose almost
// nothing (at 48 kHz, 550 samples make 531.016 frames: 0.003% short, a phase slip of a
// sixtieth of a frame) where puts of any size would lose up to a frame each, 0.1% in all.
// The size is found as SDL reckons, in single-precision floats.
int HeldBackSamples(int rate_hz) {
  const double in_per_out = opl2::kWavSampleRateHz / static_cast<double>(rate_hz);
  return static_cast<int>(std::ceil(512 * std::max(1.0, in_per_out)));
}

int ChunkFor(int rate_hz) {
  const float ratio = static_cast<float>(rate_hz) / static_cast<float>(opl2::kWavSampleRateHz);
  const int least = HeldBackSamples(rate_hz) + 1;  // smaller puts would be staged
  int best = least;
  float best_fraction = 1;
  for (int k = least; k < least + 512; ++k) {
    const float frames = static_cast<float>(k) * ratio;
    const float fraction = frames - std::floor(frames);
    if (fraction < 0.0005f) continue;  // too close to rounding down in floats
    if (fraction < 0.05f) return k;    // the smallest that is good enough
    if (fraction < best_fraction) {
      best_fraction = fraction;
      best = k;
    }
  }
  return best;
}

// ALSA's library writes every failed step of a probe to standard error (eight lines when
// there is no card), which would land on a terminal's picture; its messages are dropped.
// SDL loads the same library, so the handler set here is the one it reports through.
void DropAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                     const char* /*format*/, ...) {}

void QuietAlsa() {
  static const bool quiet = [] {
    void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);  // kept loaded
    if (!library) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(::dlsym(library, "snd_lib_error_set_handler"));
    return set && set(DropAlsaMessage) == 0;
  }();
  (void)quiet;
}

}  // namespace

LiveOutput::LiveOutput(int rate_hz, int channels, int block_frames)
    : rate_hz_(rate_hz),
      frame_bytes_(2 * channels),
      chunk_samples_(ChunkFor(rate_hz)),
      renderer_([&] {
        const int64_t block_ns = int64_t{block_frames} * 1'000'000'000 / rate_hz;
        const int64_t ahead_ns = opl2::SampleStartNs(HeldBackSamples(rate_hz) + chunk_samples_);
        return std::max(kLiveLatencyNs - block_ns, block_ns + ahead_ns + kLagMarginNs);
      }()) {
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 1, static_cast<int>(opl2::kWavSampleRateHz),
                               AUDIO_S16SYS, static_cast<Uint8>(channels), rate_hz);
  // Room for a device block of chip samples, in whole chunks, and one chunk more.
  const size_t block_samples = static_cast<size_t>(block_frames) * 2;
  chip_block_.resize((block_samples / chunk_samples_ + 2) * chunk_samples_);
  // After this many zero samples all that the stream holds, given out or held back, is zero.
  memory_samples_ = HeldBackSamples(rate_hz) + static_cast<int64_t>(chip_block_.size());
}

LiveOutput::~LiveOutput() {
  if (stream_) SDL_FreeAudioStream(stream_);
}

LiveAudio::~LiveAudio() { Stop(); }

bool LiveAudio::Start(const machine::MachineClock* clock) {
  Stop();
  clock_ = clock;
  armed_ = true;
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    no_driver_ = std::string("no audio driver: ") + SDL_GetError();
    return false;
  }
  subsystem_ = true;
  return true;
}

bool LiveAudio::OpenDevice(std::string* error) {
  if (!subsystem_) {
    *error = no_driver_;
    return false;
  }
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
  if (device_ == 0) {
    *error = SDL_GetError();
    return false;
  }
  output_ = std::make_unique<LiveOutput>(have.freq, have.channels, have.samples);
  if (!output_->Valid()) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    output_.reset();
    *error = std::string("cannot convert to the device's format: ") + SDL_GetError();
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
    std::string error;
    if (!OpenDevice(&error) && notice_)
      notice_("no sound device (" + error + "): playing silently");
  }
  if (device_ == 0) return;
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

void LiveOutput::Feed(size_t count) {
  for (size_t at = 0; at < count; at += chunk_samples_) {
    const int16_t* chunk = chip_block_.data() + at;
    const size_t zeros = TrailingZeros(chunk, chunk_samples_);
    silent_samples_ = zeros == static_cast<size_t>(chunk_samples_)
                          ? silent_samples_ + chunk_samples_
                          : static_cast<int64_t>(zeros);
    SDL_AudioStreamPut(stream_, chunk, chunk_samples_ * static_cast<int>(sizeof(int16_t)));
    put_samples_ += chunk_samples_;
  }
}

void LiveOutput::Fill(uint8_t* out, int length, int64_t now_ns) {
  const double ratio = opl2::kSampleRateHz / rate_hz_;  // chip samples per frame
  const int frames = length / frame_bytes_;
  // The chip samples given out before the device has them: in the stream (which holds back
  // some 500 of what it was given), or owed as silence.
  const double backlog = bypass_ ? -owed_samples_ : put_samples_ - got_frames_ * ratio;
  renderer_.Steer(now_ns, std::lround(std::max(0.0, backlog)));
  if (!bypass_ && silent_samples_ >= memory_samples_) {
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
    if (TrailingZeros(chip_block_.data(), n) == n) {
      std::memset(out, 0, static_cast<size_t>(length));
      return;
    }
    // Sound again: this block's samples, made up to whole chunks, on through the stream.
    bypass_ = false;
    owed_samples_ = 0;
    const size_t whole = (n + chunk_samples_ - 1) / chunk_samples_ * chunk_samples_;
    renderer_.Render(chip_block_.data() + n, whole - n);
    silent_samples_ = 0;
    Feed(whole);
  }
  while (SDL_AudioStreamAvailable(stream_) < length) {
    renderer_.Render(chip_block_.data(), static_cast<size_t>(chunk_samples_));
    Feed(static_cast<size_t>(chunk_samples_));
  }
  const int got = std::max(0, SDL_AudioStreamGet(stream_, out, length));
  const int got_frames = got / frame_bytes_;  // SDL gives whole frames
  got_frames_ += got_frames;
  if (got < length) std::memset(out + got, 0, static_cast<size_t>(length - got));
}

}  // namespace audio
