/*
 * Replays console output one character at a time on a single open line, moves that line into a
 * bounded queue at each line feed, and converts to UTF-8 only when the text is asked for.
 */
#include "platform/frontends/window/console_tail.h"

#include "platform/frontends/textmode/cp437.h"

namespace window {

namespace {

void AppendLine(std::string_view cp437, std::string* out) {
  const size_t end = cp437.find_last_not_of(' ');
  if (end != std::string_view::npos) {
    *out += textmode::Cp437ToUtf8(cp437.substr(0, end + 1), textmode::Cp437Controls::kGlyphs);
  }
  *out += '\n';
}

}  // namespace

void ConsoleTail::Append(std::string_view cp437) {
  for (const char c : cp437) {
    switch (c) {
      case '\r':
        column_ = 0;
        break;
      case '\n':
        lines_.push_back(std::move(line_));
        if (lines_.size() > kConsoleTailLines) lines_.pop_front();
        line_.clear();
        column_ = 0;  // lines end in CR LF; a bare LF ends the line as well
        break;
      case '\b':
        // Only the column moves: the character stays on the line until another one overwrites it.
        if (column_ > 0) --column_;
        break;
      case '\a':
        break;
      default:
        if (column_ < line_.size()) {
          line_[column_] = c;
        } else {
          line_.resize(column_, ' ');
          line_ += c;
        }
        ++column_;
    }
  }
}

std::string ConsoleTail::Text() const {
  std::string out;
  const bool partial = line_.find_first_not_of(' ') != std::string::npos;
  size_t first = 0;
  // The unfinished line counts towards the limit: with 25 finished lines stored, the oldest is
  // left out so that the text still has 25.
  if (partial && lines_.size() == kConsoleTailLines) first = 1;
  for (size_t i = first; i < lines_.size(); ++i) AppendLine(lines_[i], &out);
  if (partial) AppendLine(line_, &out);
  return out;
}

}  // namespace window
