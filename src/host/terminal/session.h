// The terminal while the program runs in it: raw mode, the alternate screen, the kitty
// keyboard flags, signal handling through a self-pipe, and the way back on every exit.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace terminal {

// What the terminal is sent on the way in and on the way out.
//   CSI ? 1049 h/l   alternate screen (with the cursor saved) / the normal screen again
//   CSI ? 7 l/h      autowrap off / on
//   CSI ? 25 l/h     cursor hidden / shown
//   CSI > 11 u       kitty keyboard flags pushed: disambiguate (1), event types (2), every
//                    key as an escape code (8); CSI < u pops them
//   CSI ? u, CSI c   queries: the kitty flags, then the device attributes, which every
//                    terminal answers (so a terminal without the protocol answers only that)
//   CSI 0 q          the terminal's own cursor shape
inline constexpr std::string_view kEnterSequence =
    "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[>11u\x1b[?u\x1b[c";
inline constexpr std::string_view kLeaveSequence =
    "\x1b[<u\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";

// The signals the session answers that arrived since the last look (those that end the
// run are run::Runtime's).
struct SessionSignals {
  bool resized = false;    // SIGWINCH
  bool stop = false;       // SIGTSTP: the user asks the run to stop (kill -TSTP)
  bool continued = false;  // SIGCONT: the process runs again after a stop
};

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession() { Close(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Saves the settings of the terminal on in_fd, installs the signal handlers, puts the
  // terminal into raw mode and out_fd onto the alternate screen. False with a message.
  // One session at a time per process.
  bool Open(int in_fd, int out_fd, std::string* error);
  // The terminal as it was, the handlers as they were. Safe to call twice.
  void Close();

  int InputFd() const { return in_fd_; }
  // Readable when a signal has arrived.
  int SignalFd() const;
  // Takes the signals that arrived.
  void TakeSignals(SessionSignals* others);
  // The terminal as it was, from a signal handler (async-signal-safe), when a session is
  // open.
  static void RestoreFromSignal();

  // Job control, as every full-screen terminal program does it: gives the terminal back
  // (its settings, the normal screen, the cursor), stops the process as the shell's
  // Ctrl+Z does, and once it is continued takes raw mode and the alternate screen back.
  // The caller then draws the whole screen again.
  void Suspend();
  // Raw mode and the alternate screen again, after the process was stopped by something
  // else (SIGSTOP) and continued: the shell may have put the terminal back in the meantime.
  void Resume();

  // Writes everything; false once the terminal is gone.
  bool Write(std::string_view bytes);
  // The terminal's size in cells; false when it cannot tell.
  bool Size(int* columns, int* rows) const;

 private:
  int in_fd_ = -1;
  int out_fd_ = -1;
  struct termios raw_ {};
  bool open_ = false;
  bool lost_ = false;
};

}  // namespace terminal
