// Entry names (one per line of the input) to file names: every file name is a plain name
// inside the folder, without control bytes, and unique when letter case is ignored.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/safe_names/safe_names.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> entry_names;
  size_t start = 0;
  while (start <= input.size() && entry_names.size() < 2000) {
    const size_t end = input.find('\n', start);
    entry_names.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::vector<std::string> names = safe_names::SafeFileNames(entry_names);
  fuzz::Check(names.size() == entry_names.size(), "one file name per entry");
  std::set<std::string> folded;
  for (const std::string& name : names) {
    fuzz::Check(!name.empty() && name.front() != '.', "no empty, dot or hidden name");
    fuzz::Check(name.size() <= safe_names::kMaxFileName + 8, "bounded length");
    for (const char ch : name) {
      const auto byte = static_cast<uint8_t>(ch);
      fuzz::Check(byte >= 0x20 && byte <= 0x7E && ch != '/' && ch != '\\',
                  "printable, no separators");
    }
    fuzz::Check(folded.insert(safe_names::FoldName(name)).second, "unique without case");
  }
  return 0;
}
