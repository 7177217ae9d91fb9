/*
 * Turns the text of a key script into timed keyboard bytes and a list of captures, stopping at the
 * first bad line. ParseKeyScript splits each line into words, checks its time and resolves its
 * key, then hands the key events to a Builder, which appends bytes straight to the script's key
 * list and remembers which keys are down. Those bytes come out in the order the lines cause them,
 * not in time order. Builder's Finish therefore has to run once, after the last line, when the
 * time of the last event is known: it adds the repeats of keys still held and sorts the list.
 */
#include "host/headless/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <string>

#include "host/host_files/host_files.h"
#include "pc/machine/scan_codes.h"

namespace headless {

namespace {

constexpr int64_t kNsPerMs = 1000000;

// A make code without its prefix; an extended key costs two bytes for each make, repeat or break,
// which Room has to count.
struct Key {
  uint8_t scan;
  bool extended;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Named keys are tried first, then a single letter or digit, then a scan code of exactly two hex
// digits, so "0x1" is refused. Letters are lowercased and the shift result is dropped: "press A"
// and "press a" give the same byte, and Shift needs its own line.
std::optional<Key> ParseKey(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    Key key;
  } kNamed[] = {
      {"Esc", {0x01, false}},       {"Enter", {0x1C, false}}, {"Space", {0x39, false}},
      {"Backspace", {0x0E, false}}, {"Tab", {0x0F, false}},   {"Shift", {0x2A, false}},
      {"Up", {0x48, true}},         {"Down", {0x50, true}},   {"Left", {0x4B, true}},
      {"Right", {0x4D, true}},      {"Home", {0x47, true}},   {"End", {0x4F, true}},
      {"PgUp", {0x49, true}},       {"PgDn", {0x51, true}},
  };
  for (const auto& entry : kNamed) {
    if (EqualsIgnoreCase(name, entry.name)) return entry.key;
  }
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    uint8_t scan = 0;
    bool shift = false;
    const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (machine::ScanCodeForAscii(ch, &scan, &shift)) return Key{scan, false};
  }
  if (name.size() == 4 && (name.substr(0, 2) == "0x" || name.substr(0, 2) == "0X")) {
    unsigned value = 0;
    // from_chars does not accept a "0x" prefix in base 16, so parsing starts after it; the end
    // check refuses words such as "0x1g".
    auto [end, ec] = std::from_chars(name.data() + 2, name.data() + 4, value, 16);
    if (ec == std::errc() && end == name.data() + 4) return Key{static_cast<uint8_t>(value), false};
  }
  return std::nullopt;
}

// A word of the script in a message, escaped and cut short.
std::string Quote(std::string_view s) { return "'" + host_files::ShownWord(s) + "'"; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits off the first word of s.
std::string_view NextWord(std::string_view* s) {
  *s = Trim(*s);
  size_t end = 0;
  while (end < s->size() && !std::isspace(static_cast<unsigned char>((*s)[end]))) ++end;
  std::string_view word = s->substr(0, end);
  s->remove_prefix(end);
  // For "type  hi" with two blanks, one goes here and the other is typed.
  if (!s->empty()) s->remove_prefix(1);  // the separating blank; type keeps the rest as it is
  return word;
}

// Appends make, repeat and break bytes to the script. Repeats are worked out only when a key's
// release or the script's end is known, so they land in the list after events that come later in
// time.
class Builder {
 public:
  explicit Builder(KeyScript* script) : script_(script) {}

  // Each returns false, and emits nothing, when the script would make more than
  // kMaxScriptKeyBytes key bytes.
  bool Press(int64_t time_ns, Key key) {
    if (!Room(1, key)) return false;
    Emit(time_ns, key, false);
    held_[Id(key)] = time_ns;
    return true;
  }

  // Room is asked for the repeats and the break together before anything is emitted, so a refusal
  // leaves no half-written key. Releasing a key that is not held still sends its break code.
  bool Release(int64_t time_ns, Key key) {
    auto it = held_.find(Id(key));
    if (it != held_.end()) {
      // Typematic repeats while the key was held.
      if (!Room(Repeats(it->second, time_ns, false) + 1, key)) return false;
      for (int64_t t = it->second + kTypematicDelayNs; t < time_ns; t += kTypematicPeriodNs) {
        Emit(t, key, false);
      }
      held_.erase(it);
    } else if (!Room(1, key)) {
      return false;
    }
    Emit(time_ns, key, true);
    return true;
  }

  bool Finish(int64_t end_ns) {
    // Keys never released repeat up to and including end_ns: pressed at 0 with the last event at
    // 1000 ms, a key repeats 6 times, from 500 ms to about 959 ms.
    for (auto& [id, since_ns] : held_) {
      const Key key{static_cast<uint8_t>(id & 0xFF), (id & 0x100) != 0};
      if (!Room(Repeats(since_ns, end_ns, true), key)) return false;
      for (int64_t t = since_ns + kTypematicDelayNs; t <= end_ns; t += kTypematicPeriodNs) {
        Emit(t, key, false);
      }
    }
    // The sort must be stable: bytes with equal times keep the order they were emitted in, which
    // keeps a prefix directly before its code and Shift before the character it modifies.
    std::stable_sort(script_->keys.begin(), script_->keys.end(),
                     [](const ScriptKey& a, const ScriptKey& b) { return a.time_ns < b.time_ns; });
    return true;
  }

 private:
  // Bit 8 keeps an extended key apart from the plain key with the same code: Up is 0x148, while a
  // key given as "0x48" is 0x48, so releasing one does not end the other. Finish undoes this
  // packing.
  static int Id(Key key) { return key.scan | (key.extended ? 0x100 : 0); }

  // The typematic repeats of a key held since since_ns: those before until_ns, or at it
  // too when `through`.
  static int64_t Repeats(int64_t since_ns, int64_t until_ns, bool through) {
    const int64_t first = since_ns + kTypematicDelayNs;
    if (until_ns < first || (!through && until_ns == first)) return 0;
    const int64_t span = until_ns - first;
    // Must agree with the loops in Release and Finish. Held from 0 to 600 ms, the span is 100 ms
    // and rounds up to 2 repeats, at 500 and about 592 ms. The two forms differ only when a repeat
    // falls exactly on until_ns, which `through` counts.
    return through ? span / kTypematicPeriodNs + 1
                   : (span + kTypematicPeriodNs - 1) / kTypematicPeriodNs;
  }

  bool Room(int64_t events, Key key) const {
    const int64_t bytes = events * (key.extended ? 2 : 1);
    // The subtraction cannot wrap below zero, since each Emit follows a Room check that covered
    // its bytes.
    return bytes <= static_cast<int64_t>(kMaxScriptKeyBytes - script_->keys.size());
  }

  void Emit(int64_t time_ns, Key key, bool release) {
    if (key.extended) script_->keys.push_back({time_ns, machine::kExtendedPrefix});
    const uint8_t code = release ? static_cast<uint8_t>(key.scan | machine::kBreakBit) : key.scan;
    script_->keys.push_back({time_ns, code});
  }

  KeyScript* script_;
  std::map<int, int64_t> held_;
};

}  // namespace

namespace {

std::string TooManyKeys() {
  return "the script makes more than " + std::to_string(kMaxScriptKeyBytes) +
         " key bytes (a key held down too long?)";
}

std::string PastTheLastTime(int64_t time_ms) {
  return "time " + std::to_string(time_ms) + " is past " + std::to_string(kMaxMachineTimeMs) +
         " (24 hours), the latest a script may run to";
}

}  // namespace

// Resets *script first and fills it as it goes, so after a failure it may hold the events of
// earlier lines and should not be run.
bool ParseKeyScript(std::string_view text, KeyScript* script, std::string* error) {
  *script = KeyScript{};
  Builder builder(script);
  int64_t previous_ms = 0;
  int line_number = 0;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // At the last line without a newline, eol + 1 would wrap to 0 and the loop would never end,
    // hence the separate case.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    // Blank and comment lines count too, so messages and captures carry the line number an editor
    // shows.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;

    auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(line_number) + ": " + what;
      return false;
    };
    std::string_view rest = trimmed;
    std::string_view time_word = NextWord(&rest);
    const bool relative = time_word.front() == '+';
    if (relative) time_word.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(time_word.data(), time_word.data() + time_word.size(), value);
    // The empty check catches a lone "+", and the sign check catches "-5" and "+-5", which
    // from_chars parses as negative numbers. The upper bound keeps the sum with previous_ms far
    // from overflow; the 24-hour limit is applied to that sum below.
    if (time_word.empty() || ec != std::errc() || end != time_word.data() + time_word.size() ||
        value < 0 || value > 1000000000) {
      return fail("bad time " + Quote(trimmed.substr(0, trimmed.find(' '))) +
                  " (milliseconds, or +milliseconds after the previous line)");
    }
    const int64_t time_ms = relative ? previous_ms + value : value;
    if (time_ms > kMaxMachineTimeMs) return fail(PastTheLastTime(time_ms));
    if (time_ms < previous_ms) {
      return fail("time " + std::to_string(time_ms) + " is before the previous line's " +
                  std::to_string(previous_ms));
    }
    // "+N" counts from the start of the previous event line, not from the end of its typing or
    // tap: after "100 type abc", "+10" means 110 ms, while the text is still being typed.
    previous_ms = time_ms;
    const int64_t time_ns = time_ms * kNsPerMs;

