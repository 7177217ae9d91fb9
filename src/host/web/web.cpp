// The web page's front-end: the program in real time on the page, which drives it from
// page.js. The page calls web_run, which runs the program until it ends; the program's
// waits (halts, delays, retrace polls far from a retrace) become awaited promises of the
// page (emscripten's asyncify), so the page's events, drawing and sound go on meanwhile.
// Keys come in through web_key while the program waits; frames go out through
// PageShowFrame as RGBA rows, and the page puts them on its canvas at its next animation
// frame; the chip's samples go out through PageSamples.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/globals.h"
#include "formats/cp437/cp437.h"
#include "host/textmode/console_transcript.h"
#include "host/textmode/textmode.h"
#include "host/window/keys.h"
#include "host/window/view.h"
#include "pc/machine/machine.h"
#include "pc/opl2/chip.h"
#include "pc/opl2/output_stage.h"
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
class PageSound : public machine::OplSink, public opl2::SampleSink {
 public:
  void OnOplWrite(const machine::OplWrite& write) override {
    renderer_.Write(write.time_ns, write.reg, write.value);
  }
  void OnSamples(const int16_t* samples, size_t count) override {
    pending_.insert(pending_.end(), samples, samples + count);
  }
  void Flush(int64_t now_ns) {
    renderer_.RenderUntil(now_ns);
    if (pending_.empty()) return;
    PageSamples(pending_.data(), static_cast<int>(pending_.size()), static_cast<double>(sent_));
    sent_ += static_cast<int64_t>(pending_.size());
    pending_.clear();
  }

 private:
  opl2::Chip chip_;
  opl2::CardOutput card_{*this};
  opl2::StampedRenderer renderer_{chip_, card_};
  std::vector<int16_t> pending_;
  int64_t sent_ = 0;  // samples handed to the page
};

class PageHost : public machine::MachineHost {
 public:
  PageHost(machine::Machine& m, const textmode::Font& font, PageSound* sound)
      : m_(m), font_(font), sound_(sound) {}

  void OnFrame(const machine::Frame& frame) override {
    if (sound_) sound_->Flush(m_.NowNs());
    const window::RowSpan changed =
        shown_ ? window::ChangedRows(*shown_, frame) : window::RowSpan{0, machine::kFrameRows};
    if (changed.Empty()) return;
    shown_ = frame;
    textmode::RenderFrame(frame, font_, image_);
    const int first = changed.first * font_.height, end = changed.end * font_.height;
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

  void OnConsoleText(std::string_view cp437) override {
    tail_.Append(cp437);
    const std::string utf8 = textmode::Cp437ToUtf8(cp437, textmode::Cp437Controls::kTeletype);
    PageConsoleText(utf8.data(), static_cast<int>(utf8.size()), 0);
  }

  void SendTail() const {
    const std::string utf8 =
        textmode::Cp437ToUtf8(tail_.JoinedText(), textmode::Cp437Controls::kTeletype);
    PageConsoleText(utf8.data(), static_cast<int>(utf8.size()), 1);
  }

  void WaitHost(int64_t deadline_ns) override {
    if (sound_) sound_->Flush(m_.NowNs());
    const int64_t left_ns = deadline_ns - m_.NowNs();
    if (left_ns > 0 && !key_arrived_) PageWait(static_cast<double>(left_ns) / 1e6);
    key_arrived_ = false;
    if (PageStopAsked()) throw machine::ProgramExit{0};
  }

  void PollHost() override {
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
    for (uint8_t code : bytes) m_.QueueScanCode(m_.NowNs(), code);
    if (bytes.count > 0) key_arrived_ = true;
  }

 private:
  machine::Machine& m_;
  const textmode::Font& font_;
  PageSound* sound_;
  std::optional<machine::Frame> shown_;
  textmode::Image image_;
  std::vector<uint8_t> rgba_;
  // The last lines, as many as the screen holds, shown on the page when the run ends.
  textmode::ConsoleTranscript tail_{machine::kFrameRows};
  bool key_arrived_ = false;
};

PageHost* g_host = nullptr;

}  // namespace

}  // namespace web

extern "C" {

// Runs the program on a pack in the folder `pack_dir` of the page's file system (its
// ansi.dat); returns the exit code. The font is the page's own, unpacked.
EMSCRIPTEN_KEEPALIVE int web_run(const char* pack_dir) {
  std::string err;
  textmode::Font font;
  if (!textmode::LoadPsfFont("/veltrix/font.psf", &font, &err)) {
    std::fprintf(stderr, "veltrix: %s\n", err.c_str());
    return 2;
  }
  machine::MachineConfig config;
  config.time_mode = machine::TimeMode::kReal;
  config.dos_directory = pack_dir;
  machine::Machine m(config);
  web::PageSound sound;
  web::PageHost host(m, font, config.adlib ? &sound : nullptr);
  m.SetHost(&host);
  if (config.adlib) m.AddOplSink(&sound);
  web::g_host = &host;
  const int exit_code = m.Run(MainSequence);
  host.SendTail();
  web::g_host = nullptr;
  if (config.adlib) m.RemoveOplSink(&sound);
  m.SetHost(nullptr);
  if (!m.LastRunError().empty()) std::fprintf(stderr, "%s\n", m.LastRunError().c_str());
  return exit_code;
}

// A key went down (or repeated) or up: `usage` is its USB HID usage, as SDL's scancodes
// number the keys.
EMSCRIPTEN_KEEPALIVE void web_key(int usage, int down) {
  if (web::g_host) web::g_host->Key(usage, down != 0);
}

// The rates of the page's choosers: pictures arriving at `baud` bits a second (0: at once)
// and scrolling by themselves at `autoscroll` rows a second (0: not), as --baud and
// --autoscroll; the program running takes them at once, else the next run starts with them.
EMSCRIPTEN_KEEPALIVE void web_set_motion(int baud, int autoscroll) {
  const auto rate = static_cast<uint32_t>(std::clamp(baud, 0, 1000000));
  const auto rows = static_cast<uint16_t>(std::clamp(autoscroll, 0, 1000));
  if (web::g_host) {
    web::g_host->SetMotion(rate, rows);
  } else {
    ModemRate = rate;
    AutoscrollRate = rows;
  }
}

// The machine's time now, in nanoseconds (the clock of the register writes' stamps); -1
// when no program runs.
EMSCRIPTEN_KEEPALIVE double web_now_ns() {
  return web::g_host ? static_cast<double>(web::g_host->NowNs()) : -1;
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
