// Key scripts: times, keys as scan codes, typematic repeats.
#include "host/headless/key_script.h"

#include <gtest/gtest.h>

namespace {

using headless::KeyScript;
using headless::ParseKeyScript;

constexpr int64_t kMs = 1000000;

std::vector<std::pair<int64_t, int>> Keys(const KeyScript& script) {
  std::vector<std::pair<int64_t, int>> keys;
  for (const auto& key : script.keys) keys.emplace_back(key.time_ns / kMs, key.code);
  return keys;
}

TEST(KeyScript, KeysBecomeSetOneCodesAtTheirTimes) {
  struct Case {
    const char* script;
    std::vector<std::pair<int64_t, int>> keys;
  } cases[] = {
      {"100 tap Esc\n", {{100, 0x01}, {150, 0x81}}},
      {"# comment\n\n100 tap up\n", {{100, 0xE0}, {100, 0x48}, {150, 0xE0}, {150, 0xC8}}},
      {"100 press 0x1c\n+20 release Enter\n", {{100, 0x1C}, {120, 0x9C}}},
      {"10 type aB\n", {{10, 0x1E}, {25, 0x9E}, {40, 0x2A}, {40, 0x30}, {55, 0xB0}, {55, 0xAA}}},
      {"1000 press PgDn\n+600 release PgDn\n",
       {{1000, 0xE0},
        {1000, 0x51},
        {1500, 0xE0},
        {1500, 0x51},
        {1591, 0xE0},
        {1591, 0x51},
        {1600, 0xE0},
        {1600, 0xD1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    KeyScript script;
    std::string err;
    ASSERT_TRUE(ParseKeyScript(c.script, &script, &err)) << err;
    EXPECT_EQ(Keys(script), c.keys);
  }
}

TEST(KeyScript, CapturesAndTheLastEventTime) {
  KeyScript script;
  std::string err;
  ASSERT_TRUE(ParseKeyScript("100 shot a.png\n+50 dump b.txt\n+0 tap 7\n", &script, &err));
  ASSERT_EQ(script.captures.size(), 2u);
  EXPECT_EQ(script.captures[0].kind, headless::ScriptCapture::kShot);
  EXPECT_EQ(script.captures[1].time_ms, 150);
  EXPECT_EQ(script.captures[1].path, "b.txt");
  EXPECT_EQ(script.last_time_ms, 200);
  EXPECT_EQ(Keys(script).front(), (std::pair<int64_t, int>{150, 0x08}));
}

TEST(KeyScript, ErrorsNameTheLine) {
  // The words a message echoes are escaped and cut short: a line of megabytes, control
  // bytes and broken UTF-8 never reach the terminal as they are.
  const std::string huge(1 << 20, '\0');
  const std::string cut = [] {
    std::string shown;
    for (int i = 0; i < 64; ++i) shown += "\\x00";
    return shown + "...";
  }();
  struct Case {
    std::string script;
    std::string err;
  } cases[] = {
      {huge,
       "line 1: bad time '" + cut + "' (milliseconds, or +milliseconds after the previous line)"},
      {"\x1b[31m\tx\n",
       "line 1: bad time '\\x1B[31m\\x09x' (milliseconds, or +milliseconds after the previous "
       "line)"},
      {"1 \x1b]0;pwned\x07\n",
       "line 1: unknown command '\\x1B]0;pwned\\x07' (type, press, release, tap, shot, dump)"},
      {"1 tap \xff\xfe\xc3\n", "line 1: unknown key '\\xFF\\xFE\\xC3'"},
      {"1 tap " + huge + "\n", "line 1: unknown key '" + cut + "'"},
      {"1 type a\\b\x7f\n", "line 1: no key types the character '\\x7F'"},
      {"tap Enter\n",
       "line 1: bad time 'tap' (milliseconds, or +milliseconds after the previous line)"},
      {"100\n", "line 1: missing command after the time"},
      {"1 tap\n", "line 1: 'tap' needs a key"},
      {"1 tap Enter\n2 press F13\n", "line 2: unknown key 'F13'"},
      {"1 shot\n", "line 1: 'shot' needs a file name"},
      {"1 type\n", "line 1: 'type' needs the text to type"},
      {"1 type caf\xc3\xa9\n", "line 1: no key types the character '\\xC3'"},
      {"9 tap Esc\n8 tap Esc\n", "line 2: time 8 is before the previous line's 9"},
      {"1 jump\n", "line 1: unknown command 'jump' (type, press, release, tap, shot, dump)"},
      // Times end at a day: lines of "+1000000000" would overflow the clock's nanoseconds
      // (and 9,000 of them ran for 46 hours).
      {"0 tap a\n+1000000000 tap b\n",
       "line 2: time 1000000000 is past 86400000 (24 hours), the latest a script may run to"},
      {"+50000000 tap a\n+50000000 tap b\n",
       "line 2: time 100000000 is past 86400000 (24 hours), the latest a script may run to"},
      {"86400000 tap a\n",
       "line 1: time 86400050 is past 86400000 (24 hours), the latest a script may run to"},
      {"86399990 type abc\n",
       "line 1: time 86400080 is past 86400000 (24 hours), the latest a script may run to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    KeyScript script;
    std::string err;
    EXPECT_FALSE(ParseKeyScript(c.script, &script, &err));
    EXPECT_EQ(err, c.err);
  }
}

// Keys held down repeat; a script whose held keys would make more than kMaxScriptKeyBytes
// key bytes is refused at the line that asks for them, instead of filling the memory.
TEST(KeyScript, HeldKeysMayNotMakeMoreThanTheLimit) {
  struct Case {
    const char* what;
    std::string script;
    const char* err;  // nullptr: the script parses
  } cases[] = {
      {"a key held for a day", "0 press a\n+86400000 release a\n", nullptr},
      {"two keys held for a day", "0 press a\n0 press b\n+86400000 release a\n",
       "line 3: the script makes more than 1000000 key bytes (a key held down too long?)"},
      {"a grey key held to a late last line", "0 press Up\n+50000000 dump x.txt\n",
       "line 2: the script makes more than 1000000 key bytes (a key held down too long?)"},
      // Found by the fuzz target: three keys held for a week took 21 s and 1 GB to parse.
      {"three keys held for a week",
       "#tap \x9a"
       "En'\n0 press C\n10 press Right\n+5 type Hello, WPgd0! 0nDl0 prter\n"
       "+500 press PgDn\n+0602000000 tap Esc\n+500 tap Esc\n",
       "line 6: time 602000515 is past 86400000 (24 hours), the latest a script may run to"},
      // A grey key makes two bytes a press, repeat and release: held until 45,871,876 ms it
      // repeats 499,998 times (the first after 500 ms, then every 91.743119 ms), 1,000,000
      // bytes in all; until 45,871,967 ms once more.
      {"exactly the limit", "0 press Up\n45871876 release Up\n", nullptr},
      {"two bytes beyond it", "0 press Up\n45871967 release Up\n",
       "line 2: the script makes more than 1000000 key bytes (a key held down too long?)"},
      {"three keys held for half a day",
       "0 press C\n10 press Right\n+500 press PgDn\n+43200000 tap Esc\n",
       "line 4: the script makes more than 1000000 key bytes (a key held down too long?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyScript script;
    std::string err;
    const bool parsed = ParseKeyScript(c.script, &script, &err);
    if (c.err == nullptr) {
      ASSERT_TRUE(parsed) << err;
      EXPECT_LE(script.keys.size(), headless::kMaxScriptKeyBytes);
      if (c.script.find("Up") != std::string::npos) {
        EXPECT_EQ(script.keys.size(), 1000000u);
        EXPECT_EQ(Keys(script).back(), (std::pair<int64_t, int>{45871876, 0xC8}));
      } else {
        EXPECT_GT(script.keys.size(), 900000u) << "a day of repeats, about 941,000";
        EXPECT_EQ(Keys(script).back(), (std::pair<int64_t, int>{86400000, 0x9E}));
      }
    } else {
      EXPECT_FALSE(parsed);
      EXPECT_EQ(err, c.err);
    }
  }
}

}  // namespace
