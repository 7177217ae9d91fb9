/*
 * Turns a text log of register writes and sample counts into commands, plays such commands through
 * a Chip into a SampleSink, and builds the same text from timed writes. RegisterLogReader yields
 * one command at a time and picks up the header's power-on and noise notes on the way. Both render
 * functions feed PlayLog through a callback, one from a parsed log and one straight from text, and
 * LogPlayer runs the chip forward between writes. The header values must be known before playing
 * starts, because LogPlayer takes them when it is built.
 */
#include "pc/opl2/register_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "host/host_files/host_files.h"
#include "pc/opl2/stamped_renderer.h"

namespace opl2 {
namespace {

// The words are views into the line, so they last only as long as its text. Counting '\r' as a
// blank lets lines ending in CR LF parse like the others.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ParseHexByte(std::string_view word, uint8_t* value) {
  // Two digits at most keep the value within 0xFF, so the cast below loses nothing.
  if (word.empty() || word.size() > 2) return false;
  unsigned parsed = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), parsed, 16);
  // Requiring the whole word to be consumed rejects input such as "4G", where from_chars stops
  // after the 4 without an error.
  if (ec != std::errc() || end != word.data() + word.size()) return false;
  *value = static_cast<uint8_t>(parsed);
  return true;
}

bool ParseCount(std::string_view word, int64_t* count) {
  // Fifteen digits fit in an int64_t and the loop below admits digits only, so from_chars cannot
  // fail and its result goes unchecked.
  if (word.empty() || word.size() > 15) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  int64_t parsed = 0;
  std::from_chars(word.data(), word.data() + word.size(), parsed);
  if (parsed > kMaxLogSamples) return false;
  *count = parsed;
  return true;
}

std::string Quoted(std::string_view word) { return "\"" + host_files::ShownWord(word) + "\""; }

}  // namespace

int64_t RegisterLog::TotalSamples() const {
  int64_t total = 0;
  for (const LogCommand& command : commands) total += command.samples;
  return total;
}

// Blank and comment lines are consumed inside the loop, so a call returns only at a command, a bad
// line or the end of the text.
RegisterLogReader::Step RegisterLogReader::Next(LogCommand* command, std::string* error) {
  while (pos_ < text_.size()) {
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    // For a last line without a newline this lands one past the end of the text, which the loop
    // condition takes as finished.
    pos_ = end + 1;
    ++line_number_;
    std::string_view comment;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      comment = line.substr(hash + 1);
      line = line.substr(0, hash);
    }
    const std::vector<std::string_view> words = SplitWords(line);
    const auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(line_number_) + ": " + what;
      return Step::kBadLine;
    };
    // Header notes are looked for only on lines without a command: a "# noise" after an "s 5" on
    // the same line is a plain comment.
    if (words.empty()) {
      const std::vector<std::string_view> note = SplitWords(comment);
      if (in_header_ && !note.empty() && note[0] == "power-on") {
        if (note.size() != 2 || !ParseCount(note[1], &power_on_samples_)) {
          return fail("\"# power-on\" takes one sample count (# power-on N)");
        }
      }
      if (in_header_ && !note.empty() && note[0] == "noise") {
        unsigned bits = 0;
        const std::string_view hex = note.size() == 2 ? note[1] : std::string_view();
        const auto [last, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        // Six hex digits can hold 24 bits, so the range is tested as well: 7FFFFF passes, 800000
        // does not.
        if (hex.empty() || hex.size() > 6 || ec != std::errc() || last != hex.data() + hex.size() ||
            bits == 0 || bits >= (1u << 23)) {
          return fail("\"# noise\" takes 23 bits in hex, not all zero (# noise 5D0CC4)");
        }
        noise_bits_ = bits;
      }
      continue;
    }
    *command = LogCommand{};
    if (words[0] == "w") {
      if (words.size() != 3) return fail("\"w\" takes a register and a value in hex (w RR VV)");
      command->kind = LogCommand::Kind::kWrite;
      if (!ParseHexByte(words[1], &command->reg)) {
        return fail("bad register " + Quoted(words[1]) + " (one or two hex digits)");
      }
      if (!ParseHexByte(words[2], &command->value)) {
        return fail("bad value " + Quoted(words[2]) + " (one or two hex digits)");
      }
    } else if (words[0] == "s") {
      if (words.size() != 2) return fail("\"s\" takes one sample count (s N)");
      command->kind = LogCommand::Kind::kSamples;
      if (!ParseCount(words[1], &command->samples)) {
        return fail("bad sample count " + Quoted(words[1]) + " (decimal, at most " +
                    std::to_string(kMaxLogSamples) + ")");
      }
    } else {
      return fail("unknown command " + Quoted(words[0]) + " (w, s or #)");
    }
    // The first valid command closes the header; later "# power-on" and "# noise" lines are
    // skipped as ordinary comments, even malformed ones.
    in_header_ = false;
    return Step::kCommand;
  }
  return Step::kEnd;
}

