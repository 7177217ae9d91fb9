// Moving pictures in real time, in the window (a private Xvfb), measured from outside the
// run as a user sees them: the window's pixels, sampled as fast as the X server answers.
//
//   veltrix_motion_live [VELTRIX]     (default: the build's veltrix)
//
// - A 40,000-byte picture at 9600 bit/s: from its first byte shown (a block in the first
//   cell) to its last (a block in the last cell) must take 39,999 bytes' time, 41.67 s,
//   within 2%.
// - --autoscroll=8 over a picture whose rows carry their numbers in blocks: the rows going
//   by at the top of the window over 20 s must be 8 a second within 2%.
// - The demo pack's animation, BOUNCE.ANS, at 57600 bit/s: how many different screens
//   the window showed while it arrived (it has 240 frames); and in the terminal (tmux),
//   how many of its frame counters ("frame N/240") the pane showed, the last among them.
// Exit code 1 when a figure is off.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/archive_writer/archive_writer.h"
#include "host/terminal/tmux_pane.h"
#include "host/window/x_session.h"
#include "support/one_note_song.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kTolerance = 0.02;

std::vector<uint8_t> Pack(const std::string& picture) {
  const std::map<std::string, std::string> entries = {
      {"VELTRIX.ANS", "\x1b[1;36mVELTRIX\r\n"},
      {"KVO!PANEL.ANS", "\x1b[0;44m\x1b[2J\x1b[1;37mPANEL\r\n"},
      {"MAIN.AL", "Picture\"PIC.ANS"},
      {"PIC.ANS", picture},
      {"ZOVUZO.AMD", testing_support::OneNoteSong()},
  };
  std::vector<archive_writer::SourceEntry> sources;
  for (const auto& [name, data] : entries) sources.push_back({name, data});
  return archive_writer::BuildArchive(sources);
}

// A block in light grey in the first cell, then text drawn over the rows between by cursor
// positions, then a block in light grey in the last cell: exactly `size` bytes.
std::string ArrivingPicture(size_t size) {
  std::string body = "\xDB";
  const std::string last = "\x1b[0m\x1b[79;24H\xDB";
  for (int n = 0; body.size() + last.size() < size; ++n) {
    std::string piece = "\x1b[" + std::to_string(n * 7 % 70) + ";" + std::to_string(1 + n % 22) +
                        "H\x1b[" + std::to_string(31 + n % 7) + "marriving " + std::to_string(n);
    piece.resize(std::min(piece.size(), size - last.size() - body.size()));
    body += piece;
  }
  return body + last;
}

// 200 rows, row r carrying r in blocks: column 2 * b + 1 is a block when bit b is set.
std::string NumberedRows() {
  std::string picture;
  for (int r = 0; r < 200; ++r) {
    for (int b = 0; b < 8; ++b) picture += (r >> b & 1) ? "\xDB\xDB" : "  ";
    picture += " row " + std::to_string(r) + "\r\n";
  }
  return picture;
}

