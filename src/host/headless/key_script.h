// Headless key scripts: one event a line, "#" starts a comment line.
//
//   TIME COMMAND [ARGUMENT]
//   TIME     milliseconds of machine time: absolute ("1500") or after the previous
//            line ("+100"); every event within the first 24 hours
//   type TEXT        each character of TEXT pressed and released, 30 ms apart (the rest
//                    of the line is the text; capitals and symbols use Shift)
//   press KEY, release KEY, tap KEY (press, release 50 ms later)
//                    KEY: Esc, Enter, Up, Down, Left, Right, Home, End, PgUp, PgDn, Space,
//                    Backspace, Tab, Shift, a letter or digit, or a scan code 0xNN
//   shot FILE.png    the frame shown at that moment as a PNG
//   dump FILE        the frame shown at that moment as text
//
// A key held down repeats as a PC keyboard does: its make code again after 500 ms, then
// 10.9 times a second, until it is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace headless {

struct ScriptKey {
  int64_t time_ns;
  uint8_t code;  // one byte to the keyboard controller
};

struct ScriptCapture {
  enum Kind { kShot, kDump };
  int64_t time_ms;
  Kind kind;
  std::string path;
  int line;
};

struct KeyScript {
  std::vector<ScriptKey> keys;          // in time order
  std::vector<ScriptCapture> captures;  // in time order
  int64_t last_time_ms = 0;             // time of the last event
};

inline constexpr int64_t kTypematicDelayNs = 500000000;
inline constexpr int64_t kTypematicPeriodNs = 91743119;  // 10.9 per second
inline constexpr int64_t kTypeSpacingMs = 30;
inline constexpr int64_t kTapHoldMs = 50;
// The latest machine time a script or --until may name: a day, more than any run a person
// means, and far inside what the clock's nanoseconds hold. A later time is refused.
inline constexpr int64_t kMaxMachineTimeMs = 24 * 60 * 60 * 1000;
// The most key bytes a script may make, typematic repeats included (one key held down
// for a day repeats about a million times). A script that would make more is refused, so
// that a few held keys and a late last line cannot fill the memory.
inline constexpr size_t kMaxScriptKeyBytes = 1000000;

// Parses a script; on failure returns false with "line N: what is wrong" in *error.
bool ParseKeyScript(std::string_view text, KeyScript* script, std::string* error);

}  // namespace headless