// On a bad line the result is false, and the log keeps the commands read before it.
bool ParseRegisterLog(std::string_view text, RegisterLog* log, std::string* error) {
  log->commands.clear();
  RegisterLogReader reader(text);
  LogCommand command{};
  RegisterLogReader::Step step;
  while ((step = reader.Next(&command, error)) == RegisterLogReader::Step::kCommand) {
    log->commands.push_back(command);
  }
  log->power_on_samples = reader.PowerOnSamples();
  log->noise_bits = reader.NoiseBits();
  return step == RegisterLogReader::Step::kEnd;
}

namespace {

// A chip reset for a log, run on to the samples that writes wait for; what comes after the
// power-on samples goes to the sink.
class LogPlayer {
 public:
  // Noise bits of 0 mean the log gave none, so noise_set_ starts true and the chip keeps its own
  // noise from the reset.
  LogPlayer(Chip& chip, SampleSink& sink, int64_t power_on_samples, uint32_t noise_bits)
      : chip_(chip),
        sink_(sink),
        power_on_samples_(power_on_samples),
        noise_bits_(noise_bits),
        noise_set_(noise_bits == 0) {
    chip_.Reset();
  }

  void AdvanceTo(int64_t sample) {
    // The noise as the log's header gives it when its first sample starts.
    if (!noise_set_ && sample >= power_on_samples_) {
      // Stops exactly at the end of the power-on samples, because the bits describe the noise from
      // that sample on. With 100 power-on samples, AdvanceTo(250) renders 100, sets the noise,
      // then renders 150.
      RenderTo(power_on_samples_);
      chip_.SetNoiseBits(noise_bits_);
      noise_set_ = true;
    }
    RenderTo(sample);
  }

 private:
  // A target the chip has already reached renders nothing, so several writes can wait for the same
  // sample.
  void RenderTo(int64_t sample) {
    while (chip_.SampleCount() < sample) {
      const size_t n = static_cast<size_t>(
          std::min<int64_t>(sample - chip_.SampleCount(), static_cast<int64_t>(buffer_.size())));
      const int64_t first = chip_.SampleCount();
      chip_.Generate(buffer_.data(), n);
      // The power-on samples are not part of the log's output.
      const int64_t skip =
          std::clamp<int64_t>(power_on_samples_ - first, 0, static_cast<int64_t>(n));
      // With 5000 power-on samples and no noise bits, a first full buffer of 4096 is dropped
      // whole; the next starts at 4096, so its first 904 samples are skipped.
      if (static_cast<size_t>(skip) < n) {
        sink_.OnSamples(buffer_.data() + skip, n - static_cast<size_t>(skip));
      }
    }
  }

