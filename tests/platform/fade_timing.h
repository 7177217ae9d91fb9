// Fades timed from outside a real-time run, as a user sees them: a probe samples a patch of
// the screen over and over (the window's pixels, the terminal's cells) and the times at
// which its level changes give the length of the intro's title fade and of the outro.
//
// Both fades step once per displayed frame. The title fades in from black over 64 steps, of
// which the first changes nothing (black stays black): from its first visible step to its
// last are 62 frames. The outro's first step shows the menu unchanged; from its second step
// to the white flash after the last one are 62 frames as well.
#pragma once

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_writer.h"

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

// "0.884 s (61.9 frames)", or "not seen".
inline std::string Describe(const std::optional<double>& seconds) {
  if (!seconds) return "not seen";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (%.1f frames)", *seconds, *seconds / kFrameSeconds);
  return text;
}

inline bool WithinTolerance(const std::optional<double>& seconds) {
  return seconds && std::fabs(*seconds / (kFadeFrames * kFrameSeconds) - 1) <= kTolerance;
}

}  // namespace fade_timing
