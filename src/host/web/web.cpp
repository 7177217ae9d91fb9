// The web page's front-end: the program in real time on the page, which drives it from
// page.js. The page calls web_run, which runs the program until it ends; the program's
// waits (halts, delays, retrace polls far from a retrace) become awaited promises of the
// page (emscripten's asyncify), so the page's events, drawing and sound go on meanwhile.
// Keys come in through web_key while the program waits; frames go out through
// PageShowFrame as RGBA rows, and the page puts them on its canvas at its next animation
// frame; the chip's samples go out through PageSamples.
#include <emscripten.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/globals.h"
#include "formats/cp437/cp437.h"
#include "host/run/runtime.h"
#include "host/textmode/textmode.h"
#include "host/window/keys.h"
#include "host/window/view.h"
#include "main/open_pack.h"
#include "pc/machine/devices.h"
#include "pc/machine/machine.h"
#include "pc/opl2/card_renderer.h"
#include "pc/opl2/stamped_renderer.h"
#include "shell/main_sequence.h"

// clang-format off
EM_JS(void, PageShowFrame, (const uint8_t* rgba, int width, int height, int first, int end), {
  Module.veltrixPage.showFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width,
                               height, first, end);
});
// Resolves after `ms` milliseconds, or earlier when a key comes in or the page stops the run.
EM_ASYNC_JS(void, PageWait, (double ms), {
  await Module.veltrixPage.wait(ms);
});
// The chip's output from sample `first` on (49715.9 Hz, after the card's output stage).
EM_JS(void, PageSamples, (const int16_t* samples, int count, double first), {
  Module.veltrixPage.samples(HEAP16.subarray(samples >> 1, (samples >> 1) + count), first);
});
EM_JS(int, PageStopAsked, (), { return Module.veltrixPage.stopAsked() ? 1 : 0; });
// Console text as UTF-8; `tail` is 1 for the last lines of a run that ended (as the
// screen held them), 0 for text as it is written.
EM_JS(void, PageConsoleText, (const char* text, int length, int tail), {
  Module.veltrixPage.consoleText(HEAPU8.slice(text, text + length), tail !== 0);
});
// clang-format on

namespace web {

namespace {

// The live sound: the chip rendered from the stamped register writes up to the machine's
// time now whenever the program waits or a frame begins (at least at every retrace), and
// handed to the page, which plays it a little behind (audio.js).
class PageSound : public run::LiveSound, public opl2::SampleSink {
 public:
  // The page's audio plays whatever it is handed: there is no device to open or close.
  void Play(const machine::MachineClock& /*clock*/, Notice /*notice*/) override {}
  void Stop() override {}

  void OnOplWrite(const machine::OplWrite& write) override {
    card_.Write(write.time_ns, write.reg, write.value);
    last_write_ns_ = write.time_ns;
  }
  void OnSamples(const int16_t* samples, size_t count) override {
    pending_.insert(pending_.end(), samples, samples + count);
  }
  void Flush(int64_t now_ns) {
    card_.RenderUntil(now_ns);
    if (pending_.empty()) return;
    silent_ = std::all_of(pending_.begin(), pending_.end(), [](int16_t v) { return v == 0; });
    PageSamples(pending_.data(), static_cast<int>(pending_.size()), static_cast<double>(sent_));
    sent_ += static_cast<int64_t>(pending_.size());
    pending_.clear();
  }
  // No register written for kQuietNs and the last samples silent: no music is playing.
  bool Quiet(int64_t now_ns) const { return silent_ && now_ns - last_write_ns_ >= kQuietNs; }

 private:
  static constexpr int64_t kQuietNs = 2'000'000'000;
  opl2::CardRenderer card_{*this};
  std::vector<int16_t> pending_;
  int64_t sent_ = 0;  // samples handed to the page
  int64_t last_write_ns_ = 0;
  bool silent_ = true;
};

class PageScreen : public run::Screen {
 public:
  PageScreen(run::Runtime& run, const textmode::Font& font, PageSound* sound)
      : run_(run), m_(run.Machine()), font_(font), sound_(sound) {}

  void Show(const machine::Frame& frame, bool changed) override {
    if (sound_) sound_->Flush(m_.NowNs());
    if (!changed) return;
    if (!drawn_ || !SameBesidesBlinking(*drawn_, frame)) changed_ns_ = frame.time_ns;
    drawn_ = frame;
    textmode::RenderFrame(frame, font_, image_);
    const window::RowSpan rows = run_.Frames().TakeStale();
    const int cell_height = textmode::CellHeight(frame, font_);
    const int first = rows.first * cell_height, end = rows.end * cell_height;
    rgba_.resize(static_cast<size_t>(image_.width) * image_.height * 4);
    for (int y = first; y < end; ++y) {
      const uint8_t* in = image_.Pixel(0, y);
      uint8_t* out = rgba_.data() + static_cast<size_t>(y) * image_.width * 4;
      for (int x = 0; x < image_.width; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0xFF;
      }
    }
    PageShowFrame(rgba_.data(), image_.width, image_.height, first, end);
  }