  Chip& chip_;
  SampleSink& sink_;
  const int64_t power_on_samples_;
  const uint32_t noise_bits_;
  bool noise_set_;
  std::array<int16_t, 4096> buffer_;
};

// Plays the commands that `next` gives (true while it gives one) into the chip.
template <typename NextCommand>
void PlayLog(int64_t power_on_samples, uint32_t noise_bits, NextCommand next, Chip& chip,
             SampleSink& sink, const LogRenderOptions& options) {
  LogPlayer player(chip, sink, power_on_samples, noise_bits);
  int64_t boundary = power_on_samples;  // the sample the next `s` line starts with
  LogCommand command{};
  const int64_t spacing = options.write_spacing_clocks;
  if (spacing == 0) {
    // Each write takes effect as the sample its group ends at starts, in the log's order.
    while (next(&command)) {
      if (command.kind == LogCommand::Kind::kWrite) {
        player.AdvanceTo(boundary);
        chip.Write(command.reg, command.value);
      } else {
        boundary += command.samples;
      }
    }
    player.AdvanceTo(boundary);
    return;
  }
  // Each write's arrival in master clocks since the reset.
  struct Arrival {
    int64_t clock;
    uint8_t reg, value;
  };
  // All commands are read before anything is rendered, since the sort below needs every arrival.
  std::vector<Arrival> arrivals;
  size_t group_start = 0;
  const auto place_group = [&] {
    const size_t count = arrivals.size() - group_start;
    for (size_t k = 0; k < count; ++k) {
      const int64_t early = static_cast<int64_t>(count - 1 - k) * spacing;
      // The last write of a group lands on the boundary and earlier ones are spaced back from it.
      // Three writes at spacing 10 before sample 2 (clock 144) arrive at 124, 134 and 144. Those
      // that would fall before the reset share clock 0, where the stable sort keeps their log
      // order.
      arrivals[group_start + k].clock = std::max<int64_t>(0, boundary * kClocksPerSample - early);
    }
    group_start = arrivals.size();
  };
  while (next(&command)) {
    if (command.kind == LogCommand::Kind::kWrite) {
      arrivals.push_back({0, command.reg, command.value});
    } else {
      place_group();
      boundary += command.samples;
    }
  }
  // Places the writes after the last "s" line, which no later line would place.
  place_group();
  // Spaced groups may reach back into the samples of the line before.
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.clock < b.clock; });
  for (const Arrival& arrival : arrivals) {
    player.AdvanceTo(arrival.clock / kClocksPerSample);
    // The chip stands at the start of the arrival's sample, and the remainder is the offset into
    // it: clock 124 is sample 1, clock 52.
    chip.WriteAt(arrival.reg, arrival.value, static_cast<int>(arrival.clock % kClocksPerSample));
  }
  player.AdvanceTo(boundary);
}

}  // namespace

void RenderRegisterLog(const RegisterLog& log, Chip& chip, SampleSink& sink,
                       const LogRenderOptions& options) {
  size_t index = 0;
  const auto next = [&](LogCommand* command) {
    if (index == log.commands.size()) return false;
    *command = log.commands[index++];
    return true;
  };
  PlayLog(log.power_on_samples, log.noise_bits, next, chip, sink, options);
}

bool RenderRegisterLogText(std::string_view text, Chip& chip, SampleSink& sink,
                           const LogRenderOptions& options, std::string* error) {
  RegisterLogReader reader(text);
  // The header ends at the first command.
  LogCommand first{};
  RegisterLogReader::Step step = reader.Next(&first, error);
  // A bad line before any command returns here, with the chip not yet reset and nothing sent to
  // the sink. One found later ends playback after the commands before it have been rendered.
  if (step == RegisterLogReader::Step::kBadLine) return false;
  // For a log without commands this starts true, so the callback never hands out the empty
  // `first`; the power-on samples are still run.
  bool first_given = step != RegisterLogReader::Step::kCommand;
  const auto next = [&](LogCommand* command) {
    if (!first_given) {
      *command = first;
      first_given = true;
      return true;
    }
    if (step != RegisterLogReader::Step::kCommand) return false;
    step = reader.Next(command, error);
    return step == RegisterLogReader::Step::kCommand;
  };
  PlayLog(reader.PowerOnSamples(), reader.NoiseBits(), next, chip, sink, options);
  return step != RegisterLogReader::Step::kBadLine;
}

RegisterLogWriter::RegisterLogWriter()
    : text_("# OPL2 register log: 'w RR VV' writes (hex), 's N' samples at 3579545/72 Hz\n") {}

void RegisterLogWriter::Write(int64_t time_ns, uint8_t reg, uint8_t value) {
  PassTo(SampleAt(time_ns));
  char line[16];
  std::snprintf(line, sizeof line, "w %02X %02X\n", reg, value);
  text_ += line;
}

// Write emits elapsed samples only ahead of a write, so the stretch after the last one is added
// here.
void RegisterLogWriter::Finish(int64_t time_ns) { PassTo(SampleAt(time_ns)); }

// Leaves the writer's text empty but its sample position unchanged, so later lines carry on from
// the same time, without the heading line.
std::string RegisterLogWriter::TakeText() {
  std::string text;
  text.swap(text_);
  return text;
}

void RegisterLogWriter::PassTo(int64_t sample) {
  // A time at or before the current sample adds no line, so its write joins the group already
  // there and no count is zero or negative.
  if (sample <= sample_) return;
  text_ += "s " + std::to_string(sample - sample_) + "\n";
  sample_ = sample;
}

}  // namespace opl2