    const std::string_view command = NextWord(&rest);
    if (command.empty()) return fail("missing command after the time");
    if (command == "type") {
      if (rest.empty()) return fail("'type' needs the text to type");
      int64_t t = time_ns;
      int64_t last_ms = time_ms;
      for (char ch : rest) {
        uint8_t scan = 0;
        bool shift = false;
        if (!machine::ScanCodeForAscii(ch, &scan, &shift)) {
          return fail("no key types the character " + Quote(std::string_view(&ch, 1)));
        }
        const Key key{scan, false};
        const Key shift_key{machine::kScanLeftShift, false};
        // Each character is down for half its 30 ms slot, too short to repeat. "100 type Ab"
        // presses Shift and a at 100 ms, releases both at 115, presses b at 130 and releases it at
        // 145; the last event time becomes 160.
        const int64_t up_ns = t + kTypeSpacingMs * kNsPerMs / 2;
        // Shift goes down before the key and up after it, at the same times, so this order of
        // calls is what makes the character shifted.
        if ((shift && !builder.Press(t, shift_key)) || !builder.Press(t, key) ||
            !builder.Release(up_ns, key) || (shift && !builder.Release(up_ns, shift_key))) {
          return fail(TooManyKeys());
        }
        last_ms = t / kNsPerMs;
        t += kTypeSpacingMs * kNsPerMs;
      }
      if (last_ms + kTypeSpacingMs > kMaxMachineTimeMs) {
        return fail(PastTheLastTime(last_ms + kTypeSpacingMs));
      }
      script->last_time_ms = std::max(script->last_time_ms, last_ms + kTypeSpacingMs);
      continue;
    }
    const std::string_view argument = Trim(rest);
    if (command == "press" || command == "release" || command == "tap") {
      if (argument.empty()) return fail(Quote(command) + " needs a key");
      const std::optional<Key> key = ParseKey(argument);
      if (!key) return fail("unknown key " + Quote(argument));
      // A tap's release is emitted now with a time 50 ms ahead, so a following line may add
      // earlier events; the sort in Finish puts them in place.
      const bool room = command == "press" ? builder.Press(time_ns, *key)
                        : command == "release"
                            ? builder.Release(time_ns, *key)
                            : builder.Press(time_ns, *key) &&
                                  builder.Release(time_ns + kTapHoldMs * kNsPerMs, *key);
      if (!room) return fail(TooManyKeys());
      if (command == "tap" && time_ms + kTapHoldMs > kMaxMachineTimeMs) {
        return fail(PastTheLastTime(time_ms + kTapHoldMs));
      }
      script->last_time_ms =
          std::max(script->last_time_ms, time_ms + (command == "tap" ? kTapHoldMs : 0));
      continue;
    }
    if (command == "shot" || command == "dump") {
      if (argument.empty()) return fail(Quote(command) + " needs a file name");
      // Line times never go backwards, so captures need no sorting.
      script->captures.push_back({time_ms,
                                  command == "shot" ? ScriptCapture::kShot : ScriptCapture::kDump,
                                  std::string(argument), line_number});
      script->last_time_ms = std::max(script->last_time_ms, time_ms);
      continue;
    }
    return fail("unknown command " + Quote(command) + " (type, press, release, tap, shot, dump)");
  }
  // last_time_ms also covers captures, so a key held during a final shot has repeated up to the
  // moment of that shot.
  if (!builder.Finish(script->last_time_ms * kNsPerMs)) {
    // The keys still held repeat until the last event: the last line asked for that.
    *error = "line " + std::to_string(line_number) + ": " + TooManyKeys();
    return false;
  }
  return true;
}

}  // namespace headless
