/*
 * Turns archive entry names into file names without path separators that stay distinct when letter
 * case is ignored. SafeFileNames cleans each name with SafeBase, looks up its folded form among
 * those already taken, and on a clash numbers it until the folded form is new.
 */
#include "formats/safe_names/safe_names.h"

#include <cstdint>
#include <map>
#include <set>

namespace safe_names {

namespace {

// "~N" in front of the extension (the last '.', never the first byte).
std::string WithNumber(const std::string& base, int number) {
  const std::string tag = "~" + std::to_string(number);
  const size_t dot = base.rfind('.');
  // Without a dot, or with one only as the first byte, the tag goes at the end: "README" becomes
  // "README~2".
  if (dot == std::string::npos || dot == 0) return base + tag;
  return base.substr(0, dot) + tag + base.substr(dot);
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& ch : folded) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return folded;
}

std::string SafeBase(std::string_view name) {
  std::string safe;
  for (const char ch : name) {
    const auto byte = static_cast<uint8_t>(ch);
    safe += (byte < 0x20 || byte > 0x7E || ch == '/' || ch == '\\') ? '_' : ch;
  }
  if (safe.size() > kMaxFileName) safe.resize(kMaxFileName);
  if (safe.empty()) safe = "_";
  if (safe[0] == '.') safe[0] = '_';
  return safe;
}

std::vector<std::string> SafeFileNames(const std::vector<std::string_view>& entry_names) {
  std::vector<std::string> names;
  std::set<std::string> taken;             // folded
  std::map<std::string, int> next_number;  // folded base -> the number to try next
  for (const std::string_view entry_name : entry_names) {
    const std::string base = SafeBase(entry_name);
    std::string name = base;
    if (taken.count(FoldName(name)) != 0) {
      // Counting goes on per folded base, so a third "PIC.ANS" starts at 3. The loop is still
      // needed, since an entry may itself be called "PIC~2.ANS".
      int& number = next_number.try_emplace(FoldName(base), 2).first->second;
      do {
        name = WithNumber(base, number++);
      } while (taken.count(FoldName(name)) != 0);
    }
    taken.insert(FoldName(name));
    names.push_back(name);
  }
  return names;
}

}  // namespace safe_names
