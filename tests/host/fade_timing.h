// Fades timed from outside a real-time run, as a user sees them: a probe samples a patch of
// the screen over and over (the window's pixels, the terminal's cells) and the times at
// which its level changes give the length of the intro's title fade and of the outro.
//
// A host busy beyond its cores can hold the run back: the program's thread or the server
// that shows its frames waits for a CPU for longer than a frame (and a fade step waits for
// the next retrace: the fade takes longer), or the probe itself is held between two samples
// (and an endpoint is seen late, or the outro's one white frame not at all). The probe
// tells such a measurement from a clean one: with each sample it reads the scheduler's
// count of the time the watched processes have waited for a CPU while they could run.
//
// Both fades step once per displayed frame. The title fades in from black over 64 steps, of
// which the first changes nothing (black stays black): from its first visible step to its
// last are 62 frames. The outro's first step shows the menu unchanged; from its second step
// to the white flash after the last one are 62 frames as well.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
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
// A measurement is clean when, around each fade, no watched process waited longer than this
// for a CPU within any frame's time and no two samples were further apart: the
// program then had the CPU within each frame (a fade step that waits for a retrace loses
// one only when the program is held for about a frame), the one white frame stays in view
// longer than the probe looks away, and each endpoint is seen within this of its time
// (together a fraction of the 5% allowed).
inline constexpr double kCleanHoldS = 0.75 * kFrameSeconds;

// What the probe saw at one moment.
struct Sample {
  double time_s;
  double level;                  // mean of the patch's red, green and blue, 0-255
  bool all_white;                // every colour of the patch at full white
  std::vector<double> waited_s;  // each watched process's time waiting for a CPU so far
};

// A probe that samples the screen over and over (and watches processes) can tell a clean
// measurement from one the host held back by both the gaps between its samples and the
// processes' waits. One that samples only when output comes (the terminal's) has gaps of a
// frame and more by its nature: it tells one by the waits alone, of the processes between
// the program and itself and of its own thread.

// Asks the scheduler to favour the thread `tid` (a process's main thread is its id)
// over the host's other work, where the test may (as root): a run it measures
// is then held back less often on a busy host. Elsewhere nothing changes.
inline void Favour(pid_t tid) { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -10); }

// How long the main thread of process `pid` has waited for a CPU while it could run, in
// seconds (the second figure of /proc/PID/schedstat); 0 where it cannot be read.
inline double WaitedForCpuS(pid_t pid) {
  std::ifstream stats("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t running_ns = 0, waiting_ns = 0;
  if (!(stats >> running_ns >> waiting_ns)) return 0;
  return double(waiting_ns) / 1e9;
}

// A patch of the screen sampled on a thread of its own, from when the probe is made until
// Stop(). A probe hands Start the loop that samples; the loop runs until Stopping() and
// records what it sees with Add. Each probe calls Stop() in its own destructor, so that
// the loop has ended before the probe's members go.
class Probe {
 public:
  // `watched`: the processes whose waits for a CPU the samples record (the program, the
  // server that shows it).
  // `by_output`: samples are taken as output comes, not over and over.
  explicit Probe(std::vector<pid_t> watched = {}, bool by_output = false)
      : start_(std::chrono::steady_clock::now()),
        watched_(std::move(watched)),
        by_output_(by_output) {}
  ~Probe() { Stop(); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  double NowS() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  bool Watching() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !watched_.empty();
  }
  bool ByOutput() const { return by_output_; }
  // Watches `pid` (a process, or a thread by its id) too, from the next sample on.
  void Watch(pid_t pid) {
    const std::lock_guard<std::mutex> lock(mutex_);
    watched_.push_back(pid);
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
    std::vector<pid_t> watched;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      watched = watched_;
    }
    std::vector<double> waited_s;
    for (const pid_t pid : watched) waited_s.push_back(WaitedForCpuS(pid));
    const std::lock_guard<std::mutex> lock(mutex_);
    samples_.push_back({time_s, level, all_white, std::move(waited_s)});
  }

 private:
  const std::chrono::steady_clock::time_point start_;
  std::vector<pid_t> watched_;  // under mutex_
  const bool by_output_;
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
  // With a probe that watches: the longest hold around each fade (from the sample before it
  // to its end, or to the last sample when its end was not seen), as LongestHold finds it.
  std::optional<double> title_hold_s, outro_hold_s;
};

