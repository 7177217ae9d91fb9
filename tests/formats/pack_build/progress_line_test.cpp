// The progress line of a long opening: nothing for a short job or where standard error is no
// terminal, then a line rewritten in place at most five times a second, erased at the end.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "formats/tool_files/tool_files.h"

namespace {

// What `run` writes through a line on a terminal (or not) whose clock the test moves.
std::string Written(bool terminal, const std::function<void(tool::ProgressLine&, int64_t&)>& run) {
  std::ostringstream out;
  int64_t now_ns = 0;
  {
    tool::ProgressLine line("veltrix: opening x.zip", out, terminal, [&] { return now_ns; });
    run(line, now_ns);
  }
  return out.str();
}

TEST(ProgressLineTest, ShownOnATerminalAfterASecondAndErasedAtTheEnd) {
  int state_calls = 0;
  const auto run = [&](tool::ProgressLine& line, int64_t& now_ns) {
    int step = 0;
    for (const int64_t at_ms : {0, 500, 999, 1000, 1100, 1199, 1200, 3000}) {
      now_ns = at_ms * 1000000;
      line.Tell([&] {
        ++state_calls;
        return "step " + std::to_string(step);
      });
      ++step;
    }
  };
  EXPECT_EQ(Written(true, run),
            "\rveltrix: opening x.zip: step 3\x1b[K"
            "\rveltrix: opening x.zip: step 6\x1b[K"
            "\rveltrix: opening x.zip: step 7\x1b[K"
            "\r\x1b[K");
  EXPECT_EQ(state_calls, 3) << "the state is made only for a line written";
  state_calls = 0;
  EXPECT_EQ(Written(false, run), "") << "no terminal, no progress";
  EXPECT_EQ(Written(true,
                    [](tool::ProgressLine& line, int64_t& now_ns) {
                      now_ns = 900000000;
                      line.Tell([] { return "almost"; });
                    }),
            "")
      << "a job shorter than a second says nothing";
}

}  // namespace
