// The pieces of the phases that are pure arithmetic: the outro's curve, the name split.
#include "shell/phases.h"

#include <gtest/gtest.h>

namespace {

// Each factor in the table equals 64 / (64 + n): n = -48 gives 64 / 16 = 4. EXPECT_EQ compares the
// floats exactly, so a formula that rounds differently fails.
TEST(Outro, ZoomFactorAndBrightnessSamples) {
  struct Case {
    int n;
    float factor;
    int16_t brightness;
  } cases[] = {
      {0, 1.0f, 0},     {-1, 64.0f / 63, -2}, {-10, 64.0f / 54, -16}, {-32, 2.0f, -45},
      {-48, 4.0f, -59}, {-56, 8.0f, -62},     {-63, 64.0f, -63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(OutroZoomFactor(c.n), c.factor);
    EXPECT_EQ(OutroBrightness(c.n), c.brightness);
  }
  // The last round compares at n - 1 = -kOutroSteps, so the end of the fade is checked too.
  for (int n = 0; n > -kOutroSteps; --n) {
    EXPECT_LE(OutroBrightness(n - 1), OutroBrightness(n)) << "the fade only darkens";
  }
}

// The extension runs from the first dot after the folder part and holds at most four characters,
// dot included: A.B.C gives .B.C, PIC.ANSI gives .ANS.
TEST(Browser, TargetExtension) {
  struct Case {
    const char* target;
    const char* extension;
  } cases[] = {
      {"PIC.ANS", ".ANS"}, {"PIC.ANSI", ".ANS"},        {"LIST.AL", ".AL"},     {"NAME", ""},
      {"A.B.C", ".B.C"},   {"DIR.X\\FILE.ASC", ".ASC"}, {"C:SONG.AMD", ".AMD"}, {"pic.ans", ".ans"},
      {".ANS", ".ANS"},    {"DIR.AL\\NOEXT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(TargetExtension(c.target), c.extension);
  }
}

}  // namespace
