/*
 * Replays console output into rows of CP437 bytes and hands them out as UTF-8. Append edits the
 * last row at column_, while Kept converts and trims the rows for Lines, Text and JoinedText.
 * rows_ and wrapped_ grow and shrink together, and rows_ keeps at least the row in progress.
 */
#include "host/textmode/console_transcript.h"

#include <cstdint>

#include "formats/cp437/cp437.h"
#include "pc/machine/frame.h"

namespace textmode {

void ConsoleTranscript::Append(std::string_view cp437) {
  for (char c : cp437) {
    switch (static_cast<uint8_t>(c)) {
      case '\r':
        column_ = 0;
        break;
      case '\n':
        rows_.emplace_back();
        wrapped_.push_back(false);
        break;
      case '\b':
        if (column_ > 0) --column_;
        break;
      case 0x07:
        break;
      default: {
        std::string& row = rows_.back();
        // LF leaves column_ alone, so a write can land beyond the row's end: "ab\ncd" puts "cd" at
        // column 2 after two blanks.
        if (row.size() <= column_) row.resize(column_ + 1, ' ');
        row[column_] = c;
        if (++column_ == static_cast<size_t>(machine::kFrameColumns)) {
          column_ = 0;
          wrapped_.back() = true;
          rows_.emplace_back();
          wrapped_.push_back(false);
        }
      }
    }
    // The finished lines and the one in progress.
    if (rows_.size() - 1 > max_lines_) {
      rows_.pop_front();
      wrapped_.pop_front();
    }
  }
}

std::vector<std::pair<std::string, bool>> ConsoleTranscript::Kept(bool trim_wrapped) const {
  std::vector<std::pair<std::string, bool>> lines;
  for (size_t i = 0; i < rows_.size(); ++i) {
    std::string_view row = rows_[i];
    if (trim_wrapped || !wrapped_[i]) {
      while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
    }
    if (i + 1 == rows_.size() && row.empty()) break;  // the line after the last line end
    std::string line;
    // The cast keeps bytes from 0x80 up from becoming negative indices where char is signed.
    for (char c : row) line += Cp437Utf8Table()[static_cast<uint8_t>(c)];
    lines.emplace_back(std::move(line), wrapped_[i]);
  }
  if (lines.size() > max_lines_) lines.erase(lines.begin(), lines.end() - max_lines_);
  return lines;
}

std::vector<std::string> ConsoleTranscript::Lines() const {
  std::vector<std::string> lines;
  for (auto& [line, wrapped] : Kept(true)) lines.push_back(std::move(line));
  return lines;
}

std::string ConsoleTranscript::Text() const {
  std::string text;
  for (const std::string& line : Lines()) text += line + "\n";
  return text;
}

std::string ConsoleTranscript::JoinedText() const {
  std::string text;
  const std::vector<std::pair<std::string, bool>> lines = Kept(false);
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i].first;
    // The last line ends in '\n' even if wrapped, as its empty continuation was dropped by Kept.
    if (!lines[i].second || i + 1 == lines.size()) text += "\n";
  }
  return text;
}

}  // namespace textmode