  void Text(std::string_view cp437) override {
    const std::string utf8 = textmode::Cp437ToUtf8(cp437, textmode::Cp437Controls::kTeletype);
    PageConsoleText(utf8.data(), static_cast<int>(utf8.size()), 0);
  }

  // The console's last lines, as many as the screen holds, shown on the page when the run
  // ends.
  void SendTail() const {
    const std::string utf8 =
        textmode::Cp437ToUtf8(run_.Console().JoinedText(), textmode::Cp437Controls::kTeletype);
    PageConsoleText(utf8.data(), static_cast<int>(utf8.size()), 1);
  }

  void Wait(int64_t deadline_ns) override {
    const int64_t now_ns = m_.NowNs();
    if (sound_) sound_->Flush(now_ns);
    const int64_t left_ns = StillWakeNs(now_ns, deadline_ns) - now_ns;
    if (left_ns > 0 && !key_arrived_) PageWait(static_cast<double>(left_ns) / 1e6);
    key_arrived_ = false;
    if (PageStopAsked()) throw machine::ProgramExit{0};
  }

  void Poll() override {
    key_arrived_ = false;
    if (PageStopAsked()) throw machine::ProgramExit{0};
  }

  // A key of the page, as an SDL scancode (the USB usage): its make or break bytes.
  int64_t NowNs() const { return m_.NowNs(); }
  // The page's choosers: the program takes the rates at its next interrupt point, as if a
  // key of the viewer had set them.
  void SetMotion(uint32_t baud, uint16_t autoscroll) {
    m_.ScheduleAt(m_.NowNs(), [baud, autoscroll] {
      ModemRate = baud;
      AutoscrollRate = autoscroll;
    });
  }

  void Key(int usage, bool down) {
    if (usage <= 0 || usage >= SDL_NUM_SCANCODES) return;
    const auto key = static_cast<SDL_Scancode>(usage);
    const window::KeyBytes bytes = down ? window::MakeBytes(key) : window::BreakBytes(key);
    // At the clock's time now: the machine's may be a long wait behind (a still screen).
    const int64_t now_ns = m_.Clock().NowNs();
    for (uint8_t code : bytes) m_.QueueScanCode(now_ns, code);
    if (bytes.count > 0) key_arrived_ = true;
    held_[usage] = down;
  }

 private:
  // A screen unchanged for this long, with no music and no key held, is still: the
  // program's waits then end no more often than every kStillWakeNs. Longer than any of the
  // program's timed waits after a change of the screen (the title's 1.3 s), so none of
  // them ends late.
  static constexpr int64_t kStillAfterNs = 2'000'000'000;
  static constexpr int64_t kStillWakeNs = 250'000'000;

  static bool SameBesidesBlinking(const machine::Frame& a, machine::Frame b) {
    b.blink_visible = a.blink_visible;
    b.cursor_visible_phase = a.cursor_visible_phase;
    b.time_ns = a.time_ns;
    b.number = a.number;
    return a == b;
  }

  // When the wait for `deadline_ns` is to end. While the screen is still, the sound quiet
  // and no key held, nothing the program does between its waits can be seen or heard: its
  // timer ticks, retraces and passes are let pass together, as after a stall of the host (the
  // newest frame shown, due ticks delivered on waking), waking at least every kStillWakeNs
  // and at the next retrace that turns a cursor or blinking characters on or off; a key
  // wakes it at once. Otherwise the wait ends on time.
  int64_t StillWakeNs(int64_t now_ns, int64_t deadline_ns) const {
    const std::optional<machine::Frame>& shown = run_.Frames().Shown();
    if (!shown || held_.any() || (sound_ && !sound_->Quiet(now_ns)) ||
        now_ns - changed_ns_ < kStillAfterNs) {
      return deadline_ns;
    }
    int64_t wake_ns = now_ns + kStillWakeNs;
    if (Blinks(*shown)) {
      // Cursors toggle every 8 frames, blinking characters every 16.
      const uint64_t frame = machine::FrameClock::FrameAtOrAfter(now_ns + 1);
      wake_ns = std::min(wake_ns, machine::FrameClock::RetraceStartNs((frame + 7) / 8 * 8));
    }
    return std::max(deadline_ns, wake_ns);
  }

  static bool Blinks(machine::Frame frame) {
    if (frame.blanked) return false;
    frame.cursor_visible_phase = true;
    if (frame.CursorShown()) return true;
    if (!frame.blink_enabled) return false;
    for (size_t i = 1; i < frame.cells.size(); i += 2) {
      if (frame.cells[i] & 0x80) return true;
    }
    return false;
  }

  run::Runtime& run_;
  machine::Machine& m_;
  const textmode::Font& font_;
  PageSound* sound_;
  std::optional<machine::Frame> drawn_;  // the last frame drawn
  textmode::Image image_;
  std::vector<uint8_t> rgba_;
  bool key_arrived_ = false;
  std::bitset<SDL_NUM_SCANCODES> held_;  // keys down
  int64_t changed_ns_ = 0;               // when the screen last changed, blinking aside
};

PageScreen* g_screen = nullptr;
// What web_open opened, for the next run.
std::optional<open_pack::OpenedPack> g_opened;

}  // namespace

}  // namespace web

