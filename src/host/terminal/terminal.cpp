// The terminal front-end's host: frames drawn as they come, input read while the machine
// waits and every 2 ms while it is busy, signals and resizes, and the end of the run.
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "host/audio/audio.h"
#include "host/run/run.h"
#include "host/terminal/session.h"
#include "host/textmode/console_transcript.h"

namespace terminal {

namespace {

using machine::Frame;
using machine::kFrameColumns;
using machine::kFrameRows;

// One frame of the VGA's 70.086 Hz clock, rounded up: a frame whose successor's retrace
// is already past is one of a catch-up after a stall, and only the last of those is drawn.
constexpr int64_t kFramePeriodNs = 14268124;

std::string TooSmallMessage(int columns, int rows) {
  return "Veltrix needs a terminal of at least " + std::to_string(kFrameColumns) + " x " +
         std::to_string(kFrameRows) + " characters; this one is " + std::to_string(columns) +
         " x " + std::to_string(rows) + ". Make it larger and the picture comes back.";
}

// The message word-wrapped to the terminal's width, one CUP per line.
std::string TooSmallScreen(int columns, int rows) {
  std::string out = "\x1b[0m\x1b[?25l\x1b[2J";
  const std::string text = TooSmallMessage(columns, rows);
  std::vector<std::string> lines(1);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    std::string& line = lines.back();
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<size_t>(columns)) {
      lines.push_back(word);
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
  }
  for (int i = 0; i < static_cast<int>(lines.size()) && i < rows; ++i) {
    out += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i].substr(0, columns);
  }
  return out;
}

class TerminalHost : public machine::MachineHost {
 public:
  TerminalHost(machine::Machine& m, TerminalSession& session, const TerminalOptions& options)
      : m_(m), session_(session) {
    encode_.depth = options.depth;
  }

  void Start() { CheckSize(); }

  const textmode::ConsoleTranscript& Transcript() const { return transcript_; }

  void OnFrame(const Frame& frame) override {
    last_ = frame;
    have_frame_ = true;
    if (frame.time_ns + kFramePeriodNs <= m_.NowNs()) return;
    if (fits_) Draw();
  }

  void OnConsoleText(std::string_view cp437) override { transcript_.Append(cp437); }

  void WaitHost(int64_t deadline_ns) override {
    const int64_t now_ns = m_.Clock().NowNs();
    const int64_t wake_ns = std::min(deadline_ns, decoder_.NextDeadlineNs());
    const bool input = Poll(std::max<int64_t>(0, wake_ns - now_ns));
    Service(m_.Clock().NowNs(), input);
  }

  void PollHost() override {
    const int64_t now_ns = m_.Clock().NowNs();
    const bool input = Poll(0);
    if (input || decoder_.NextDeadlineNs() <= now_ns) Service(now_ns, input);
  }

 private:
  // Waits up to timeout_ns for the terminal or a signal; true when either is readable.
  bool Poll(int64_t timeout_ns) {
    struct pollfd fds[2] = {{session_.InputFd(), POLLIN, 0}, {session_.SignalFd(), POLLIN, 0}};
    struct timespec timeout {
      static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)
    };
    const int ready = ::ppoll(fds, 2, &timeout, nullptr);
    if (ready <= 0) return false;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) End(kHangUpExitCode);
    return true;
  }

  [[noreturn]] void End(int exit_code) { throw machine::ProgramExit{exit_code}; }

  // Signals, then input, then timed releases; the scan codes go to the keyboard controller.
  void Service(int64_t now_ns, bool input) {
    SessionSignals signals;
    switch (session_.TakeSignals(&signals)) {
      case EndSignal::kInterrupt:
        End(kInterruptExitCode);
      case EndSignal::kTerminate:
        End(kTerminateExitCode);
      case EndSignal::kHangUp:
        End(kHangUpExitCode);
      case EndSignal::kNone:
        break;
    }
    if (input) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(session_.InputFd(), buffer, sizeof buffer)) > 0) {
        decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), now_ns);
        if (n < static_cast<ssize_t>(sizeof buffer)) break;
      }
      if (n < 0 && errno == EIO) End(kHangUpExitCode);
    }
    decoder_.Expire(now_ns);
    if (decoder_.InterruptRequested()) End(kInterruptExitCode);
    for (const ScanEvent& event : decoder_.TakeEvents()) {
      last_queued_ns_ = std::max(last_queued_ns_, event.time_ns);
      m_.QueueScanCode(last_queued_ns_, event.code);
    }
    if (decoder_.TakeStopRequest() || signals.stop) {
      // The machine's clock stands still while the process is stopped: the program goes
      // on where it was, as a stopped DOS box would.
      m_.Clock().Hold();
      session_.Suspend();
      m_.Clock().Release();
      CheckSize();  // the whole screen again, at the terminal's size now
    } else if (signals.continued) {
      session_.Resume();
      CheckSize();
    } else if (signals.resized) {
      CheckSize();
    }
  }

  // Lays the frame out in the middle of the terminal, or shows why it cannot.
  void CheckSize() {
    int columns = kFrameColumns, rows = kFrameRows;
    if (!session_.Size(&columns, &rows)) columns = kFrameColumns, rows = kFrameRows;
    fits_ = columns >= kFrameColumns && rows >= kFrameRows;
    shown_.reset();
    if (!fits_) {
      if (!session_.Write(TooSmallScreen(columns, rows))) End(kHangUpExitCode);
      return;
    }
    encode_.left = (columns - kFrameColumns) / 2;
    encode_.top = (rows - kFrameRows) / 2;
    if (have_frame_) Draw();
  }

  void Draw() {
    const std::string bytes = EncodeFrame(last_, shown_ ? &*shown_ : nullptr, encode_);
    shown_ = last_;
    if (!bytes.empty() && !session_.Write(bytes)) End(kHangUpExitCode);
  }

  machine::Machine& m_;
  TerminalSession& session_;
  EncodeOptions encode_;
  KeyDecoder decoder_;
  textmode::ConsoleTranscript transcript_;
  Frame last_;
  bool have_frame_ = false;
  std::optional<Frame> shown_;  // what the terminal shows; empty: not known
  bool fits_ = true;
  int64_t last_queued_ns_ = 0;
};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

