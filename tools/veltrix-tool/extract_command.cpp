// veltrix-tool extract ARCHIVE [NAME...] [-C DIR]: entries to files, never outside DIR.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "archive_file.h"
#include "commands.h"
#include "formats/safe_names/safe_names.h"
#include "formats/tool_files/tool_files.h"
#include "host/host_files/host_files.h"

namespace tool {
namespace {

// Copies entries of an archive into files in one folder. RunExtract derives a file name for every
// entry, settles which entries are wanted and checks that their data lies inside the archive
// before it creates anything. It then opens the folder once and lets PlaceFile write each entry to
// a temporary file and move it into place relative to that descriptor. Up to that point a problem
// ends the run; from there on a kept or failed file only sets the exit code and the remaining
// entries are still written.
constexpr const char* kUsage =
    "Usage: veltrix-tool extract ARCHIVE [NAME...] [-C DIR] [--force]\n"
    "\n"
    "Writes the named entries (all of them without NAMEs) as files into DIR (default: the\n"
    "current folder; created when missing). A NAME is looked up as the viewer does: letter\n"
    "case is ignored and the first matching entry wins.\n"
    "\n"
    "An entry name is never used as a path. The file name is made from it thus:\n"
    "  - every byte outside printable ASCII (0x20-0x7E), and every '/' and '\\', becomes '_'\n"
    "  - a leading '.' becomes '_' (so no \".\", \"..\" or hidden files), and an empty name is "
    "\"_\"\n"
    "  - a name is cut to 200 bytes\n"
    "  - a name equal to an earlier entry's file name when letter case is ignored gets ~2,\n"
    "    ~3, ... in front of its extension (\"PIC.ANS\", then \"pic~2.ans\")\n"
    "File names are given in directory order, whichever entries are extracted, so an entry\n"
    "always gets the same file name. Each file is written to a temporary file in DIR and then\n"
    "renamed into place; no symbolic link is followed, and an existing file is kept.\n"
    "\n"
    "Options:\n"
    "  -C, --directory DIR   the folder to write into\n"
    "      --force           replace existing files (a symbolic link is replaced, not followed)\n"
    "  -h, --help            show this help\n";

// kKept means a file was already there and force was off, kFailed that *error holds the reason.
// RunExtract prints a message and returns kExitFailure for both.
enum class Placed { kWritten, kKept, kFailed };

// Writes `data` as `name` inside the open folder `folder_fd` (`folder` by name), through a
// temporary file that a SIGINT, SIGTERM or SIGHUP removes.
Placed PlaceFile(int folder_fd, const std::string& folder, const std::string& name,
                 std::span<const uint8_t> data, bool force, std::string* error) {
  // Entry file names never start with '.', so this cannot be one of them.
  host_files::SignalRemovedFile temp_file;
  // The temporary file lies in the target folder itself, so the rename below stays within one
  // directory. Its name holds the process id, which keeps runs side by side apart.
  const int fd =
      temp_file.Create(folder_fd, folder + "/", ".veltrix-tool-" + std::to_string(::getpid()));
  if (fd < 0) {
    *error = std::strerror(errno);
    return Placed::kFailed;
  }
  const std::string temp = temp_file.Name();
  int code = 0;
  // write may take fewer bytes than offered: if it takes 4096 of 10000, the next turn offers the
  // remaining 5904. An entry without data skips the loop and becomes an empty file.
  for (size_t done = 0; done < data.size();) {
    const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    // Interrupted before anything was written, so the same bytes are offered again.
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      code = errno;
      break;
    }
    done += static_cast<size_t>(put);
  }
  // close can report a write error that was held back, so it is checked before the file gets its
  // final name. An earlier error is kept, as it is the cause.
  if (::close(fd) != 0 && code == 0) code = errno;
  Placed placed = Placed::kWritten;
  // Only a file written in full is moved into place; after an error the final name is left
  // untouched.
  if (code == 0) {
    if (force) {
      // rename replaces a symbolic link itself, never what it points to.
      if (::renameat(folder_fd, temp.c_str(), folder_fd, name.c_str()) != 0) code = errno;
    } else if (::renameat2(folder_fd, temp.c_str(), folder_fd, name.c_str(), RENAME_NOREPLACE) !=
               0) {
      if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: a hard link refuses to replace too.
        if (::linkat(folder_fd, temp.c_str(), folder_fd, name.c_str(), 0) != 0) code = errno;
      } else {
        code = errno;
      }
      // Rename and link both report an existing file as EEXIST, so one test serves both. Clearing
      // code turns it into an outcome of its own rather than a failure.
      if (code == EEXIST) {
        placed = Placed::kKept;
        code = 0;
      }
    }
  }
  // Gone after a rename; still there after a link, a kept file or a failure.
  ::unlinkat(folder_fd, temp.c_str(), 0);
  // The reason was saved in code because the unlink above may have changed errno.
  if (code != 0) {
    *error = std::strerror(code);
    return Placed::kFailed;
  }
  return placed;
}

}  // namespace

