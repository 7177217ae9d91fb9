// Fades timed from outside a real-time run, as a user sees them: a probe samples a patch of
// the screen over and over (the window's pixels, the terminal's cells) and the times at
// which its level changes give the length of the intro's title fade and of the outro.
//
// Both fades step once per displayed frame. The title fades in from black over 64 steps, of
// which the first changes nothing (black stays black): from its first visible step to its
// last are 62 frames. The outro's first step shows the menu unchanged; from its second step
// to the white flash after the last one are 62 frames as well.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/archive_writer/archive_writer.h"
#include "support/wait_until.h"

namespace fade_timing {

inline constexpr double kFrameSeconds = 800.0 * 449 / 25175000;  // 70.086 Hz
inline constexpr int kFadeFrames = 62;
// How far a measured fade may be from kFadeFrames frames.
inline constexpr double kTolerance = 0.05;

// What the probe saw at one moment.
struct Sample {
  double time_s;
  double level;    // mean of the patch's red, green and blue, 0-255
  bool all_white;  // every colour of the patch at full white
};

// A patch of the screen sampled on a thread of its own, from when the probe is made until
// Stop(). A probe hands Start the loop that samples; the loop runs until Stopping() and
// records what it sees with Add. Each probe calls Stop() in its own destructor, so that
// the loop has ended before the probe's members go.
class Probe {
 public:
  Probe() : start_(std::chrono::steady_clock::now()) {}
  ~Probe() { Stop(); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  double NowS() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  std::vector<Sample> Samples() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 protected:
  void Start(std::function<void()> loop) { thread_ = std::thread(std::move(loop)); }
  bool Stopping() const { return stop_; }
  // The patch seen at time_s, each of its colours as 0xRRGGBB.
  void Add(double time_s, const std::vector<uint32_t>& colours) {
    double sum = 0;
    bool all_white = !colours.empty();
    for (const uint32_t rgb : colours) {
      sum += double(rgb >> 16 & 0xFF) + double(rgb >> 8 & 0xFF) + double(rgb & 0xFF);
      all_white = all_white && (rgb & 0xFFFFFF) == 0xFFFFFF;
    }
    const double level = colours.empty() ? 0 : sum / (3 * double(colours.size()));
    const std::lock_guard<std::mutex> lock(mutex_);
    samples_.push_back({time_s, level, all_white});
  }

 private:
  const std::chrono::steady_clock::time_point start_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Sample> samples_;
  std::thread thread_;
};

// The entries of a pack whose title and panel fill the screen in light cyan (not white, so
// that the white flashes stand out), with the menu at its place.
inline std::vector<archive_writer::SourceEntry> FadePackEntries(const std::string& song) {
  const std::string screen = "\x1b[1;36m" + std::string(80 * 25, '\xdb');  // rows wrap
  std::vector<archive_writer::SourceEntry> entries = {
      {"VELTRIX.ANS", screen},
      {"KVO!PANEL.ANS", screen},
      {"MAIN.AL", "First\"NONE.ANS\r\nSecond\"NONE.ANS"},
  };
  if (!song.empty()) entries.push_back({"ZOVUZO.AMD", song});
  return entries;
}

// Whether the screen has lit up since since_s: the title's fade has begun.
inline bool FadeStarted(const std::vector<Sample>& samples, double since_s) {
  for (const Sample& sample : samples) {
    if (sample.time_s >= since_s && sample.level >= 1) return true;
  }
  return false;
}

// Whether the intro is over at now_s: after the white flash the menu page (the same level
// as the title here) has emerged, and a fifth of a second has passed since (the keyboard is
// the program's right after the last step).
inline bool IntroOver(const std::vector<Sample>& samples, double now_s) {
  size_t flash = 0;
  while (flash < samples.size() && !samples[flash].all_white) ++flash;
  if (flash == 0 || flash >= samples.size()) return false;
  const double title = samples[flash - 1].level;
  for (size_t i = flash; i < samples.size(); ++i) {
    if (!samples[i].all_white && std::fabs(samples[i].level - title) < 0.5) {
      return now_s - samples[i].time_s > 0.2;
    }
  }
  return false;
}

struct FadeTimes {
  std::optional<double> title_s;  // first visible step of the title fade to its last
  std::optional<double> outro_s;  // first visible step of the outro to the white flash
  std::string problem;            // what was not found, when one is missing
};

// `samples` in time order; the title's fade starts after `answer_s` (the prompt answered),
// the outro after `escape_s` (Esc in the still menu).
inline FadeTimes Measure(const std::vector<Sample>& samples, double answer_s, double escape_s) {
  FadeTimes times;
  // Title: from the first sample brighter than black to the first at the level the title
  // settles at, the last level before the white flash that follows.
  size_t first = 0;
  while (first < samples.size() && (samples[first].time_s < answer_s || samples[first].level < 1))
    ++first;
  size_t flash = first;
  while (flash < samples.size() && !samples[flash].all_white) ++flash;
  if (first >= samples.size() || flash >= samples.size() || flash == first) {
    times.problem = "no title fade followed by a white flash after the answer";
  } else {
    const double settled = samples[flash - 1].level;
    size_t last = first;
    while (samples[last].level < settled - 0.5) ++last;
    times.title_s = samples[last].time_s - samples[first].time_s;
  }
  // Outro: from the first change after Esc to the first white sample.
  size_t still = 0;
  while (still + 1 < samples.size() && samples[still + 1].time_s < escape_s) ++still;
  size_t change = still + 1;
  while (change < samples.size() && std::fabs(samples[change].level - samples[still].level) < 0.5) {
    ++change;
  }
  size_t white = change;
  while (white < samples.size() && !samples[white].all_white) ++white;
  if (still >= samples.size() || white >= samples.size()) {
    if (times.problem.empty()) times.problem = "no outro ending in a white flash after Esc";
  } else {
    times.outro_s = samples[white].time_s - samples[change].time_s;
  }
  return times;
}

// One run timed as a user sees it: `answer` answers the prompt until the title's fade
// begins (a key that comes before the program has asked is thrown away, so it is sent
// again, up to five times); once the intro is over, `escape` presses Esc in the still menu
// and waits for the program to end. Nothing when the intro did not end within 20 s.
inline std::optional<FadeTimes> TimeTheFades(Probe& probe, const std::function<void()>& answer,
                                             const std::function<void()>& escape) {
  using std::chrono::milliseconds;
  double answer_s = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    answer_s = probe.NowS();
    answer();
    if (testing_support::WaitUntil([&] { return FadeStarted(probe.Samples(), answer_s); },
                                   milliseconds(1500))) {
      break;
    }
  }
  if (!testing_support::WaitUntil([&] { return IntroOver(probe.Samples(), probe.NowS()); },
                                  milliseconds(20000))) {
    return std::nullopt;
  }
  const double escape_s = probe.NowS();
  escape();
  probe.Stop();
  return Measure(probe.Samples(), answer_s, escape_s);
}

// "0.884 s (61.9 frames)", or "not seen".
inline std::string Describe(const std::optional<double>& seconds) {
  if (!seconds) return "not seen";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (%.1f frames)", *seconds, *seconds / kFrameSeconds);
  return text;
}

// "window, music: title fade 0.884 s (61.9 frames), outro not seen".
inline std::string Report(const std::string& front_end, bool music, const FadeTimes& times) {
  return front_end + (music ? ", music" : ", no music") + ": title fade " +
         Describe(times.title_s) + ", outro " + Describe(times.outro_s);
}

inline bool WithinTolerance(const std::optional<double>& seconds) {
  return seconds && std::fabs(*seconds / (kFadeFrames * kFrameSeconds) - 1) <= kTolerance;
}

}  // namespace fade_timing