ColourDepth ColourDepthFromEnvironment(const char* colorterm, const char* term) {
  const std::string_view colour_term = colorterm ? colorterm : "";
  if (colour_term == "truecolor" || colour_term == "24bit") return ColourDepth::k24Bit;
  if (term && std::string_view(term).find("256color") != std::string_view::npos) {
    return ColourDepth::k256;
  }
  return ColourDepth::k16;
}

bool ParseColourDepth(std::string_view text, ColourDepth* depth) {
  if (text == "16") {
    *depth = ColourDepth::k16;
  } else if (text == "256") {
    *depth = ColourDepth::k256;
  } else if (text == "24bit") {
    *depth = ColourDepth::k24Bit;
  } else {
    return false;
  }
  return true;
}

int RunTerminal(machine::Machine& m, const TerminalOptions& options,
                const std::function<void()>& program, int in_fd, int out_fd, std::ostream& error) {
  TerminalSession session;
  std::string what;
  if (!session.Open(in_fd, out_fd, &what)) {
    error << "veltrix: " << what << "\n";
    return run::kUsageExitCode;
  }
  TerminalHost host(m, session, options);
  struct HostBinding {
    machine::Machine& m;
    ~HostBinding() { m.SetHost(nullptr); }
  } binding{m};
  m.SetHost(&host);
  host.Start();
  // The machine sleeps until just before a retrace and then polls for it; the default 50 us
  // of timer slack would often wake it after the retrace's 64 us are over.
  const int previous_slack_ns = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  const int exit_code = m.Run(program);
  if (previous_slack_ns > 0) ::prctl(PR_SET_TIMERSLACK, previous_slack_ns, 0, 0, 0);
  session.Close();

  WriteAll(out_fd, host.Transcript().Text());
  if (!m.LastRunError().empty() && !run::StandardErrorIsFile(out_fd)) {
    error << m.LastRunError() << "\n";
  }
  return exit_code;
}

bool Available(const run::Options& /*options*/, std::string* error) {
  if (::isatty(STDOUT_FILENO) == 1) return true;
  *error = "standard output is not a terminal";
  return false;
}

int RunTerminalFrontEnd(const run::Options& options, const run::Program& program) {
  TerminalOptions terminal_options;
  if (options.colors.empty()) {
    terminal_options.depth =
        ColourDepthFromEnvironment(std::getenv("COLORTERM"), std::getenv("TERM"));
  } else {
    [[maybe_unused]] const bool known = ParseColourDepth(options.colors, &terminal_options.depth);
    assert(known && "the launcher checks --colors");
  }
  if (!::isatty(STDOUT_FILENO)) {
    std::cerr << "veltrix: --display=terminal needs a terminal on standard output\n";
    return run::kUsageExitCode;
  }
  // Keys come from the controlling terminal when standard input is redirected.
  int in_fd = STDIN_FILENO;
  int opened_fd = -1;
  if (!::isatty(in_fd)) {
    opened_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (opened_fd < 0) {
      std::cerr << "veltrix: --display=terminal needs a terminal to read keys from\n";
      return run::kUsageExitCode;
    }
    in_fd = opened_fd;
  }

  run::RunSetup setup(options, machine::TimeMode::kReal);
  if (!setup.OpenRecorders(std::cerr)) {
    if (opened_fd >= 0) ::close(opened_fd);
    return run::kUsageExitCode;
  }
  machine::Machine m(setup.Config());
  setup.Attach(m);
  // Sound through SDL's audio alone; no device means silence, said after the run (not over
  // the picture).
  audio::LiveAudio sound;
  std::string no_sound;
  if (setup.Config().adlib) {
    sound.SetNoDeviceNotice([&no_sound](const std::string& why) { no_sound = why; });
    sound.Start(&m.Clock());
    m.AddOplSink(&sound);
  }

  std::cout.flush();
  int exit_code = RunTerminal(m, terminal_options, program, in_fd, STDOUT_FILENO, std::cerr);
  sound.Stop();
  m.RemoveOplSink(&sound);
  if (!no_sound.empty()) std::cerr << "veltrix: " << no_sound << "\n";
  exit_code = setup.Finish(m, exit_code, std::cerr);
  if (opened_fd >= 0) ::close(opened_fd);
  return exit_code;
}

}  // namespace terminal
