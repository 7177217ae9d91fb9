// Sound on the host: the live output of the real-time front-ends (window, terminal) through
// SDL2 audio (--wav recording is machine::WavRecorder).
//
// Live output. The program's thread hands every stamped OPL2 write to LiveAudio, which only
// queues it (a short locked section). The synthesizer runs on SDL's audio thread: each time
// the device asks for a block, the callback renders the chip (through the card's output stage,
// opl2::OutputStage) from the queued writes up to the machine time of that block, trailing the
// machine clock by a fixed lag, and an SDL audio stream resamples from the chip's rate to the
// device's. The audio thread reads the machine clock itself (machine::MachineClock), so the sound
// goes on without gaps while the program's thread is busy or asleep: the chip simply keeps
// playing with the registers it has, which is what a real card does while the CPU is busy.
// A write that arrives after its sample was played (the program's thread was stalled longer
// than the lag) takes effect at the next sample.
//
// The device's clock and the host's clock drift apart (by a few parts per million on real
// hardware, by more than a percent with SDL's dummy driver); the renderer keeps the output at its
// place in time by leaving out or repeating single samples, spread over a block, which is
// inaudible. Only a jump of more than 25 ms (at the start, or after the audio thread was
// held up) is put right at once.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/run/runtime.h"
#include "pc/machine/machine.h"
#include "pc/opl2/card_renderer.h"
#include "pc/opl2/stamped_renderer.h"

namespace audio {

// ---- The audio thread's renderer (no SDL) -------------------------------------------------------

// How far the live sound trails the machine clock: from a register write to the moment its
// sound starts playing (a block asked for at machine time T starts with the chip's sample of
// T less the render lag, and plays from about one block after T). The system's mixer may
// add its own.
inline constexpr int64_t kLiveLatencyNs = 45'000'000;
// The least render lag: when a block is asked for, the chip is rendered a block, one chunk
// for the stream and what the stream holds back beyond the block's first sample; all the
// writes for that must have been queued by then, with this margin for the program's thread
// waking a little late.
inline constexpr int64_t kLagMarginNs = 3'000'000;
// Output further than this from its place in time is put back at once (the start, or an
// audio thread that was held up); beyond the band, drift is corrected sample by sample.
inline constexpr int64_t kResyncSamples = 1243;    // 25 ms at the chip's rate
inline constexpr int64_t kDriftBandSamples = 100;  // 2 ms
// At most this many single samples repeated or left out per block (3% of a block of 512
// frames): enough for SDL's dummy and disk drivers, whose whole-millisecond pacing is a
// percent or two off; a real device needs one now and then.
inline constexpr int64_t kMaxCorrectionsPerBlock = 16;

class LiveRenderer {
 public:
  // lag_ns: the machine time of the first sample of a block trails the machine time at which
  // the device asks for the block by this much.
  explicit LiveRenderer(int64_t lag_ns);

  // Program's thread: a write to apply at its stamp.
  void Queue(const machine::OplWrite& write);

  // Audio thread, once per device block, before Render: `now_ns` is the machine time now,
  // `queued_samples` the chip samples rendered earlier and not yet handed to the device.
  void Steer(int64_t now_ns, int64_t queued_samples);
  // Audio thread: the next `count` samples of output.
  void Render(int16_t* out, size_t count);

  int64_t LagNs() const { return lag_ns_; }
  // The chip's own clock: samples generated so far, output or dropped.
  int64_t ChipSamples() const { return card_.SamplesRendered(); }
  // Corrections so far: chip samples skipped without output, output samples repeated.
  int64_t SkippedSamples() const { return skipped_; }
  int64_t RepeatedSamples() const { return repeated_; }
  // Writes that arrived after their sample had been rendered.
  int64_t LateWrites() const { return late_writes_; }

 private:
  // Where the card's output goes: the block being filled, or nowhere (samples left out:
  // the card's stage runs on through them all the same).
  class Cursor : public opl2::SampleSink {
   public:
    void OnSamples(const int16_t* samples, size_t count) override;
    int16_t* out = nullptr;  // nullptr: discard
  };

  // Generates `count` chip samples into out (nullptr: discarded), applying the queued writes
  // that fall into them.
  void Generate(int16_t* out, int64_t count);

