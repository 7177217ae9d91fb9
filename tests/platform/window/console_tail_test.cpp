// The last console lines as the terminal gets them after the window has closed.
#include "platform/frontends/window/console_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text gives each line with its controls applied and an LF at its end. In "abc\b \bd" the first
// backspace moves onto the c, the space blanks it, the second moves back and d takes its place,
// giving "abd".
TEST(ConsoleTail, AppliesTheTeletypeControls) {
  struct Case {
    const char* name;
    std::string text;
    std::string lines;
  } cases[] = {
      {"lines end in CR LF", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"an unfinished line counts", "prompt: ", "prompt:\n"},
      {"backspace rubs out", "abc\b \bd\r\n", "abd\n"},
      {"backspace stops at the margin", "\b\bx\r\n", "x\n"},
      {"CR overwrites", "hello\rHE\r\n", "HEllo\n"},
      {"a bell is silent", "ding\a!\r\n", "ding!\n"},
      {"empty lines stay", "\r\n\r\nend\r\n", "\n\nend\n"},
      {"trailing blanks go", "x   \r\n  ", "x\n"},
      {"PC characters become their glyphs", "\x1b \xb0\xc9\xcd\r\n",
       "\xe2\x86\x90 \xe2\x96\x91\xe2\x95\x94\xe2\x95\x90\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window::ConsoleTail tail;
    tail.Append(c.text);
    EXPECT_EQ(tail.Text(), c.lines);
  }
}

TEST(ConsoleTail, KeepsTheLastScreenful) {
  window::ConsoleTail tail;
  for (int i = 1; i <= 40; ++i) tail.Append("line " + std::to_string(i) + "\r\n");
  std::string expected;
  // The last 25 of the 40 lines stay. The cursor's empty line after the final CR LF takes no place
  // among them.
  for (int i = 16; i <= 40; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(tail.Text(), expected);

  tail.Append("Arts: ");  // an unfinished line takes the place of the oldest
  tail.Append("credits");
  expected = expected.substr(expected.find('\n') + 1) + "Arts: credits\n";
  EXPECT_EQ(tail.Text(), expected);
}

}  // namespace
