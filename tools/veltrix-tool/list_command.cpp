// veltrix-tool list ARCHIVE: the directory of an archive.
#include <algorithm>
#include <iomanip>
#include <iostream>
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

// One row of the listing: NAME SIZE OFFSET KIND, and a note.
template <typename Number>
void PrintRow(std::string_view name, Number size, Number offset, std::string_view kind,
              std::string_view note = "") {
  // The name is padded to 32 columns but not cut, so a longer one pushes the rest of its row to
  // the right. setw holds for one output only, while left and right stay set, hence the switch
  // before the numbers.
  std::cout << std::left << std::setw(32) << name << ' ' << std::right << std::setw(10) << size
            << ' ' << std::setw(10) << offset << "  " << kind << note << '\n';
}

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
  // Reads shape and file_size by reference, so both must be filled before the first call. Printing
  // the heading from here keeps it off the output when the archive fails before any entry.
  const auto print = [&](const archive_format::DirectoryEntry& entry) {
    if (!heading_printed) {
      PrintRow<std::string_view>("NAME", "SIZE", "OFFSET", "KIND");
      heading_printed = true;
    }
    const bool fits = archive_format::EntryFits(shape, entry, file_size);
    // The sign matters only for an entry that does not fit: an offset of -4 gets the first note, a
    // misfit without a negative number the second.
    PrintRow(Printable(entry.name), entry.size, entry.offset, EntryKind(entry.name),
             fits                                 ? ""
             : entry.offset < 0 || entry.size < 0 ? "  (negative offset or size)"
                                                  : "  (reaches past the end of the file)");
  };
  // Rows printed before an error stay on the output; the exit code marks the listing as
  // incomplete.
  if (VisitArchiveDirectory(path, &shape, &file_size, print, &error) != FileProblem::kNone) {
    return Failure("list", error);
  }
  // With no entries, print never ran and the heading is still due.
  if (!heading_printed) PrintRow<std::string_view>("NAME", "SIZE", "OFFSET", "KIND");
  // A negative count in the directory is shown as 0.
  std::cout << std::max(shape.entry_count, 0) << " entries, data area at byte " << shape.data_start
            << '\n';
  return kExitOk;
}

}  // namespace tool
