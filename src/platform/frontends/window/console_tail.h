// The last lines the program wrote through the console, kept as a teletype would leave them
// (carriage returns, backspaces and overwriting applied), for the terminal after the window
// has closed.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace window {

// As many lines as the screen holds: the most the user could still have had in view.
inline constexpr size_t kConsoleTailLines = 25;

class ConsoleTail {
 public:
  // Console text in the PC character set, with CR, LF, BS and BEL as the BIOS treats them.
  void Append(std::string_view cp437);
  // The last lines as UTF-8, each ending in '\n', trailing blanks removed; an unfinished
  // last line is included when it holds anything.
  std::string Text() const;

 private:
  std::deque<std::string> lines_;  // finished lines, CP437
  std::string line_;               // the line being written
  size_t column_ = 0;
};

}  // namespace window
