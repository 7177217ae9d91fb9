#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/audio.h"
#include "host/host_files/host_files.h"
#include "host/run/runtime.h"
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

class WindowScreen : public run::Screen {
 public:
  WindowScreen(run::Runtime& run, Video& video, const textmode::Font& font)
      : run_(run),
        m_(run.Machine()),
        video_(video),
        font_(font),
        clock_(m_.Clock()),
        frames_(run.Frames()),
        wait_(video.Window()) {}

  void Show(const machine::Frame& /*frame*/, bool changed) override {
    if (changed && video_.Visible()) Draw();
  }

  void Wait(int64_t deadline_ns) override {
    for (;;) {
      run_.EndOnSignal();
      // SDL is pumped when the display may have sent something: after a wait that saw
      // input, after drawing (its round trips can queue events), and now and then.
      const int64_t now_ns = clock_.NowNs();
      if (pump_due_ || now_ns - last_pump_ns_ >= kPumpIntervalNs) {
        pump_due_ = false;
        last_pump_ns_ = now_ns;
        if (PumpEvents()) return;
      }
      if (!wait_.Wait(deadline_ns - clock_.NowNs())) return;
      pump_due_ = true;
    }
  }

  void Poll() override {
    last_pump_ns_ = clock_.NowNs();
    pump_due_ = false;
    PumpEvents();
  }

  // Whether the user ended the run: closed the window or sent a signal.
  bool EndedByUser() const { return closed_ || run_.EndingSignal() != 0; }

  // After the program has ended: `frame`, its last screen, stays in the window for hold_ns,
  // or until a key is pressed, the window is closed or a signal comes.
  void HoldLastScreen(const machine::Frame& frame, int64_t hold_ns) {
    // The frame on the screen stays until the next retrace, as on a monitor: a last frame
    // drawn just before the end (the outro's white flash) is not cut short.
    if (const std::optional<machine::Frame>& shown = frames_.Shown()) {
      const int64_t next_ns = machine::FrameClock::RetraceStartNs(
          machine::FrameClock::FrameAtOrAfter(shown->time_ns + 1));
      for (int64_t left_ns; (left_ns = next_ns - clock_.NowNs()) > 0;) wait_.Wait(left_ns);
    }
    Show(frame, frames_.Take(frame));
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
      if (run_.EndingSignal() != 0 || left_ns <= 0) return;
      wait_.Wait(left_ns);
    }
  }

 private:
  // Handles every event waiting; true when one gave the machine a key.
  bool PumpEvents() {
    bool input = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) input = HandleEvent(event) || input;
    return input;
  }

  // Shows the frame's rows that changed since the last one shown. A blinking cursor (or
  // blinking text) on a still screen alternates between two frames: the picture of the one
  // before the last is kept, and used again when the frame looks the same.
  void Draw() {
    const machine::Frame& shown = *frames_.Shown();
    Picture& other = pictures_[1 - current_];
    if (!other.frame || !LooksTheSame(*other.frame, shown)) {
      textmode::RenderFrame(shown, font_, other.image);
      other.frame = shown;
    }
    current_ = 1 - current_;
    const RowSpan stale = frames_.TakeStale();
    const int cell_height = textmode::CellHeight(shown, font_);
    video_.Show(other.image, stale.first * cell_height, stale.end * cell_height);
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
            if (!frames_.Stale().Empty()) {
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
        if (frames_.Shown()) {
          frames_.AllStale();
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

  run::Runtime& run_;
  machine::Machine& m_;
  Video& video_;
  const textmode::Font& font_;
  const machine::MachineClock& clock_;
  run::FrameChanges& frames_;
  EventWait wait_;
  bool pump_due_ = true;
  bool closed_ = false;  // the user closed the window
  int64_t last_pump_ns_ = 0;
  struct Picture {
    std::optional<machine::Frame> frame;  // what image shows
    textmode::Image image;
  };
  std::array<Picture, 2> pictures_;
  int current_ = 0;  // the picture in the window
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
  // The console's last lines, as many as the screen holds (the most the user could still
  // have had in view), are printed to the terminal after the window closes.
  const run::RunStyle style{.time_mode = machine::TimeMode::kReal,
                            .end_on_signals = true,
                            .console = run::ConsoleCopy::kAfterRun,
                            .kept_lines = platform::kTextRows};
  run::Runtime run(options, style);
  if (!run.Open()) return run::kUsageExitCode;
  run.UseLiveSound(std::make_unique<audio::LiveAudio>());
  std::string error;
  if (!OpenDisplay(&error)) {
    host_files::Say("veltrix", error);
    return run::kUsageExitCode;
  }
  SDL_StopTextInput();  // keys only; no input method between the keyboard and the program
  int exit_code = 0;
  {
    const textmode::Font& font = *run.Font(&error);
    Video video;
    const int image_w = machine::kFrameColumns * textmode::kVgaCellWidth;
    const int image_h = platform::kTextRows * font.height;
    if (!video.Open(image_w, image_h, options.aspect_correction, options.scale, &error)) {
      host_files::Say("veltrix", error);
      SDL_Quit();
      return run::kUsageExitCode;
    }
    WindowScreen screen(run, video, font);
    exit_code = run.Run(program, screen);
    // The program's last screen (the credits line) stays a moment for the user to read.
    if (!screen.EndedByUser()) {
      screen.HoldLastScreen(run.Machine().CaptureFrame(), kLastScreenHoldNs);
    }
  }
  SDL_Quit();
  return run.Finish(exit_code);
}

}  // namespace window
