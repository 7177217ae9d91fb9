// A detached tmux session as the user's terminal: a shell in a pane of a given size, keys
// sent to it, its screen read back with colours. Each object has its own tmux server.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/wait_until.h"

namespace terminal_test {

// Single quotes for the shell.
inline std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

class TmuxPane {
 public:
  static bool Available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

  TmuxPane(int columns, int rows, const std::string& directory) {
    // The server's socket lives in the directory, so that it goes with it.
    static int count = 0;
    socket_ = directory + "/.tmux-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    Tmux("-f /dev/null new-session -d -s pane -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " -c " + Quoted(directory) + " " + Quoted("env PS1='$ ' /bin/sh"));
    Tmux("set -g status off");
    Tmux("set -s escape-time 0");
  }
  ~TmuxPane() { Tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // A command line typed into the shell.
  void Run(const std::string& command) {
    Tmux("send-keys -t pane -l " + Quoted(command) + " \\; send-keys -t pane Enter");
  }
  // Keys by tmux's names (Enter, Escape, Down, C-c) or text sent as it is.
  void Keys(const std::string& names) { Tmux("send-keys -t pane " + names); }
  void Text(const std::string& text) { Tmux("send-keys -t pane -l " + Quoted(text)); }
  void Resize(int columns, int rows) {
    Tmux("resize-window -t pane -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // What the pane's programs write to it, from now on, piped into `command` as well.
  void PipeOutput(const std::string& command) { Tmux("pipe-pane -O -t pane " + Quoted(command)); }

  // The visible screen, plain or with the SGR sequences of each cell's colours.
  std::string Screen() { return Tmux("capture-pane -t pane -p"); }
  std::string ColouredScreen() { return Tmux("capture-pane -t pane -p -e"); }
  bool AlternateScreen() { return Tmux("display -p -t pane '#{alternate_on}'") == "1\n"; }

  // The tmux server's process, or 0.
  pid_t ServerPid() { return static_cast<pid_t>(std::atoi(Tmux("display -p '#{pid}'").c_str())); }

  // The process that the pane's shell runs in the foreground, or 0.
  pid_t Foreground() {
    const std::string shell = Tmux("display -p -t pane '#{pane_pid}'");
    std::ifstream children("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                           std::to_string(std::atoi(shell.c_str())) + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
  }

  // Polls until `ready` holds, for up to timeout; false if it never did.
  static bool WaitUntil(const std::function<bool()>& ready,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return testing_support::WaitUntil(ready, timeout);
  }
  bool WaitForScreen(const std::string& text) {
    return WaitUntil([&] { return Screen().find(text) != std::string::npos; });
  }
  bool WaitForColours(const std::string& text) {
    return WaitUntil([&] { return ColouredScreen().find(text) != std::string::npos; });
  }

 private:
  std::string Tmux(const std::string& arguments) {
    return CommandOutput("tmux -S " + Quoted(socket_) + " " + arguments + " 2>/dev/null");
  }

  std::string socket_;
};

}  // namespace terminal_test
