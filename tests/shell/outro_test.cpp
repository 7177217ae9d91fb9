// The outro as the screen shows it, frame by frame, in a whole run of the program: the zoom
// steps with the fade, each shown from the retrace after it, and the last step shown white.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/globals.h"
#include "formats/archive_writer/archive_writer.h"
#include "pc/machine/machine.h"
#include "program/test_pack.h"
#include "shell/main_sequence.h"
#include "shell/palette.h"

namespace {

constexpr int64_t kMs = 1000000;

class FrameLog : public machine::MachineHost {
 public:
  void OnFrame(const machine::Frame& frame) override { frames.push_back(frame); }
  std::vector<machine::Frame> frames;
};

// A panel whose cells tell where they are: the letter by the column, the colour by the row.
std::string TellingPanel() {
  std::string panel = "\x1b[2J";
  for (int y = 0; y < 25; ++y) {
    panel += "\x1b[0;" + std::to_string(y) + "H\x1b[0;" + (y / 8 % 2 ? "1;" : "") + "3" +
             std::to_string(y % 8) + "m";
    for (int x = 0; x < 79; ++x) panel += static_cast<char>('A' + x % 26);
  }
  return panel;
}

bool AllColours(const machine::Frame& frame, uint8_t level) {
  for (const machine::Rgb6& c : frame.colours) {
    if (c.r != level || c.g != level || c.b != level) return false;
  }
  return true;
}

// Screen cell (u, v) of `frame` shows page cell (x, y) of the unzoomed `page`.
void ExpectShows(const machine::Frame& frame, int u, int v, const machine::Frame& page, int x,
                 int y) {
  EXPECT_EQ(frame.Char(u, v), page.Char(x, y)) << "screen " << u << "," << v;
  EXPECT_EQ(frame.Attr(u, v), page.Attr(x, y)) << "screen " << u << "," << v;
}

TEST(Outro, ZoomsFadesAndFlashesWhiteFrameByFrame) {
  ResetProgramGlobals();
  auto entries = testing_support::DefaultPackEntries();
  entries["KVO!PANEL.ANS"] = TellingPanel();
  machine::MachineConfig config;
  config.dos_directory = "/nonexistent/veltrix-outro";
  machine::Machine m(config);
  m.AddMemoryFile("ansi.dat", testing_support::PackBytes(entries));
  FrameLog log;
  m.SetHost(&log);
  constexpr int64_t kEscMs = 4500;
  for (const auto& [at_ms, code] : std::vector<std::pair<int64_t, uint8_t>>{
           {100, 0x31}, {150, 0xB1}, {kEscMs, 0x01}, {kEscMs + 50, 0x81}}) {
    m.QueueScanCode(at_ms * kMs, code);  // N (no music), then Esc in the menu
  }
  ASSERT_EQ(m.Run(MainSequence), 0);
  m.SetHost(nullptr);
  ResetProgramGlobals();

  const std::vector<machine::Frame>& frames = log.frames;
  size_t white = 0;
  while (white < frames.size() &&
         (frames[white].time_ns < kEscMs * kMs || !AllColours(frames[white], 63))) {
    ++white;
  }
  ASSERT_LT(white, frames.size()) << "the flash";
  ASSERT_GE(white, 64u);
  // Zoom step i (n = -i) shows in frame white - 63 + i; the last one, step 63, only with
  // the white of the flash, which is set before the next retrace.
  const auto step = [&](int i) -> const machine::Frame& { return frames[white - 63 + i]; };
  const machine::Frame& page = step(0);
  EXPECT_EQ(page.cells, frames[white - 64].cells) << "the first step shows the menu page as it is";
  EXPECT_EQ(page.colours, frames[white - 64].colours);
  EXPECT_EQ(page.Char(59, 18), 'A' + 59 % 26);
  EXPECT_NE(page.Attr(59, 6), page.Attr(59, 18));

  // The telling cells of the zoom (outside the menu window, columns 7 to 24).
  ExpectShows(step(1), 79, 24, page, 77, 23);  // 64/63
  ExpectShows(step(32), 79, 0, page, 59, 6);   // 2.0
  ExpectShows(step(32), 79, 24, page, 59, 18);
  ExpectShows(step(62), 0, 0, page, 38, 12);  // 32.0
  ExpectShows(step(62), 79, 24, page, 41, 12);
  for (int v = 0; v < 25; ++v) {  // 64.0, in the flash
    ExpectShows(step(63), 0, v, page, 39, 12);
    ExpectShows(step(63), 79, v, page, 40, 12);
  }

  // The fade: every level of the palette offset by the step's brightness.
  struct Sample {
    int i;
    int offset;
  } samples[] = {{0, 0}, {1, -2}, {10, -16}, {32, -45}, {48, -59}, {56, -62}, {62, -63}};
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.i);
    for (int c = 0; c < 16; ++c) {
      const machine::Rgb6 want{ClampLevel(static_cast<int16_t>(BasePalette[3 * c] + s.offset)),
                               ClampLevel(static_cast<int16_t>(BasePalette[3 * c + 1] + s.offset)),
                               ClampLevel(static_cast<int16_t>(BasePalette[3 * c + 2] + s.offset))};
      EXPECT_EQ(step(s.i).colours[c], want) << "colour " << c;
    }
  }
}

}  // namespace
