// The terminal front-end's host: frames drawn as they come, input read while the machine
// waits and every 2 ms while it is busy, signals and resizes, and the end of the run.
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "host/audio/audio.h"
#include "host/host_files/host_files.h"
#include "host/run/runtime.h"
#include "host/terminal/session.h"
#include "pc/platform.h"

namespace terminal {

namespace {

using machine::Frame;
using machine::kFrameColumns;
// The smallest terminal the program is shown on: mode 3's screen. A frame of more rows is
// centred on a terminal that has room for it, else shown from its top as far as it goes.
constexpr int kLeastRows = platform::kTextRows;

// One frame of the VGA's 70.086 Hz clock, rounded up: a frame whose successor's retrace
// is already past is one of a catch-up after a stall, and only the last of those is drawn.
constexpr int64_t kFramePeriodNs = 14268124;

std::string TooSmallMessage(int columns, int rows) {
  return "Veltrix needs a terminal of at least " + std::to_string(kFrameColumns) + " x " +
         std::to_string(kLeastRows) + " characters; this one is " + std::to_string(columns) +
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

class TerminalScreen : public run::Screen {
 public:
  TerminalScreen(run::Runtime& run, TerminalSession& session, ColourDepth depth)
      : run_(run), m_(run.Machine()), session_(session) {
    encode_.depth = depth;
  }

  void Start() { CheckSize(); }

  // Every frame, changed or not: a frame of a catch-up is not drawn, and the next one is
  // drawn against what the terminal shows.
  void Show(const Frame& frame, bool /*changed*/) override {
    const bool new_layout = frame.rows != last_.rows;
    last_ = frame;
    have_frame_ = true;
    if (new_layout && fits_) Layout();
    if (frame.time_ns + kFramePeriodNs <= m_.NowNs()) return;
    if (fits_) Draw();
  }

  void Wait(int64_t deadline_ns) override {
    const int64_t now_ns = m_.Clock().NowNs();
    const int64_t wake_ns = std::min(deadline_ns, decoder_.NextDeadlineNs());
    const bool input = Poll(std::max<int64_t>(0, wake_ns - now_ns));
    Service(m_.Clock().NowNs(), input);
  }

  void Poll() override {
    const int64_t now_ns = m_.Clock().NowNs();
    const bool input = Poll(0);
    if (input || decoder_.NextDeadlineNs() <= now_ns) Service(now_ns, input);
  }

 private:
  // Waits up to timeout_ns for the terminal or a signal; true when either is readable.
  bool Poll(int64_t timeout_ns) {
    struct pollfd fds[3] = {{session_.InputFd(), POLLIN, 0},
                            {session_.SignalFd(), POLLIN, 0},
                            {run_.SignalFd(), POLLIN, 0}};
    struct timespec timeout {
      static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)
    };
    const int ready = ::ppoll(fds, 3, &timeout, nullptr);
    if (ready <= 0) return false;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) End(run::SignalExitCode(SIGHUP));
    return true;
  }

  [[noreturn]] void End(int exit_code) { throw machine::ProgramExit{exit_code}; }

