#include "host/window/window.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/audio.h"
#include "host/run/run.h"
#include "host/textmode/console_transcript.h"
#include "host/textmode/textmode.h"
#include "host/window/event_wait.h"
#include "host/window/keys.h"
#include "host/window/video.h"
#include "host/window/view.h"
#include "pc/machine/devices.h"

namespace window {

namespace {

constexpr int64_t kPumpIntervalNs = 100'000'000;
constexpr int64_t kLastScreenHoldNs = 2'000'000'000;

// Ctrl+C (SIGINT), SIGTERM and SIGHUP end the run as closing the window does, with exit
// code 128 + the signal's number, as the terminal front-end ends: the handler only notes
// the signal (and cuts a wait short); the host ends the run at its next call.
volatile std::sig_atomic_t g_signal = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void NoteSignal(int number) { g_signal = number; }

class SignalCatcher {
 public:
  SignalCatcher() {
    g_signal = 0;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &action, &saved_[i]);
    }
  }
  ~SignalCatcher() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &saved_[i], nullptr);
    }
  }
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;

 private:
  struct sigaction saved_[std::size(kEndingSignals)]{};
};

void EndOnSignal() {
  if (g_signal != 0) throw machine::ProgramExit{run::SignalExitCode(g_signal)};
}

class WindowHost : public machine::MachineHost {
 public:
  WindowHost(machine::Machine& m, Video& video, const textmode::Font& font,
             machine::WavRecorder* wav)
      : m_(m), video_(video), font_(font), clock_(m.Clock()), wav_(wav), wait_(video.Window()) {}

  void OnFrame(const machine::Frame& frame) override {
    if (wav_) wav_->RenderUntil(m_.NowNs());
    const RowSpan changed = shown_ ? ChangedRows(*shown_, frame) : RowSpan{0, machine::kFrameRows};
    if (changed.Empty()) return;
    shown_ = frame;
    stale_ = stale_.Empty() ? changed
                            : RowSpan{std::min(stale_.first, changed.first),
                                      std::max(stale_.end, changed.end)};
    if (video_.Visible()) Draw();
  }

  void OnConsoleText(std::string_view cp437) override { tail_.Append(cp437); }

  void WaitHost(int64_t deadline_ns) override {
    for (;;) {
      EndOnSignal();
      // SDL is pumped when the display may have sent something: after a wait that saw
      // input, after drawing (its round trips can queue events), and now and then.
      const int64_t now_ns = clock_.NowNs();
      if (pump_due_ || now_ns - last_pump_ns_ >= kPumpIntervalNs) {
        pump_due_ = false;
        last_pump_ns_ = now_ns;
        if (Poll()) return;
      }
      if (!wait_.Wait(deadline_ns - clock_.NowNs())) return;
      pump_due_ = true;
    }
  }

  void PollHost() override {
    EndOnSignal();
    last_pump_ns_ = clock_.NowNs();
    pump_due_ = false;
    Poll();
  }

  const textmode::ConsoleTranscript& Tail() const { return tail_; }

  // Whether the user ended the run: closed the window or sent a signal.
  bool EndedByUser() const { return closed_ || g_signal != 0; }