extern "C" {

// Runs the program on a pack in the folder `pack_dir` of the page's file system (its
// ansi.dat); returns the exit code. The font is the page's own, unpacked.
EMSCRIPTEN_KEEPALIVE int web_run(const char* pack_dir) {
  // What web_open opened before this run, if anything: "ansi.dat" in any folder.
  std::optional<open_pack::OpenedPack> opened;
  opened.swap(web::g_opened);
  run::Options options;
  options.font_path = "/veltrix/font.psf";
  options.machine.dos_directory = pack_dir;
  if (opened && opened->mapped) options.machine.mapped_files.push_back(opened->file);
  options.machine.rom_font_8 = run::LoadRomFont8("/veltrix/fonts/");
  constexpr run::RunStyle kStyle{.time_mode = machine::TimeMode::kReal,
                                 .console = run::ConsoleCopy::kKept,
                                 .kept_lines = platform::kTextRows};
  run::Runtime run(options, kStyle);
  if (!run.Open()) return run::kUsageExitCode;
  auto sound = std::make_unique<web::PageSound>();
  std::string error;
  web::PageScreen screen(run, *run.Font(&error), options.machine.adlib ? sound.get() : nullptr);
  run.UseLiveSound(std::move(sound));
  web::g_screen = &screen;
  const int exit_code = run.Run(MainSequence, screen);
  // The screen the program left (the credits line), as the monitor goes on showing it, its
  // cursor shown (nothing blinks it any more); not for a run the page stopped.
  if (!PageStopAsked()) {
    machine::Frame last = run.Machine().CaptureFrame();
    last.cursor_visible_phase = true;
    screen.Show(last, run.Frames().Take(last));
  }
  screen.SendTail();
  web::g_screen = nullptr;
  return run.Finish(exit_code);
}

// Opens `path` in the page's file system (a pack of any name, a picture, text or module, a
// folder) as the viewer opens what it is pointed at, for the next web_run, lending a release
// what it lacks from the demo pack. Returns "ok:" and what was opened (the viewer's words;
// may be empty) and its warnings, a line each, or "error:" and why it cannot be shown.
EMSCRIPTEN_KEEPALIVE const char* web_open(const char* path) {
  static std::string answer;
  open_pack::OpenedPack opened;
  std::string error;
  if (!open_pack::OpenPack(path, "/demo/ansi.dat", &opened, &error)) {
    web::g_opened.reset();
    answer = "error:" + error;
    return answer.c_str();
  }
  answer = "ok:" + opened.message;
  for (const std::string& warning : opened.warnings) answer += "\n" + warning;
  web::g_opened = std::move(opened);
  return answer.c_str();
}

// A key went down (or repeated) or up: `usage` is its USB HID usage, as SDL's scancodes
// number the keys.
EMSCRIPTEN_KEEPALIVE void web_key(int usage, int down) {
  if (web::g_screen) web::g_screen->Key(usage, down != 0);
}

// The rates of the page's choosers: pictures arriving at `baud` bits a second (0: at once)
// and scrolling by themselves at `autoscroll` rows a second (0: not), as --baud and
// --autoscroll; the program running takes them at once, else the next run starts with them.
EMSCRIPTEN_KEEPALIVE void web_set_motion(int baud, int autoscroll) {
  const auto rate = static_cast<uint32_t>(std::clamp(baud, 0, 1000000));
  const auto rows = static_cast<uint16_t>(std::clamp(autoscroll, 0, 1000));
  if (web::g_screen) {
    web::g_screen->SetMotion(rate, rows);
  } else {
    ModemRate = rate;
    AutoscrollRate = rows;
  }
}

// The modem speed the program is at (its B key steps it), for the page's chooser.
EMSCRIPTEN_KEEPALIVE int web_modem_rate() { return static_cast<int>(ModemRate); }

// The machine's time now, in nanoseconds (the clock of the register writes' stamps); -1
// when no program runs.
EMSCRIPTEN_KEEPALIVE double web_now_ns() {
  return web::g_screen ? static_cast<double>(web::g_screen->NowNs()) : -1;
}

// Where a frame of image_w x image_h goes on an output of output_w x output_h device pixels,
// as the window lays it out with --scale=`scaling` (sharp, integer or smooth; another name is
// sharp): x, y, w, h, exact, prescale_x, prescale_y into out[0..6].
EMSCRIPTEN_KEEPALIVE void web_layout(int output_w, int output_h, int image_w, int image_h,
                                     int aspect, const char* scaling, int* out) {
  window::Scaling mode = window::Scaling::kSharp;
  if (!window::ParseScaling(scaling, &mode)) mode = window::Scaling::kSharp;
  const window::Layout layout =
      window::ComputeLayout(output_w, output_h, image_w, image_h, aspect != 0, mode);
  const int values[] = {layout.picture.x,     layout.picture.y,  layout.picture.w, layout.picture.h,
                        layout.exact ? 1 : 0, layout.prescale_x, layout.prescale_y};
  for (int i = 0; i < 7; ++i) out[i] = values[i];
}

}  // extern "C"