int RunExtract(const std::vector<std::string>& args) {
  std::string archive_path, folder = ".";
  std::vector<std::string> wanted;
  bool force = false;
  bool options_done = false;
  // The first plain word is the archive and later ones are entry names. After "--" each word
  // counts as plain, which allows names that begin with '-'.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      return kExitOk;
    }
    if (!options_done && (arg == "-C" || arg == "--directory")) {
      if (i + 1 == args.size())
        return UsageError("extract", "option '" + host_files::ShownWord(arg) + "' needs a folder");
      // Takes the next word as it stands, even if it looks like an option, and moves i past it.
      folder = args[++i];
    } else if (!options_done && arg.rfind("--directory=", 0) == 0) {
      // 12 is the length of "--directory=", so "--directory=out" gives "out". With nothing after
      // the '=' the folder is empty and is refused below.
      folder = arg.substr(12);
    } else if (!options_done && arg == "--force") {
      force = true;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return UsageError("extract", "unknown option '" + host_files::ShownWord(arg) + "'");
    } else if (archive_path.empty()) {
      archive_path = arg;
    } else {
      wanted.push_back(arg);
    }
  }
  if (archive_path.empty()) return UsageError("extract", "no archive given");
  if (folder.empty()) return UsageError("extract", "the folder name is empty");

  ArchiveFile archive;
  std::string error;
  if (LoadArchiveFile(archive_path, &archive, &error) != FileProblem::kNone)
    return Failure("extract", error);
  return WorkOnFile("extract", archive_path, [&]() -> int {
    const std::vector<archive_format::DirectoryEntry>& entries = archive.directory.entries;
    // These views point into the names held by archive, which outlives them.
    std::vector<std::string_view> entry_names;
    for (const archive_format::DirectoryEntry& entry : archive.directory.entries) {
      entry_names.push_back(entry.name);
    }
    // Made from all entries, not just the wanted ones, so the ~2 and ~3 endings do not depend on
    // the selection. The same index k then serves entries, file_names and chosen.
    const std::vector<std::string> file_names = safe_names::SafeFileNames(entry_names);

    // Everything is checked before the first file is written.
    std::vector<size_t> chosen;
    if (wanted.empty()) {
      for (size_t k = 0; k < entries.size(); ++k) chosen.push_back(k);
    } else {
      std::set<size_t> seen;
      for (const std::string& name : wanted) {
        const archive_format::DirectoryEntry* entry = archive.Find(name);
        if (entry == nullptr)
          return Failure("extract", archive_path + ": no entry \"" + Printable(name) + "\"");
        // Find returns a pointer to an element of entries, so the subtraction gives its index.
        const auto k = static_cast<size_t>(entry - entries.data());
        // An entry named twice, or in two letter cases, is written once, at the place of its first
        // mention: "B A b" gives B, then A.
        if (seen.insert(k).second) chosen.push_back(k);
      }
    }
    for (const size_t k : chosen) {
      std::span<const uint8_t> data;
      if (!archive.EntryData(entries[k], &data)) {
        return Failure("extract",
                       archive_path + ": " +
                           archive_format::DescribeEntryOutsideFile(
                               Printable(entries[k].name), entries[k].offset, entries[k].size));
      }
    }

    std::error_code ec;
    // The error code is not looked at, because the open that follows fails with a reason of its
    // own if there is no usable folder.
    std::filesystem::create_directories(folder, ec);
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return Failure("extract", folder + ": " + std::strerror(errno));

    // --force replaces what is there (a link itself, never what it leads to): never the
    // archive being read.
    struct stat read {};
    // Needed only with force, since otherwise an existing file is never replaced. It runs over all
    // chosen entries before the first write, so a clash leaves every file as it was.
    if (force && ::stat(archive_path.c_str(), &read) == 0) {
      for (const size_t k : chosen) {
        struct stat there {};
        // Device and inode identify the file whatever path or hard link leads to it. Links are not
        // followed here because the rename replaces the link itself, so a link to the archive does
        // no harm to it.
        if (::fstatat(folder_fd, file_names[k].c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            there.st_dev == read.st_dev && there.st_ino == read.st_ino) {
          ::close(folder_fd);
          // NOLINTNEXTLINE(performance-inefficient-string-concatenation): an error, made once
          return Failure("extract", folder + "/" + file_names[k] + ": the output is the input " +
                                        archive_path + "; nothing written");
        }
      }
    }

    // Set by any kept or failed file and not reset by later successes.
    int exit_code = kExitOk;
    for (const size_t k : chosen) {
      std::span<const uint8_t> data;
      // The result needs no test, as the same entries passed this call before the folder was
      // opened.
      archive.EntryData(entries[k], &data);
      const std::string& file_name = file_names[k];
      const std::string shown = std::string(folder).append("/").append(file_name);
      switch (PlaceFile(folder_fd, folder, file_name, data, force, &error)) {
        case Placed::kWritten:
          // The entry's own name is added only when the file name had to differ from it.
          if (file_name == entries[k].name) {
            std::cout << shown << '\n';
          } else {
            std::cout << shown << " (entry \"" << Printable(entries[k].name) << "\")\n";
          }
          break;
        case Placed::kKept:
          exit_code = Failure("extract", shown + " exists; kept (--force replaces it)");
          break;
        case Placed::kFailed:
          exit_code = Failure("extract", std::string(shown).append(": ").append(error));
          break;
      }
    }
    ::close(folder_fd);
    return exit_code;
  });
}

}  // namespace tool