  // After the program has ended: `frame`, its last screen, stays in the window for hold_ns,
  // or until a key is pressed, the window is closed or a signal comes.
  void HoldLastScreen(const machine::Frame& frame, int64_t hold_ns) {
    // The frame on the screen stays until the next retrace, as on a monitor: a last frame
    // drawn just before the end (the outro's white flash) is not cut short.
    if (shown_) {
      const int64_t next_ns = machine::FrameClock::RetraceStartNs(
          machine::FrameClock::FrameAtOrAfter(shown_->time_ns + 1));
      for (int64_t left_ns; (left_ns = next_ns - clock_.NowNs()) > 0;) wait_.Wait(left_ns);
    }
    OnFrame(frame);
    const int64_t end_ns = machine::MachineClock::SteadyNs() + hold_ns;
    for (;;) {
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && !event.key.repeat) ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
          return;
        }
        if (event.type == SDL_WINDOWEVENT) video_.Present();
      }
      const int64_t left_ns = end_ns - machine::MachineClock::SteadyNs();
      if (g_signal != 0 || left_ns <= 0) return;
      wait_.Wait(left_ns);
    }
  }

 private:
  // Handles every event waiting; true when one gave the machine a key.
  bool Poll() {
    bool input = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) input = HandleEvent(event) || input;
    return input;
  }

  // Shows the frame's rows that changed since the last one shown. A blinking cursor (or
  // blinking text) on a still screen alternates between two frames: the picture of the one
  // before the last is kept, and used again when the frame looks the same.
  void Draw() {
    Picture& other = pictures_[1 - current_];
    if (!other.frame || !LooksTheSame(*other.frame, *shown_)) {
      textmode::RenderFrame(*shown_, font_, other.image);
      other.frame = shown_;
    }
    current_ = 1 - current_;
    video_.Show(other.image, stale_.first * font_.height, stale_.end * font_.height);
    stale_ = {};
    pump_due_ = true;
  }

  void Queue(const KeyBytes& bytes) {
    for (uint8_t code : bytes) m_.QueueScanCode(m_.NowNs(), code);
  }

  // Returns true when the event gave the machine a key.
  bool HandleEvent(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        throw machine::ProgramExit{0};
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            closed_ = true;
            throw machine::ProgramExit{0};
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!stale_.Empty()) {
              Draw();
            } else {
              video_.Present();
            }
            break;
          default:
            break;
        }
        return false;
      case SDL_RENDER_DEVICE_RESET:
      case SDL_RENDER_TARGETS_RESET:
        video_.ResetTextures();
        if (shown_) {
          stale_ = {0, machine::kFrameRows};
          Draw();
        }
        return false;
      case SDL_KEYDOWN: {
        const SDL_Scancode key = event.key.keysym.scancode;
        const bool enter = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
        if (enter && (event.key.keysym.mod & KMOD_ALT) != 0) {
          if (!event.key.repeat) video_.ToggleFullscreen();
          held_back_[key] = true;  // its release is not the program's either
          return false;
        }
        // A repeat is the typematic repeat: the make code again.
        const KeyBytes bytes = MakeBytes(key);
        Queue(bytes);
        return bytes.count > 0;
      }
      case SDL_KEYUP: {
        const SDL_Scancode key = event.key.keysym.scancode;
        if (held_back_[key]) {
          held_back_[key] = false;
          return false;
        }
        const KeyBytes bytes = BreakBytes(key);
        Queue(bytes);
        return bytes.count > 0;
      }
      default:
        return false;
    }
  }

  machine::Machine& m_;
  Video& video_;
  const textmode::Font& font_;
  const machine::MachineClock& clock_;
  machine::WavRecorder* wav_;
  EventWait wait_;
  bool pump_due_ = true;
  bool closed_ = false;  // the user closed the window
  int64_t last_pump_ns_ = 0;
  std::optional<machine::Frame> shown_;  // the frame last drawn (or to be drawn)
  RowSpan stale_;                        // its rows that are not in the window yet
  struct Picture {
    std::optional<machine::Frame> frame;  // what image shows
    textmode::Image image;
  };
  std::array<Picture, 2> pictures_;
  int current_ = 0;  // the picture in the window
  // The last lines, as many as the screen holds: the most the user could still have had in
  // view, printed to the terminal after the window closes.
  textmode::ConsoleTranscript tail_{machine::kFrameRows};
  std::array<bool, SDL_NUM_SCANCODES> held_back_{};
};

// Where a video driver shows its windows, for messages.
std::string DriverPlace(const std::string& driver) {
  auto place = [](const char* variable) {
    const char* value = std::getenv(variable);
    return std::string(variable) + "=" + (value ? value : "");
  };
  if (driver == "x11") return place("DISPLAY");
  if (driver == "wayland") return place("WAYLAND_DISPLAY");
  return "SDL_VIDEODRIVER=" + driver;
}

}  // namespace

bool Available(const run::Options& /*options*/, std::string* error) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    *error = "DISPLAY and WAYLAND_DISPLAY are not set";
    return false;
  }
  return OpenDisplay(error);
}