// The longest hold between samples[first] and samples[last], as in FadeTimes: the longest
// time between two samples (unless `by_output`), or the most one watched process waited
// for a CPU within a frame's time (a stall shows across as many samples as are taken
// meanwhile). A process watched from a later sample on counts from there.
inline double LongestHold(const std::vector<Sample>& samples, size_t first, size_t last,
                          bool by_output = false) {
  double hold_s = 0;
  size_t from = first;  // the sample before the frame's time that ends at sample i
  for (size_t i = first + 1; i <= last && i < samples.size(); ++i) {
    while (from + 1 < i && samples[from + 1].time_s <= samples[i].time_s - kFrameSeconds) ++from;
    if (!by_output) hold_s = std::max(hold_s, samples[i].time_s - samples[i - 1].time_s);
    for (size_t k = 0; k < std::min(samples[i].waited_s.size(), samples[from].waited_s.size());
         ++k) {
      hold_s = std::max(hold_s, samples[i].waited_s[k] - samples[from].waited_s[k]);
    }
  }
  return hold_s;
}

// Whether the host held the run back for no more than kCleanHoldS around either fade, and,
// when the outro's one white frame was not seen, for no more than half a frame around it
// (longer, and the probe may have looked away for all of the frame that was left of it).
inline bool Clean(const FadeTimes& times) {
  if (!times.title_hold_s || !times.outro_hold_s) return false;
  const double outro_limit_s = times.outro_s ? kCleanHoldS : kFrameSeconds / 2;
  return *times.title_hold_s <= kCleanHoldS && *times.outro_hold_s <= outro_limit_s;
}

// `samples` in time order; the title's fade starts after `answer_s` (the prompt answered),
// the outro after `escape_s` (Esc in the still menu).
inline FadeTimes Measure(const std::vector<Sample>& samples, bool watched, double answer_s,
                         double escape_s, bool by_output = false) {
  FadeTimes times;
  // Title: from the first sample brighter than black to the first at the level the title
  // settles at, the last level before the white flash that follows.
  size_t first = 0;
  while (first < samples.size() && (samples[first].time_s < answer_s || samples[first].level < 1))
    ++first;
  size_t flash = first;
  while (flash < samples.size() && !samples[flash].all_white) ++flash;
  const size_t before_title = first == 0 ? 0 : first - 1;
  if (first >= samples.size() || flash >= samples.size() || flash == first) {
    times.problem = "no title fade followed by a white flash after the answer";
    if (watched) times.title_hold_s = LongestHold(samples, before_title, flash, by_output);
  } else {
    const double settled = samples[flash - 1].level;
    size_t last = first;
    while (samples[last].level < settled - 0.5) ++last;
    times.title_s = samples[last].time_s - samples[first].time_s;
    if (watched) times.title_hold_s = LongestHold(samples, before_title, last, by_output);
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
  if (watched) times.outro_hold_s = LongestHold(samples, change - 1, white, by_output);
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
  return Measure(probe.Samples(), probe.Watching(), answer_s, escape_s, probe.ByOutput());
}

// "0.884 s (61.9 frames)", or "not seen".
inline std::string Describe(const std::optional<double>& seconds) {
  if (!seconds) return "not seen";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (%.1f frames)", *seconds, *seconds / kFrameSeconds);
  return text;
}

// "window, music: title fade 0.884 s (61.9 frames), outro not seen; held back at most
// 2.1 ms, 31.0 ms".
inline std::string Report(const std::string& front_end, bool music, const FadeTimes& times) {
  char holds[96] = "";
  if (times.title_hold_s && times.outro_hold_s) {
    std::snprintf(holds, sizeof holds, "; held back at most %.1f ms, %.1f ms",
                  *times.title_hold_s * 1e3, *times.outro_hold_s * 1e3);
  }
  return front_end + (music ? ", music" : ", no music") + ": title fade " +
         Describe(times.title_s) + ", outro " + Describe(times.outro_s) + holds;
}

inline bool WithinTolerance(const std::optional<double>& seconds) {
  return seconds && std::fabs(*seconds / (kFadeFrames * kFrameSeconds) - 1) <= kTolerance;
}

// Empty when both fades took their frames within the tolerance, else which did not.
inline std::string FramesNotTaken(const FadeTimes& times) {
  std::string wrong;
  if (!WithinTolerance(times.title_s)) wrong = "title fade " + Describe(times.title_s);
  if (!WithinTolerance(times.outro_s)) {
    wrong += (wrong.empty() ? "outro " : "; outro ") + Describe(times.outro_s);
  }
  return wrong;
}

// Why a test judged no run of the kinds in `unjudged` (" music no-music").
inline std::string HeldBackAll(int runs, const std::string& unjudged) {
  return "the host held back all " + std::to_string(runs) + " runs of" + unjudged +
         " for longer than " + std::to_string(kCleanHoldS * 1e3) + " ms";
}

}  // namespace fade_timing
