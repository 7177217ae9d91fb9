// Reads the input as an archive of art (zip, 7z, tar, ...) and makes its pack as the
// viewer does in memory: every name in the tree is one plain name (no separator, never
// "." or ".."), every file has bytes only when they were read, and the pack's entry names
// fit the archive and are unique when letter case is ignored.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "formats/pack_build/pack_build.h"
#include "formats/pack_build/release.h"
#include "formats/tool_files/tool_files.h"
#include "fuzz_support.h"

namespace {

void CheckTree(const pack_build::SourceItem& folder) {
  for (const pack_build::SourceItem& child : folder.children) {
    fuzz::Check(!child.name.empty() && child.name != "." && child.name != "..",
                "a name in the tree is a plain name");
    fuzz::Check(
        child.name.find('/') == std::string::npos && child.name.find('\\') == std::string::npos,
        "no separator in a name");
    fuzz::Check(child.host_path.empty(), "nothing of an archive is on disk");
    if (child.folder) CheckTree(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pack_build::SourceItem top;
  std::vector<std::string> warnings;
  std::string error;
  if (pack_build::ReadArchiveBytes(std::span<const uint8_t>(data, size), "input", &top, &warnings,
                                   &error) != pack_build::ArchiveRead::kRead) {
    return 0;
  }
  CheckTree(top);
  pack_build::BuildOptions options;
  options.convert = true;
  pack_build::BuiltPack pack;
  if (!pack_build::BuildPack(top, options, &pack, &error)) return 0;
  std::set<std::string> names;
  for (const archive_writer::SourceEntry& entry : pack.entries) {
    fuzz::Check(!entry.name.empty() && entry.name.size() <= 32, "entry names fit a list");
    fuzz::Check(names.insert(tool::FoldName(entry.name)).second, "entry names are unique");
  }
  return 0;
}