bool OpenDisplay(std::string* error) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  SDL_SetHint(SDL_HINT_APP_NAME, "Veltrix");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the front-end catches the signals itself
  auto set = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
  };
  std::vector<std::string> drivers;
  if (set("SDL_VIDEODRIVER")) {
    drivers.emplace_back(std::getenv("SDL_VIDEODRIVER"));
  } else {
    if (set("DISPLAY")) drivers.emplace_back("x11");
    if (set("WAYLAND_DISPLAY")) {
      // Without XDG_RUNTIME_DIR a relative name leads nowhere (and the library says so on
      // standard error).
      if (set("XDG_RUNTIME_DIR") || std::getenv("WAYLAND_DISPLAY")[0] == '/') {
        drivers.emplace_back("wayland");
      } else if (drivers.empty()) {
        *error = "cannot open a window: WAYLAND_DISPLAY is set but XDG_RUNTIME_DIR is not";
        return false;
      }
    }
  }
  if (drivers.empty()) {
    *error = "no display: DISPLAY and WAYLAND_DISPLAY are not set";
    return false;
  }
  std::string failures;
  for (const std::string& driver : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    // SDL says "<driver> not available" when it cannot connect.
    const std::string sdl_error = SDL_GetError();
    failures += (failures.empty() ? "" : "; ") + (sdl_error == driver + " not available"
                                                      ? "cannot connect to " + DriverPlace(driver)
                                                      : DriverPlace(driver) + ": " + sdl_error);
  }
  *error = "cannot open a window (" + failures + ")";
  return false;
}

int RunWindowFrontEnd(const run::Options& options, const run::Program& program) {
  std::string error;
  textmode::Font font;
  const bool font_loaded = options.font_path.empty()
                               ? textmode::LoadDefaultFont(&font, &error)
                               : textmode::LoadPsfFont(options.font_path, &font, &error);
  if (!font_loaded) {
    std::cerr << "veltrix: " << error << "\n";
    return run::kUsageExitCode;
  }
  run::RunSetup setup(options, machine::TimeMode::kReal);
  if (!setup.OpenRecorders(std::cerr)) return run::kUsageExitCode;

  const SignalCatcher signals;
  if (!OpenDisplay(&error)) {
    std::cerr << "veltrix: " << error << "\n";
    return run::kUsageExitCode;
  }
  SDL_StopTextInput();  // keys only; no input method between the keyboard and the program
  int exit_code = 0;
  std::string run_error;
  textmode::ConsoleTranscript tail;
  {
    Video video;
    const int image_w = machine::kFrameColumns * textmode::kVgaCellWidth;
    const int image_h = machine::kFrameRows * font.height;
    Scaling scaling = Scaling::kSharp;
    if (!options.scale.empty()) ParseScaling(options.scale, &scaling);  // checked by the launcher
    if (!video.Open(image_w, image_h, options.aspect_correction, scaling, &error)) {
      std::cerr << "veltrix: " << error << "\n";
      SDL_Quit();
      return run::kUsageExitCode;
    }

    machine::Machine m(setup.Config());
    audio::LiveAudio sound;
    if (setup.Config().adlib) {
      sound.SetNoDeviceNotice(
          [](const std::string& why) { std::cerr << "veltrix: " << why << "\n"; });
      sound.Start(&m.Clock());
      m.AddOplSink(&sound);
    }
    setup.Attach(m);

    WindowHost host(m, video, font, setup.Wav());
    m.SetHost(&host);
    exit_code = m.Run(program);
    m.SetHost(nullptr);
    sound.Stop();
    m.RemoveOplSink(&sound);
    // The program's last screen (the credits line) stays a moment for the user to read.
    if (!host.EndedByUser()) host.HoldLastScreen(m.CaptureFrame(), kLastScreenHoldNs);
    // A signal after the program's end (in the hold or just before it) ends the run as one
    // at any other time does.
    if (g_signal != 0) exit_code = run::SignalExitCode(g_signal);
    exit_code = setup.Finish(m, exit_code, std::cerr);
    run_error = m.LastRunError();
    tail = host.Tail();
  }
  SDL_Quit();
  std::cout << tail.Text() << std::flush;
  if (!run_error.empty() && !run::StandardErrorIsFile()) std::cerr << run_error << "\n";
  return exit_code;
}

}  // namespace window