  // Signals, then input, then timed releases; the scan codes go to the keyboard controller.
  void Service(int64_t now_ns, bool input) {
    run_.EndOnSignal();
    SessionSignals signals;
    session_.TakeSignals(&signals);
    if (input) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(session_.InputFd(), buffer, sizeof buffer)) > 0) {
        decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), now_ns);
        if (n < static_cast<ssize_t>(sizeof buffer)) break;
      }
      if (n < 0 && errno == EIO) End(run::SignalExitCode(SIGHUP));
    }
    decoder_.Expire(now_ns);
    if (decoder_.InterruptRequested()) End(run::SignalExitCode(SIGINT));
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
    int columns = kFrameColumns, rows = kLeastRows;
    if (!session_.Size(&columns, &rows)) columns = kFrameColumns, rows = kLeastRows;
    fits_ = columns >= kFrameColumns && rows >= kLeastRows;
    columns_ = columns;
    rows_ = rows;
    shown_.reset();
    if (!fits_) {
      if (!session_.Write(TooSmallScreen(columns, rows))) End(run::SignalExitCode(SIGHUP));
      return;
    }
    Layout();
  }

  // Places the last frame's rows on the terminal (see kLeastRows) and draws it whole.
  void Layout() {
    const int frame_rows = have_frame_ ? last_.rows : kLeastRows;
    encode_.left = (columns_ - kFrameColumns) / 2;
    encode_.top = std::max(0, (rows_ - frame_rows) / 2);
    encode_.rows = std::min(frame_rows, rows_);
    shown_.reset();
    if (have_frame_) Draw();
  }

  void Draw() {
    const std::string bytes = EncodeFrame(last_, shown_ ? &*shown_ : nullptr, encode_);
    shown_ = last_;
    if (!bytes.empty() && !session_.Write(bytes)) End(run::SignalExitCode(SIGHUP));
  }

  run::Runtime& run_;
  machine::Machine& m_;
  TerminalSession& session_;
  EncodeOptions encode_;
  KeyDecoder decoder_;
  Frame last_;
  bool have_frame_ = false;
  std::optional<Frame> shown_;  // what the terminal shows; empty: not known
  bool fits_ = true;
  int columns_ = kFrameColumns, rows_ = kLeastRows;  // the terminal's size
  int64_t last_queued_ns_ = 0;
};

}  // namespace

int RunTerminal(run::Runtime& run, ColourDepth depth, const run::Program& program, int in_fd,
                int out_fd) {
  TerminalSession session;
  std::string what;
  if (!session.Open(in_fd, out_fd, &what)) {
    host_files::Say("veltrix", what);
    return run::kUsageExitCode;
  }
  // A second signal ends the process at once, the terminal put back from the handler.
  run.ExitOnSecondSignal(&TerminalSession::RestoreFromSignal);
  TerminalScreen screen(run, session, depth);
  screen.Start();
  // The machine sleeps until just before a retrace and then polls for it; the default 50 us
  // of timer slack would often wake it after the retrace's 64 us are over.
  const int previous_slack_ns = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  const int exit_code = run.Run(program, screen);
  if (previous_slack_ns > 0) ::prctl(PR_SET_TIMERSLACK, previous_slack_ns, 0, 0, 0);
  return exit_code;
}

bool Available(const run::Options& /*options*/, std::string* error) {
  if (::isatty(STDOUT_FILENO) == 1) return true;
  *error = "standard output is not a terminal";
  return false;
}

int RunTerminalFrontEnd(const run::Options& options, const run::Program& program) {
  const ColourDepth depth = options.colors.value_or(
      ColourDepthFromEnvironment(std::getenv("COLORTERM"), std::getenv("TERM")));
  if (!::isatty(STDOUT_FILENO)) {
    host_files::Say("veltrix", "--display=terminal needs a terminal on standard output");
    return run::kUsageExitCode;
  }
  // Keys come from the controlling terminal when standard input is redirected.
  int in_fd = STDIN_FILENO;
  int opened_fd = -1;
  if (!::isatty(in_fd)) {
    opened_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (opened_fd < 0) {
      host_files::Say("veltrix", "--display=terminal needs a terminal to read keys from");
      return run::kUsageExitCode;
    }
    in_fd = opened_fd;
  }
  // The console text is written to the terminal after the run; a sound device's absence
  // is said then too (not over the picture).
  constexpr run::RunStyle kStyle{.time_mode = machine::TimeMode::kReal,
                                 .sound_notice_after_run = true,
                                 .end_on_signals = true,
                                 .console = run::ConsoleCopy::kAfterRun,
                                 .font_at_start = false};
  int exit_code = run::kUsageExitCode;
  if (run::Runtime run(options, kStyle); run.Open()) {
    run.UseLiveSound(std::make_unique<audio::LiveAudio>());
    std::cout.flush();
    exit_code = run.Finish(RunTerminal(run, depth, program, in_fd, STDOUT_FILENO));
  }
  if (opened_fd >= 0) ::close(opened_fd);
  return exit_code;
}

}  // namespace terminal
