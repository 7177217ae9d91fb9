// The console text left on the normal screen: laid out as the teletype does it.

#include "host/textmode/console_transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ConsoleTranscript, LinesAreWhatTheTeletypeLeavesOnTheScreen) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> want;
  } cases[] = {
      {"nothing written", {}, {}},
      {"lines ending in CR LF",
       {"Veltrix by ZOK", "\r\n", "\r\n", "Arts\r\n"},
       {"Veltrix by ZOK", "", "Arts"}},
      {"a line in progress is kept", {"prompt: "}, {"prompt:"}},
      {"the echo of a line read with a backspace in it", {"ab", "\b \b", "c", "\r\n"}, {"ac"}},
      {"CR returns to the start and overwrites", {"12345\rab\r\n"}, {"ab345"}},
      {"LF alone keeps the column", {"ab\ncd\r\n"}, {"ab", "  cd"}},
      {"BEL is nothing, BS stops at the first column", {"\x07\b\bx\r\n"}, {"x"}},
      {"trailing blanks go, empty lines stay", {"x   \r\n\r\n  "}, {"x", ""}},
      {"a full line wraps at 80 columns",
       {std::string(80, 'x') + "y\r\n"},
       {std::string(80, 'x'), "y"}},
      {"PC characters as their glyphs",
       {"\x01 \xc9\xcd\xbb \x7f\r\n"},
       {"\u263A \u2554\u2550\u2557 \u2302"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    textmode::ConsoleTranscript transcript;
    for (const std::string& write : c.writes) transcript.Append(write);
    EXPECT_EQ(transcript.Lines(), c.want);
  }
}

// The window's transcript keeps what a screen holds: the last 25 lines, the one in
// progress among them.
TEST(ConsoleTranscript, KeepsTheLastLinesItIsMadeFor) {
  textmode::ConsoleTranscript tail(25);
  for (int i = 1; i <= 40; ++i) tail.Append("line " + std::to_string(i) + "\r\n");
  std::string expected;
  for (int i = 16; i <= 40; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(tail.Text(), expected);

  tail.Append("Arts: ");  // a line in progress takes the place of the oldest
  tail.Append("credits");
  expected = expected.substr(expected.find('\n') + 1) + "Arts: credits\n";
  EXPECT_EQ(tail.Text(), expected);
}

// For a page that wraps at its own width: lines the 80th column wrapped are joined again,
// blanks at the wrap kept, so that no word is cut where the screen cut it.
TEST(ConsoleTranscript, JoinedTextUndoesTheWrapsAtEightyColumns) {
  textmode::ConsoleTranscript tail(25);
  const std::string first = std::string(75, 'x') + " word";  // 80 columns
  tail.Append("Runtime error 203 at 0000:0000\r\n");
  tail.Append(std::string(76, 'a') + " broken" + " here\r\n");
  tail.Append(first + " next\r\nend");
  EXPECT_EQ(tail.JoinedText(), "Runtime error 203 at 0000:0000\n" + std::string(76, 'a') +
                                   " broken here\n" + first + " next\nend\n");
  EXPECT_EQ(tail.Text(), "Runtime error 203 at 0000:0000\n" + std::string(76, 'a') +
                             " bro\nken here\n" + first + "\n next\nend\n");
}

}  // namespace
