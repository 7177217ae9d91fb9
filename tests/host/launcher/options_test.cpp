// The veltrix command line: each bad option is refused once, with its message, before any
// front-end runs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/launcher/launcher.h"

namespace {

// For each case ParseOptions must return false and leave the message in err. The cases sit on the
// edges of the accepted ranges: 86400001 is one millisecond past the 24-hour limit and 1001 one
// row past the highest rate. Of the 100002 characters in the long option the message keeps the
// first 64, the two dashes and 62 x's, then three dots.
TEST(ParseOptions, RefusesBadValuesWithTheirMessage) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--colors=12"}, "unknown colour depth '12' (16, 256 or 24bit)"},
      {{"--colors"}, "option --colors needs a value (--colors=...)"},
      {{"--display=printer"}, "unknown display 'printer' (window, terminal or headless)"},
      // What the user typed is escaped and cut short.
      {{"--display=\x1b]0;pwned\x07"},
       "unknown display '\\x1B]0;pwned\\x07' (window, terminal or headless)"},
      {{"--scale=\xc3"}, "unknown scaling '\\xC3' (sharp, integer or smooth)"},
      {{"--" + std::string(100000, 'x')}, "unknown option '--" + std::string(62, 'x') + "...'"},
      {{"--scale=2x"}, "unknown scaling '2x' (sharp, integer or smooth)"},
      {{"--windows=4.x"}, "bad Windows version '4.x' (MAJOR.MINOR, for example 4.0)"},
      {{"--until=-5"}, "bad time '-5' for --until (milliseconds, up to 86400000: 24 hours)"},
      // The clock's nanoseconds would overflow; and no run is meant to last past a day.
      {{"--until=9223372036854775807"},
       "bad time '9223372036854775807' for --until (milliseconds, up to 86400000: 24 hours)"},
      {{"--until=86400001"},
       "bad time '86400001' for --until (milliseconds, up to 86400000: 24 hours)"},
      {{"--display=headless", "--loud"}, "unknown option '--loud'"},
      {{"--baud=fast"}, "bad rate 'fast' for --baud (bits a second, 0 to 1000000)"},
      {{"--baud=-2400"}, "bad rate '-2400' for --baud (bits a second, 0 to 1000000)"},
      {{"--autoscroll=1001"}, "bad rate '1001' for --autoscroll (rows a second, 0 to 1000)"},
      {{"--autoscroll"}, "option --autoscroll needs a value (--autoscroll=...)"},
  };
  for (const auto& c : cases) {
    // The bad option is the last argument of each case, also in the one with two arguments, so it
    // names the case in a failure.
    SCOPED_TRACE(c.args.back());
    // Options and message are made anew for each case, so a text left by one case cannot satisfy
    // the next.
    run::Options options;
    std::string err;
    EXPECT_FALSE(launcher::ParseOptions(c.args, &options, &err));
    // The whole text is compared, so a second message, or a line end added by the parser, would
    // fail here.
    EXPECT_EQ(err, c.message);
  }
}

TEST(ParseOptions, TakesEveryColourDepthTheTerminalDraws) {
  const std::pair<std::string, terminal::ColourDepth> cases[] = {
      {"16", terminal::ColourDepth::k16},
      {"256", terminal::ColourDepth::k256},
      {"24bit", terminal::ColourDepth::k24Bit},
  };
  for (const auto& [name, depth] : cases) {
    run::Options options;
    std::string err;
    EXPECT_TRUE(launcher::ParseOptions({"--colors=" + name}, &options, &err)) << err;
    EXPECT_EQ(options.colors, depth) << name;
  }
  // Options that no parser has touched must hold no depth at all, which is how a depth the user
  // chose stays distinct from none given.
  run::Options options;
  EXPECT_FALSE(options.colors.has_value()) << "without --colors the environment decides";
}

TEST(ParseOptions, TakesEveryWindowScaling) {
  const std::pair<std::string, window::Scaling> cases[] = {
      {"smooth", window::Scaling::kSmooth},
      {"integer", window::Scaling::kInteger},
      {"sharp", window::Scaling::kSharp},
  };
  // One Options object serves all the cases, so each parse has to overwrite the value before it.
  // "sharp" comes last on purpose of the order: by then the field holds kInteger, and a parser
  // that ignored the default's name would be caught.
  run::Options options;
  EXPECT_EQ(options.scale, window::Scaling::kSharp) << "the default";
  for (const auto& [name, scaling] : cases) {
    std::string err;
    EXPECT_TRUE(launcher::ParseOptions({"--scale=" + name}, &options, &err)) << err;
    EXPECT_EQ(options.scale, scaling) << name;
  }
}

TEST(ParseOptions, TakesTheRatesOfMovingPictures) {
  run::Options options;
  std::string err;
  EXPECT_TRUE(launcher::ParseOptions({"--baud=14400", "--autoscroll=12"}, &options, &err)) << err;
  EXPECT_EQ(options.baud, 14400u);
  EXPECT_EQ(options.autoscroll, 12u);
  // Parsing into the same object again shows that 0 is a value in its own right: it has to replace
  // 14400 and 12, not count as "not given".
  EXPECT_TRUE(launcher::ParseOptions({"--baud=0", "--autoscroll=0"}, &options, &err)) << err;
  EXPECT_EQ(options.baud, 0u);
  EXPECT_EQ(options.autoscroll, 0u);
}

TEST(Launch, HeadlessOptionsElsewhereAreAUsageError) {
  run::Options options;
  std::string err;
  // The parser accepts the two options together; it is Launch that refuses the combination. The
  // assertion stops the test here if parsing fails, so Launch never gets half-filled options.
  ASSERT_TRUE(launcher::ParseOptions({"--display=terminal", "--until=10"}, &options, &err));
  // The capture has to begin before Launch and is closed by GetCapturedStderr; googletest allows
  // one stderr capture at a time.
  testing::internal::CaptureStderr();
  // The callback stands for the whole program, and reaching it is itself a failure: the refusal
  // must come before anything runs.
  EXPECT_EQ(launcher::Launch(options, [] { ADD_FAILURE() << "the program ran"; }),
            run::kUsageExitCode);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "veltrix: --keys and --until are for --display=headless\n");
}

// Every front-end's run set-up opens the recorders before the program runs: a file that
// cannot be made ends the run at once, with its name.
TEST(Launch, ARecordingThatCannotBeMadeIsAUsageError) {
  for (const std::string option : {"--wav", "--trace-opl"}) {
    SCOPED_TRACE(option);
    run::Options options;
    std::string err;
    // Parsing succeeds although the folder does not exist, because the path is not tried until
    // Launch.
    ASSERT_TRUE(launcher::ParseOptions({"--display=headless", option + "=/nonexistent-folder/x"},
                                       &options, &err));
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher::Launch(options, [] { ADD_FAILURE() << "the program ran"; }),
              run::kUsageExitCode);
    // rfind with position 0 matches at the start only, so this is a prefix test. The reason that
    // follows the path is left open.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("veltrix: /nonexistent-folder/x: ", 0),
              0u);
  }
}

}  // namespace
