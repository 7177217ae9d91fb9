/*
 * Turns a text log into a list of commands, plays such a list into a chip, and builds log text
 * from time-stamped writes. Parsing splits each line into words and checks them before a command
 * is stored; rendering then walks the commands in order, so their order is the only timing a write
 * has. The writer converts stamps to sample positions and emits the gaps between them as sample
 * counts.
 */
#include "platform/opl2/register_log.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "platform/opl2/stamped_renderer.h"

namespace opl2 {
namespace {

// The words are views into the parsed text, so they are valid only while that text lives. Counting
// '\r' as a blank lets logs with CRLF line ends parse.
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
  // from_chars stops quietly at the first non-hex character, so the end check is what rejects "4G"
  // or "0x".
  if (ec != std::errc() || end != word.data() + word.size()) return false;
  *value = static_cast<uint8_t>(parsed);
  return true;
}

// Fifteen digits always fit in 64 bits, so the conversion below cannot overflow and its result
// needs no check. Signs fail the digit test.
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

// The log is emptied first, and after a failure it still holds the commands from before the bad
// line. *error is written only on failure.
bool ParseRegisterLog(std::string_view text, RegisterLog* log, std::string* error) {
  log->commands.clear();
  int line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then passes the end of the text and stops
    // the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    const std::vector<std::string_view> words = SplitWords(line);
    if (words.empty()) continue;
    const auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(line_number) + ": " + what;
      return false;
    };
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

void RenderRegisterLog(const RegisterLog& log, Chip& chip, SampleSink& sink) {
  chip.Reset();
  std::array<int16_t, 4096> buffer;
  for (const LogCommand& command : log.commands) {
    if (command.kind == LogCommand::Kind::kWrite) {
      chip.Write(command.reg, command.value);
      continue;
    }
    // Long waits go out in pieces of at most one buffer: 10000 samples become 4096, 4096 and 1808.
    int64_t left = command.samples;
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(left, buffer.size()));
      chip.Generate(buffer.data(), n);
      sink.OnSamples(buffer.data(), n);
      left -= static_cast<int64_t>(n);
    }
  }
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

// sample_ stays as it is, so the next text continues where this one ends and the pieces joined in
// order form one log.
std::string RegisterLogWriter::TakeText() {
  std::string text;
  text.swap(text_);
  return text;
}

// Writes within one sample get no "s" line between them. From sample 0, stamps of 1000000 and
// 1010000 ns fall in samples 49 and 50, giving "s 49" and then "s 1".
void RegisterLogWriter::PassTo(int64_t sample) {
  if (sample <= sample_) return;
  text_ += "s " + std::to_string(sample - sample_) + "\n";
  sample_ = sample;
}

}  // namespace opl2
