// Parses the input as a headless key script. A script that parses gives its keys and
// captures in time order, every key a time no earlier than 0, and a last time no earlier
// than any capture's; one that does not says which line is wrong ("line N: ...", N a
// line of the input).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/headless/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  headless::KeyScript script;
  std::string err;
  if (!headless::ParseKeyScript(text, &script, &err)) {
    fuzz::Check(err.rfind("line ", 0) == 0, "an error names its line");
    const size_t colon = err.find(": ");
    fuzz::Check(colon != std::string::npos && colon > 5 && colon + 2 < err.size(),
                "an error says what is wrong");
    const long line = std::stol(err.substr(5, colon - 5));
    const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
    fuzz::Check(line >= 1 && line <= lines, "the line is one of the input's");
    return 0;
  }
  const auto by_time = [](const auto& a, const auto& b) { return a.time_ns < b.time_ns; };
  fuzz::Check(std::is_sorted(script.keys.begin(), script.keys.end(), by_time), "keys in order");
  fuzz::Check(script.keys.empty() || script.keys.front().time_ns >= 0, "no key before 0");
  int64_t previous_ms = 0;
  for (const headless::ScriptCapture& capture : script.captures) {
    fuzz::Check(capture.time_ms >= previous_ms, "captures in order");
    fuzz::Check(!capture.path.empty(), "a capture names its file");
    previous_ms = capture.time_ms;
  }
  fuzz::Check(script.last_time_ms >= previous_ms, "the last time covers the captures");
  return 0;
}
