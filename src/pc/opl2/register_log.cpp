#include "pc/opl2/register_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "pc/opl2/stamped_renderer.h"

namespace opl2 {
namespace {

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
  if (word.empty() || word.size() > 2) return false;
  unsigned parsed = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), parsed, 16);
  if (ec != std::errc() || end != word.data() + word.size()) return false;
  *value = static_cast<uint8_t>(parsed);
  return true;
}

bool ParseCount(std::string_view word, int64_t* count) {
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

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

}  // namespace

int64_t RegisterLog::TotalSamples() const {
  int64_t total = 0;
  for (const LogCommand& command : commands) total += command.samples;
  return total;
}

bool ParseRegisterLog(std::string_view text, RegisterLog* log, std::string* error) {
  log->commands.clear();
  log->power_on_samples = 0;
  log->noise_bits = 0;
  int line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    std::string_view comment;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      comment = line.substr(hash + 1);
      line = line.substr(0, hash);
    }
    const std::vector<std::string_view> words = SplitWords(line);
    const auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(line_number) + ": " + what;
      return false;
    };
    if (words.empty()) {
      const std::vector<std::string_view> note = SplitWords(comment);
      if (log->commands.empty() && !note.empty() && note[0] == "power-on") {
        if (note.size() != 2 || !ParseCount(note[1], &log->power_on_samples)) {
          return fail("\"# power-on\" takes one sample count (# power-on N)");
        }
      }
      if (log->commands.empty() && !note.empty() && note[0] == "noise") {
        unsigned bits = 0;
        const std::string_view hex = note.size() == 2 ? note[1] : std::string_view();
        const auto [last, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        if (hex.empty() || hex.size() > 6 || ec != std::errc() || last != hex.data() + hex.size() ||
            bits == 0 || bits >= (1u << 23)) {
          return fail("\"# noise\" takes 23 bits in hex, not all zero (# noise 5D0CC4)");
        }
        log->noise_bits = bits;
      }
      continue;
    }
    LogCommand command{};
    if (words[0] == "w") {
      if (words.size() != 3) return fail("\"w\" takes a register and a value in hex (w RR VV)");
      command.kind = LogCommand::Kind::kWrite;
      if (!ParseHexByte(words[1], &command.reg)) {
        return fail("bad register " + Quoted(words[1]) + " (one or two hex digits)");
      }
      if (!ParseHexByte(words[2], &command.value)) {
        return fail("bad value " + Quoted(words[2]) + " (one or two hex digits)");
      }
    } else if (words[0] == "s") {
      if (words.size() != 2) return fail("\"s\" takes one sample count (s N)");
      command.kind = LogCommand::Kind::kSamples;
      if (!ParseCount(words[1], &command.samples)) {
        return fail("bad sample count " + Quoted(words[1]) + " (decimal, at most " +
                    std::to_string(kMaxLogSamples) + ")");
      }
    } else {
      return fail("unknown command " + Quoted(words[0]) + " (w, s or #)");
    }
    log->commands.push_back(command);
  }
  return true;
}

void RenderRegisterLog(const RegisterLog& log, Chip& chip, SampleSink& sink,
                       const LogRenderOptions& options) {
  chip.Reset();
  // Each write's arrival in master clocks since the reset.
  struct Arrival {
    int64_t clock;
    uint8_t reg, value;
  };
  std::vector<Arrival> arrivals;
  const int64_t spacing = options.write_spacing_clocks;
  int64_t boundary = log.power_on_samples;  // the sample the next `s` line starts with
  size_t group_start = 0;
  const auto place_group = [&] {
    const size_t count = arrivals.size() - group_start;
    for (size_t k = 0; k < count; ++k) {
      const int64_t early = static_cast<int64_t>(count - 1 - k) * spacing;
      arrivals[group_start + k].clock = std::max<int64_t>(0, boundary * kClocksPerSample - early);
    }
    group_start = arrivals.size();
  };
  for (const LogCommand& command : log.commands) {
    if (command.kind == LogCommand::Kind::kWrite) {
      arrivals.push_back({0, command.reg, command.value});
    } else {
      place_group();
      boundary += command.samples;
    }
  }
  place_group();
  // Spaced groups may reach back into the samples of the line before.
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.clock < b.clock; });

  std::array<int16_t, 4096> buffer;
  const auto render_to = [&](int64_t sample) {
    while (chip.SampleCount() < sample) {
      const size_t n = static_cast<size_t>(
          std::min<int64_t>(sample - chip.SampleCount(), static_cast<int64_t>(buffer.size())));
      const int64_t first = chip.SampleCount();
      chip.Generate(buffer.data(), n);
      // The power-on samples are not part of the log's output.
      const int64_t skip =
          std::clamp<int64_t>(log.power_on_samples - first, 0, static_cast<int64_t>(n));
      if (static_cast<size_t>(skip) < n) {
        sink.OnSamples(buffer.data() + skip, n - static_cast<size_t>(skip));
      }
    }
  };
  // The noise as the log's header gives it when its first sample starts.
  bool noise_set = log.noise_bits == 0;
  const auto advance = [&](int64_t sample) {
    if (!noise_set && sample >= log.power_on_samples) {
      render_to(log.power_on_samples);
      chip.SetNoiseBits(log.noise_bits);
      noise_set = true;
    }
    render_to(sample);
  };
  for (const Arrival& arrival : arrivals) {
    advance(arrival.clock / kClocksPerSample);
    if (spacing == 0) {
      chip.Write(arrival.reg, arrival.value);
    } else {
      chip.WriteAt(arrival.reg, arrival.value, static_cast<int>(arrival.clock % kClocksPerSample));
    }
  }
  advance(boundary);
}

RegisterLogWriter::RegisterLogWriter()
    : text_("# OPL2 register log: 'w RR VV' writes (hex), 's N' samples at 3579545/72 Hz\n") {}

void RegisterLogWriter::Write(int64_t time_ns, uint8_t reg, uint8_t value) {
  PassTo(SampleAt(time_ns));
  char line[16];
  std::snprintf(line, sizeof line, "w %02X %02X\n", reg, value);
  text_ += line;
}

void RegisterLogWriter::Finish(int64_t time_ns) { PassTo(SampleAt(time_ns)); }

std::string RegisterLogWriter::TakeText() {
  std::string text;
  text.swap(text_);
  return text;
}

void RegisterLogWriter::PassTo(int64_t sample) {
  if (sample <= sample_) return;
  text_ += "s " + std::to_string(sample - sample_) + "\n";
  sample_ = sample;
}

}  // namespace opl2
