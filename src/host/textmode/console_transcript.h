// The program's console text replayed as the BIOS teletype writes it (CR to column 0, LF
// to the next line in the same column, BS one column back, BEL nothing, a line full at 80
// columns), kept as lines of UTF-8 without trailing blanks: what the user is left with on
// the normal screen when a front-end that hid it ends.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace textmode {

class ConsoleTranscript {
 public:
  // Keeps the last max_lines lines (the line in progress among them).
  explicit ConsoleTranscript(size_t max_lines = SIZE_MAX) : max_lines_(max_lines) {}

  void Append(std::string_view cp437);
  // The lines kept, the one in progress included when it holds anything.
  std::vector<std::string> Lines() const;
  // The same, each line ending in '\n'.
  std::string Text() const;
  // The text as written, for a page that wraps lines itself at word boundaries: a line the
  // 80th column wrapped joined with the one it went on in, each ending in '\n'.
  std::string JoinedText() const;

 private:
  // Each line kept (blanks at the end of a wrapped one stay, for JoinedText), and whether
  // it was wrapped.
  std::vector<std::pair<std::string, bool>> Kept(bool trim_wrapped) const;

  size_t max_lines_;
  std::deque<std::string> rows_{std::string()};  // CP437 bytes, blanks where skipped
  std::deque<bool> wrapped_{false};              // the row went on in the next at 80 columns
  size_t column_ = 0;
};

}  // namespace textmode