  const int64_t lag_ns_;
  std::mutex mutex_;
  std::vector<machine::OplWrite> incoming_;  // guarded by mutex_
  std::vector<machine::OplWrite> taken_;     // audio thread: swapped with incoming_
  std::deque<machine::OplWrite> pending_;    // audio thread: in stamp order
  Cursor cursor_;
  opl2::CardRenderer card_{cursor_};
  int64_t skip_ = 0;    // chip samples to generate without output before the next sample
  int64_t repeat_ = 0;  // output samples to repeat before the chip goes on
  int64_t spread_ = 0;  // single repeats (> 0) or leave-outs (< 0) spread over the next Render
  int16_t last_ = 0;    // the last sample output
  double drift_ = 0;    // smoothed distance from the place in time, in samples
  int64_t skipped_ = 0, repeated_ = 0, late_writes_ = 0;
};

// ---- Live output through SDL2
// ---------------------------------------------------------------------

// What the device's callback does, apart from the device: the renderer's chip samples
// resampled by an SDL audio stream to the device's rate and channels (16-bit samples).
class LiveOutput {
 public:
  // For a device of rate_hz and `channels` that asks for blocks of block_frames frames. The
  // render lag is kLiveLatencyNs less one block, and at least what the chip is rendered
  // ahead plus kLagMarginNs (with blocks of 512 frames at 48 kHz: 35.4 ms, 46.1 ms in all;
  // a device that insists on larger blocks makes it longer).
  LiveOutput(int rate_hz, int channels, int block_frames);
  ~LiveOutput();
  LiveOutput(const LiveOutput&) = delete;
  LiveOutput& operator=(const LiveOutput&) = delete;

  // False when SDL could not make the stream.
  bool Valid() const { return stream_ != nullptr; }
  LiveRenderer& Renderer() { return renderer_; }
  const LiveRenderer& Renderer() const { return renderer_; }
  int RateHz() const { return rate_hz_; }

  // One device block of `length` bytes, asked for at machine time now_ns.
  void Fill(uint8_t* out, int length, int64_t now_ns);

  // Chip samples handed to the stream at a time (see live_audio.cpp).
  int ChunkSamples() const { return chunk_samples_; }

 private:
  // Renders chunks into the stream until `count` samples have gone in.
  void Feed(size_t count);

  const int rate_hz_;
  const int frame_bytes_;
  const int chunk_samples_;
  LiveRenderer renderer_;
  SDL_AudioStream* stream_ = nullptr;
  std::vector<int16_t> chip_block_;
  double put_samples_ = 0;      // chip samples given to the stream since it was last emptied
  double got_frames_ = 0;       // frames taken from it since then
  int64_t silent_samples_ = 0;  // zero samples last given to the stream
  int64_t memory_samples_ = 0;  // zero samples after which the stream holds only zeros
  bool bypass_ = false;         // silence goes out without the stream
  double owed_samples_ = 0;     // in bypass: chip samples still due (< 0: silence owed)
};

class LiveAudio : public run::LiveSound {
 public:
  LiveAudio() = default;
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;
  ~LiveAudio() override;

  // Initialises SDL's audio subsystem (false when there is no audio driver: silence). The
  // device, SDL's default output, is opened at the first write, so a run that never plays
  // (music declined, no song found) keeps no device busy and costs nothing; from then on it
  // plays. A device that cannot be opened means silence: the writes are ignored.
  // `clock` (the machine's) must outlive Stop. The audio libraries' own reports of a failed
  // probe are kept off standard error.
  bool Start(const machine::MachineClock* clock);
  // Called once, at that first write, when no device opens (or there is no driver), with
  // the reason in one line.
  void SetNoDeviceNotice(std::function<void(const std::string&)> notice) {
    notice_ = std::move(notice);
  }
  // A run's sound: Start, with `notice` as the no-device notice.
  void Play(const machine::MachineClock& clock, Notice notice) override {
    SetNoDeviceNotice(std::move(notice));
    Start(&clock);
  }
  // Stops the sound at once and closes the device.
  void Stop() override;

  void OnOplWrite(const machine::OplWrite& write) override;

  // Whether a device is open and playing.
  bool Playing() const { return device_ != 0; }
  // The output, while playing.
  const LiveOutput* Output() const { return output_.get(); }

 private:
  bool OpenDevice(std::string* error);
  static void Callback(void* self, uint8_t* out, int length);

  const machine::MachineClock* clock_ = nullptr;
  std::unique_ptr<LiveOutput> output_;
  uint32_t device_ = 0;  // SDL_AudioDeviceID
  bool subsystem_ = false;
  bool armed_ = false;  // the device opens at the next write
  std::function<void(const std::string&)> notice_;
  std::string no_driver_;  // why the subsystem did not start
};

}  // namespace audio
