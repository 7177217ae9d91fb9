// veltrix-tool list ARCHIVE: the directory of an archive.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive_file.h"
#include "commands.h"
#include "formats/tool_files/tool_files.h"
#include "options.h"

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
  if (const auto done =
          ReadFileToFileWords({"list", kUsage, "archive", nullptr}, args, &path, nullptr)) {
    return *done;
  }

  // Straight from the file's directory, entry by entry: a pack of any size lists in
  // little memory.
  archive_format::Directory shape;
  uint64_t file_size = 0;
  bool heading_printed = false;
  std::string error;
  const auto print = [&](const archive_format::DirectoryEntry& entry) {
    if (!heading_printed) {
      std::printf("%-32s %10s %10s  %s\n", "NAME", "SIZE", "OFFSET", "KIND");
      heading_printed = true;
    }
    const bool fits = archive_format::EntryFits(shape, entry, file_size);
    std::printf("%-32s %10d %10d  %s%s\n", Printable(entry.name).c_str(), entry.size, entry.offset,
                std::string(EntryKind(entry.name)).c_str(),
                fits                                 ? ""
                : entry.offset < 0 || entry.size < 0 ? "  (negative offset or size)"
                                                     : "  (reaches past the end of the file)");
  };
  if (VisitArchiveDirectory(path, &shape, &file_size, print, &error) != FileProblem::kNone) {
    std::fprintf(stderr, "veltrix-tool list: %s\n", error.c_str());
    return kExitFailure;
  }
  if (!heading_printed) std::printf("%-32s %10s %10s  %s\n", "NAME", "SIZE", "OFFSET", "KIND");
  std::printf("%d entries, data area at byte %u\n", std::max(shape.entry_count, 0),
              shape.data_start);
  return kExitOk;
}

}  // namespace tool