// Samples the window's cells on a connection of its own.
class CellProbe {
 public:
  CellProbe(const std::string& display, unsigned long window)
      : display_(XOpenDisplay(display.c_str())), window_(window) {}
  ~CellProbe() {
    if (display_) XCloseDisplay(display_);
  }
  // Whether the centre of cell (x, y) is lit (brighter than dark grey); false on failure.
  bool Lit(int x, int y) {
    XWindowAttributes attributes{};
    if (!display_ || !XGetWindowAttributes(display_, window_, &attributes)) return false;
    const int px = (2 * x + 1) * attributes.width / 160;
    const int py = (2 * y + 1) * attributes.height / 50;
    XImage* image = XGetImage(display_, window_, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) > 3 * 0x60;
  }
  // The whole window's pixels, for telling screens apart.
  std::string Pixels() {
    XWindowAttributes attributes{};
    if (!display_ || !XGetWindowAttributes(display_, window_, &attributes)) return {};
    XImage* image =
        XGetImage(display_, window_, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::string bytes(image->data, static_cast<size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return bytes;
  }

 private:
  Display* display_;
  unsigned long window_;
};

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct Run {
  testing_support::ScratchDir dir;
  window_test::XSession x;
  window_test::Process veltrix;
  unsigned long window = 0;

  // The picture open in the window (the music question answered, Enter in the menu).
  bool Open(const std::string& program, const std::string& picture,
            const std::vector<std::string>& args) {
    if (!x.Start(dir.path(), 1000, 700)) return false;
    const std::vector<uint8_t> pack = Pack(picture);
    dir.Write("ansi.dat", std::string(pack.begin(), pack.end()));
    std::vector<std::string> argv = {program, "--display=window", "--no-aspect"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!veltrix.Start(argv, dir.path(),
                       {"DISPLAY=" + x.Name(), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"},
                       dir / "out.txt", dir / "err.txt")) {
      return false;
    }
    window = x.FindWindow();
    if (window == 0) return false;
    x.Focus(window);
    std::this_thread::sleep_for(300ms);
    x.Keys("y");
    std::this_thread::sleep_for(4500ms);
    x.Keys("Return");
    return true;
  }
};

// The first moment from `from` on at which `seen` holds, polled; `from` again on time-out.
Clock::time_point FirstTime(const std::function<bool()>& seen, Clock::time_point from,
                            std::chrono::seconds timeout) {
  while (Clock::now() - from < timeout) {
    const Clock::time_point at = Clock::now();
    if (seen()) return at;
  }
  return from;
}

bool ArrivalTime(const std::string& program) {
  constexpr size_t kBytes = 40000;
  constexpr uint32_t kRate = 9600;
  const double expected = double(kBytes - 1) * 10 / kRate;
  Run run;
  if (!run.Open(program, ArrivingPicture(kBytes), {"--baud=9600"})) {
    std::printf("arrival: the window did not open\n");
    return false;
  }
  CellProbe probe(run.x.Name(), run.window);
  // The menu page gone (the slide has begun), then the first byte.
  const Clock::time_point opened = FirstTime([&] { return !probe.Lit(0, 0); }, Clock::now(), 5s);
  const Clock::time_point first = FirstTime([&] { return probe.Lit(0, 0); }, opened, 10s);
  const Clock::time_point last = FirstTime([&] { return probe.Lit(79, 24); }, first, 80s);
  const double took = Seconds(first, last);
  const double off = took / expected - 1;
  std::printf(
      "arrival: 40,000 bytes at 9600 bit/s in the window took %.3f s (expected %.3f s,"
      " off by %+.2f%%)\n",
      took, expected, 100 * off);
  run.x.Keys("Escape");
  std::this_thread::sleep_for(1s);
  run.x.Keys("Escape");
  return first != opened && std::fabs(off) <= kTolerance;
}

bool ScrollRate(const std::string& program) {
  constexpr int kRate = 8;
  constexpr double kSpan = 20;
  Run run;
  if (!run.Open(program, NumberedRows(), {"--autoscroll=8"})) {
    std::printf("autoscroll: the window did not open\n");
    return false;
  }
  CellProbe probe(run.x.Name(), run.window);
  const auto top_row = [&] {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= probe.Lit(2 * b + 1, 0) ? 1 << b : 0;
    return r;
  };
  // Times at which the top row became each number, from the first change seen on.
  const Clock::time_point opened = Clock::now();
  std::map<int, Clock::time_point> became;
  int shown = top_row();
  while (Seconds(opened, Clock::now()) < kSpan + 5) {
    const Clock::time_point at = Clock::now();
    const int row = top_row();
    if (row != shown) {
      if (!became.count(row)) became[row] = at;
      shown = row;
    }
  }
  run.x.Keys("Escape");
  std::this_thread::sleep_for(1s);
  run.x.Keys("Escape");
  if (became.size() < 2) {
    std::printf("autoscroll: the picture did not scroll\n");
    return false;
  }
  const auto [row0, t0] = *became.begin();
  const int row1 = row0 + static_cast<int>(kRate * kSpan);
  if (!became.count(row1)) {
    std::printf("autoscroll: row %d never reached the top (the last seen: %d)\n", row1,
                became.rbegin()->first);
    return false;
  }
  const double rate = (row1 - row0) / Seconds(t0, became[row1]);
  const double off = rate / kRate - 1;
  std::printf(
      "autoscroll: %d rows in the window in %.3f s: %.3f rows a second (expected %d,"
      " off by %+.2f%%)\n",
      row1 - row0, Seconds(t0, became[row1]), rate, kRate, 100 * off);
  return std::fabs(off) <= kTolerance;
}

bool Animation(const std::string& program, const std::string& bounce_path) {
  const std::string bounce = window_test::ReadFile(bounce_path);
  if (bounce.empty()) {
    std::printf("animation: no %s\n", bounce_path.c_str());
    return false;
  }
  Run run;
  if (!run.Open(program, bounce, {"--baud=57600"})) {
    std::printf("animation: the window did not open\n");
    return false;
  }
  CellProbe probe(run.x.Name(), run.window);
  const double arrive_s = double(bounce.size()) * 10 / 57600;
  std::set<std::string> screens;
  const Clock::time_point opened = Clock::now();
  std::string last;
  while (Seconds(opened, Clock::now()) < arrive_s + 2) {
    last = probe.Pixels();
    screens.insert(last);
  }
  // The frame counter in the last row says the last frame.
  std::printf(
      "animation: BOUNCE.ANS (%zu bytes, 240 frames) at 57600 bit/s in the window: %zu "
      "different screens seen in %.1f s\n",
      bounce.size(), screens.size(), arrive_s + 2);
  run.x.Keys("Escape");
  std::this_thread::sleep_for(1s);
  run.x.Keys("Escape");
  return screens.size() >= 100;
}

// The animation in the terminal front-end, in a tmux pane of 80 x 25.
bool TerminalAnimation(const std::string& program, const std::string& bounce_path) {
  const std::string bounce = window_test::ReadFile(bounce_path);
  if (!terminal_test::TmuxPane::Available() || bounce.empty()) {
    std::printf("terminal animation: no tmux or no %s\n", bounce_path.c_str());
    return false;
  }
  testing_support::ScratchDir dir;
  const std::vector<uint8_t> pack = Pack(bounce);
  dir.Write("ansi.dat", std::string(pack.begin(), pack.end()));
  terminal_test::TmuxPane pane(80, 25, dir.path().string());
  pane.Run("SDL_AUDIODRIVER=dummy " + program + " --display=terminal --baud=57600");
  if (!pane.WaitForScreen("[T,Y|N]")) {
    std::printf("terminal animation: no music question\n");
    return false;
  }
  pane.Keys("y");
  std::this_thread::sleep_for(4500ms);
  pane.Keys("Enter");
  const double arrive_s = double(bounce.size()) * 10 / 57600;
  std::set<int> counters;
  const Clock::time_point opened = Clock::now();
  while (Seconds(opened, Clock::now()) < arrive_s + 2) {
    const std::string screen = pane.Screen();
    const size_t at = screen.find("frame ");
    if (at != std::string::npos && screen.find("/240", at) != std::string::npos) {
      counters.insert(std::atoi(screen.c_str() + at + 6));
    }
  }
  pane.Keys("Escape");
  std::this_thread::sleep_for(1s);
  pane.Keys("Escape");
  std::printf(
      "terminal animation: BOUNCE.ANS at 57600 bit/s in tmux: %zu of its 240 frame "
      "counters seen, the last %d\n",
      counters.size(), counters.empty() ? 0 : *counters.rbegin());
  return counters.size() >= 100 && !counters.empty() && *counters.rbegin() == 240;
}

}  // namespace

int main(int argc, char** argv) {
  if (!window_test::XSession::ToolsInstalled()) {
    std::printf("motion_live: Xvfb, xdotool and ImageMagick are needed\n");
    return 1;
  }
  const std::string program = argc > 1 ? argv[1] : VELTRIX_BINARY_DIR "/veltrix";
  bool ok = ArrivalTime(program);
  ok = ScrollRate(program) && ok;
  ok = Animation(program, VELTRIX_SOURCE_DIR "/demo/pack/BOUNCE.ANS") && ok;
  ok = TerminalAnimation(program, VELTRIX_SOURCE_DIR "/demo/pack/BOUNCE.ANS") && ok;
  return ok ? 0 : 1;
}
