// veltrix-tool list ARCHIVE: the directory of an archive.
#include <cstdio>
#include <string>
#include <vector>

#include "archive_file.h"
#include "commands.h"
#include "tool_files.h"

namespace tool {
namespace {

constexpr const char* kUsage =
    "Usage: veltrix-tool list ARCHIVE\n"
    "\n"
    "Lists every entry of the archive in directory order: name, size in bytes, offset in\n"
    "the data area, and kind by the name's extension (list .AL, ansi .ANS, text .ASC,\n"
    "module .AMD, other). Bytes of a name outside printable ASCII are shown as \\xNN.\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this help\n";

}  // namespace

int RunList(const std::vector<std::string>& args) {
  std::string path;
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg.size() > 1 && arg[0] == '-') return UsageError("list", "unknown option '" + arg + "'");
    if (!path.empty()) return UsageError("list", "more than one archive given");
    path = arg;
  }
  if (path.empty()) return UsageError("list", "no archive given");

  ArchiveFile archive;
  std::string err;
  if (LoadArchiveFile(path, &archive, &err) != FileProblem::kNone) {
    std::fprintf(stderr, "veltrix-tool list: %s\n", err.c_str());
    return kExitFailure;
  }
  std::printf("%-32s %10s %10s  %s\n", "NAME", "SIZE", "OFFSET", "KIND");
  for (const archive_format::DirectoryEntry& entry : archive.directory.entries) {
    std::span<const uint8_t> data;
    const bool fits = archive.EntryData(entry, &data);
    std::printf("%-32s %10d %10d  %s%s\n", Printable(entry.name).c_str(), entry.size, entry.offset,
                std::string(EntryKind(entry.name)).c_str(),
                fits ? "" : "  (reaches past the end of the file)");
  }
  std::printf("%zu entries, data area at byte %u\n", archive.directory.entries.size(),
              archive.directory.data_start);
  return kExitOk;
}

}  // namespace tool
