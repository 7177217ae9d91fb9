// A private X server (Xvfb on a free display) with the veltrix window in it, driven the
// way a user would: real key events through the XTEST extension (xdotool), screenshots of
// the window (ImageMagick's import), a close request as a window manager sends it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/read_file.h"
#include "support/wait_until.h"

namespace window_test {

using namespace std::chrono_literals;

using testing_support::ReadFile;

inline bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

using testing_support::WaitUntil;

// A child process with its output in files.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { Kill(); }

  // Starts argv[0] (a path) in `dir` with `env` added to the environment. Standard output
  // and error go to the files; file descriptor `keep_fd`, if not -1, stays open as it is.
  bool Start(const std::vector<std::string>& argv, const std::filesystem::path& dir,
             const std::vector<std::string>& env, const std::filesystem::path& out,
             const std::filesystem::path& err, int keep_fd = -1) {
    Kill();
    status_.reset();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that crashed
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null_fd = ::open("/dev/null", O_RDONLY);
      ::dup2(null_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      for (int fd = 3; fd < 256; ++fd) {
        if (fd != keep_fd) ::close(fd);
      }
      for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    return true;
  }

  // The exit code once the process has ended (-signal when killed), or nothing after
  // `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    WaitUntil(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
          return true;
        },
        timeout);
    return status_;
  }

  void Kill() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = -SIGKILL;
    }
  }

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* Pixel(int x, int y) const { return rgb.data() + 3 * (size_t(y) * width + x); }
};

// Reads a binary PPM (P6, maxval 255), as ImageMagick writes it.
inline bool ParsePpm(const std::string& bytes, Image* image) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> image->width >> image->height >> maxval;
  if (magic != "P6" || maxval != 255 || image->width <= 0) return false;
  in.get();
  image->rgb.resize(size_t(image->width) * image->height * 3);
  in.read(reinterpret_cast<char*>(image->rgb.data()),
          static_cast<std::streamsize>(image->rgb.size()));
  return static_cast<size_t>(in.gcount()) == image->rgb.size();
}

class XSession {
 public:
  static bool ToolsInstalled() {
    return OnPath("Xvfb") && OnPath("xdotool") && OnPath("import") && OnPath("convert");
  }

  ~XSession() {
    if (display_) XCloseDisplay(display_);
    wm_.Kill();
    server_.Kill();
  }

  // Starts Xvfb with a screen of w x h on a display number it picks itself.
  bool Start(const std::filesystem::path& dir, int w, int h) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
    const bool started = server_.Start({XvfbPath(), "-displayfd", std::to_string(fds[1]), "-screen",
                                        "0", screen, "-nolisten", "tcp", "-noreset"},
                                       dir, {}, dir / "xvfb.out", dir / "xvfb.err", fds[1]);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (started && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return false;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    // A request about a window that is gone (or was never found) fails the test that made
    // it, instead of Xlib's default handler ending the whole test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return display_ != nullptr;
  }

  pid_t ServerPid() const { return server_.Pid(); }

  // A window manager (openbox), for what needs one: full screen. False when not installed.
  bool StartWindowManager(const std::filesystem::path& dir) {
    if (!OnPath("openbox")) return false;
    const std::string path = Which("openbox");
    if (!wm_.Start({path, "--sm-disable"}, dir, {"DISPLAY=" + name_}, dir / "wm.out",
                   dir / "wm.err")) {
      return false;
    }
    // Running once it has claimed the screen's window-manager selection and maps a window
    // of its own. A map request that reaches openbox while it is still starting can be lost
    // for good (and SDL waits for its window to be mapped without a timeout), so the probe
    // window asks again until it is shown.
    const Atom selection = XInternAtom(display_, "WM_S0", False);
    if (!WaitUntil([&] { return XGetSelectionOwner(display_, selection) != None; }, 5s)) {
      return false;
    }
    const Window probe =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    const bool managed = WaitUntil(
        [&] {
          XWindowAttributes attributes{};
          XGetWindowAttributes(display_, probe, &attributes);
          if (attributes.map_state == IsViewable) return true;
          XMapWindow(display_, probe);
          XFlush(display_);
          return false;
        },
        5s);
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    if (!managed) wm_.Kill();  // the test goes on without one
    return managed;
  }

  const std::string& Name() const { return name_; }

  // Runs a shell command with DISPLAY set; its standard output.
  std::string Shell(const std::string& command, int* status = nullptr) const {
    const std::string line = "DISPLAY=" + name_ + " " + command;
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
      char buffer[65536];
      size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      const int code = ::pclose(pipe);
      if (status) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    }
    return out;
  }

  // The id of the mapped window titled "Veltrix", waiting for it up to 20 s; 0 if none.
  unsigned long FindWindow() const {
    const std::string out =
        Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Veltrix$' 2>/dev/null");
    return out.empty() ? 0 : std::stoul(out);
  }

  // Gives the window the keyboard focus (and raises it, with a window manager).
  void Focus(unsigned long window) const {
    Shell("xdotool " + std::string(wm_.Pid() > 0 ? "windowactivate" : "windowfocus") + " --sync " +
          std::to_string(window));
  }
  // Key events through XTEST: `xdotool key` names (Return, Escape, alt+Return) or text.
  void Keys(const std::string& keys) const { Shell("xdotool key --delay 60 " + keys); }
  void Type(const std::string& text) const { Shell("xdotool type --delay 60 '" + text + "'"); }
  void Hold(const std::string& key, std::chrono::milliseconds how_long) const {
    Shell("xdotool keydown " + key);
    std::this_thread::sleep_for(how_long);
    Shell("xdotool keyup " + key);
  }

  void Resize(unsigned long window, int w, int h) const {
    Shell("xdotool windowsize --sync " + std::to_string(window) + " " + std::to_string(w) + " " +
          std::to_string(h));
  }

  void Move(unsigned long window, int x, int y) const {
    Shell("xdotool windowmove --sync " + std::to_string(window) + " " + std::to_string(x) + " " +
          std::to_string(y));
  }

  // The window's size as the X server has it.
  std::pair<int, int> Size(unsigned long window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return {attributes.width, attributes.height};
  }

  // The window's content, through ImageMagick.
  Image Screenshot(unsigned long window) const {
    Image image;
    if (!ParsePpm(Shell("import -window " + std::to_string(window) + " -depth 8 ppm:- 2>/dev/null"),
                  &image)) {
      return {};
    }
    return image;
  }

  // What a window manager sends when the user closes the window: WM_DELETE_WINDOW.
  void RequestClose(unsigned long window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  static std::string Which(const std::string& program) {
    std::string path;
    if (FILE* pipe = ::popen(("command -v " + program).c_str(), "r")) {
      char buffer[4096];
      if (std::fgets(buffer, sizeof buffer, pipe)) path = buffer;
      ::pclose(pipe);
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
  }
  static std::string XvfbPath() { return Which("Xvfb"); }

  Process server_;
  Process wm_;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace window_test
