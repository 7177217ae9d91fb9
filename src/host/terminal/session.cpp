#include "host/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace terminal {

namespace {

// Signals the session answers (those that end the run are the run's): the handler only
// notes them in the self-pipe, and the program's thread answers them at its next host call.
constexpr int kForwardedSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
// Signals of a crash: the handler puts the terminal back and lets the previous handler (a
// sanitizer's, or the default core dump) have the signal.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGSYS};

constexpr int kMaxSignal = 65;

// What the handlers need; set while a session is open. Plain data, read in handlers.
struct SignalState {
  volatile sig_atomic_t active = 0;
  int in_fd = -1;
  int out_fd = -1;
  int pipe_read = -1;
  int pipe_write = -1;
  struct termios saved {};
  struct sigaction previous[kMaxSignal] {};
};

SignalState g_state;

// Async-signal-safe: write() and tcsetattr() only.
void RestoreFromHandler() {
  if (!g_state.active) return;
  g_state.active = 0;
  ssize_t ignored = ::write(g_state.out_fd, kLeaveSequence.data(), kLeaveSequence.size());
  (void)ignored;
  ::tcsetattr(g_state.in_fd, TCSAFLUSH, &g_state.saved);
}

void ForwardedSignalHandler(int signal_number) {
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  ssize_t ignored = ::write(g_state.pipe_write, &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

void CrashSignalHandler(int signal_number, siginfo_t* info, void*) {
  RestoreFromHandler();
  ::sigaction(signal_number, &g_state.previous[signal_number], nullptr);
  // Sent by kill() or raise(): send it again, to be delivered when this handler returns.
  // A real fault happens again when the faulting instruction runs again.
  if (info == nullptr || info->si_code <= 0) ::raise(signal_number);
}

void Install(int signal_number, bool crash) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (crash) {
    action.sa_sigaction = CrashSignalHandler;
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = ForwardedSignalHandler;
    action.sa_flags = SA_RESTART;
  }
  ::sigaction(signal_number, &action, &g_state.previous[signal_number]);
}

}  // namespace

bool TerminalSession::Open(int in_fd, int out_fd, std::string* error) {
  if (g_state.active) {
    *error = "the terminal is in use by another session";
    return false;
  }
  struct termios saved {};
  if (::tcgetattr(in_fd, &saved) != 0) {
    *error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  g_state.in_fd = in_fd;
  g_state.out_fd = out_fd;
  g_state.pipe_read = fds[0];
  g_state.pipe_write = fds[1];
  g_state.saved = saved;
  for (int s : kForwardedSignals) Install(s, false);
  for (int s : kCrashSignals) Install(s, true);

  struct termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;  // reads return what is there, at once
  raw.c_cc[VTIME] = 0;
  raw_ = raw;
  g_state.active = 1;
  open_ = true;
  if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) {
    *error = std::string("cannot put the terminal into raw mode: ") + std::strerror(errno);
    Close();
    return false;
  }
  Write(kEnterSequence);
  return true;
}

void TerminalSession::Close() {
  if (!open_) return;
  open_ = false;
  if (g_state.active) {
    if (!lost_) Write(kLeaveSequence);
    g_state.active = 0;
    ::tcsetattr(in_fd_, TCSAFLUSH, &g_state.saved);
  }
  for (int s : kForwardedSignals) ::sigaction(s, &g_state.previous[s], nullptr);
  for (int s : kCrashSignals) ::sigaction(s, &g_state.previous[s], nullptr);
  ::close(g_state.pipe_read);
  ::close(g_state.pipe_write);
  g_state.pipe_read = g_state.pipe_write = -1;
}

int TerminalSession::SignalFd() const { return g_state.pipe_read; }

void TerminalSession::RestoreFromSignal() { RestoreFromHandler(); }

void TerminalSession::TakeSignals(SessionSignals* others) {
  unsigned char bytes[64];
  ssize_t n;
  while ((n = ::read(g_state.pipe_read, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      switch (bytes[i]) {
        case SIGWINCH:
          others->resized = true;
          break;
        case SIGTSTP:
          others->stop = true;
          break;
        case SIGCONT:
          others->continued = true;
          break;
        default:
          break;
      }
    }
  }
}

void TerminalSession::Suspend() {
  if (!open_ || lost_) return;
  Write(kLeaveSequence);
  g_state.active = 0;
  ::tcsetattr(in_fd_, TCSAFLUSH, &g_state.saved);
  // The default action of SIGTSTP stops the process as the terminal's Ctrl+Z would; the
  // shell sees a stopped job. raise returns once the process is continued.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &stop, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
  Resume();
}

void TerminalSession::Resume() {
  if (!open_ || lost_) return;
  // Written from the background, these stop the process again (SIGTTOU) until it is
  // brought to the foreground, as a full-screen program should.
  ::tcsetattr(in_fd_, TCSANOW, &raw_);
  g_state.active = 1;
  Write(kEnterSequence);
}

bool TerminalSession::Write(std::string_view bytes) {
  while (!bytes.empty() && !lost_) {
    const ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p {
        out_fd_, POLLOUT, 0
      };
      ::poll(&p, 1, 100);
    } else {
      lost_ = true;
    }
  }
  return !lost_;
}

bool TerminalSession::Size(int* columns, int* rows) const {
  struct winsize size {};
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 && ::ioctl(in_fd_, TIOCGWINSZ, &size) != 0) {
    return false;
  }
  if (size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

}  // namespace terminal
