// veltrix-tool pack OUT.dat FILE...: an archive made of files, named by their file names.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/archive_writer.h"
#include "archive_file.h"
#include "commands.h"
#include "convert_picture.h"
#include "tool_files.h"

namespace tool {
namespace {

constexpr const char* kUsage =
    "Usage: veltrix-tool pack OUT.dat FILE... [--convert]\n"
    "\n"
    "Makes an archive of the files, in the order given. Each entry is named by its file\n"
    "name without the folder, exactly as written (the viewer ignores letter case when it\n"
    "looks a name up, so two names that differ only in case are refused).\n"
    "\n"
    "Options:\n"
    "      --convert   rewrite every .ANS file drawn for standard ANSI viewers into the\n"
    "                  viewer's dialect (and without SAUCE) before it is packed\n"
    "  -h, --help      show this help\n";

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunPack(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  bool options_done = false;
  bool convert = false;
  for (const std::string& arg : args) {
    if (!options_done && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (!options_done && arg == "--convert") {
      convert = true;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return UsageError("pack", "unknown option '" + arg + "'");
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) return UsageError("pack", "no archive given");
  if (paths.size() == 1) return UsageError("pack", "no files given");
  const std::string out_path = paths.front();
  paths.erase(paths.begin());

  std::vector<archive_writer::SourceEntry> entries;
  std::map<std::string, std::string> folded_names;  // folded name -> the file that has it
  uint64_t data_bytes = 0;
  for (const std::string& path : paths) {
    const std::string name = BaseName(path);
    if (name.empty() || name == "." || name == "..")
      return Failure("pack", path + ": not a file name");
    if (name.size() > static_cast<size_t>(archive_format::kMaxNameLength)) {
      return Failure("pack", path + ": the name is longer than " +
                                 std::to_string(archive_format::kMaxNameLength) + " characters");
    }
    const auto [known, inserted] = folded_names.emplace(FoldName(name), path);
    if (!inserted) {
      return Failure("pack", path + ": the name \"" + Printable(name) + "\" is taken by " +
                                 known->second + " (letter case does not count)");
    }
    std::vector<uint8_t> bytes;
    std::string err;
    if (!ReadHostFile(path, &bytes, &err)) return Failure("pack", err);
    if (convert && EntryKind(name) == "ansi") bytes = ConvertPicture("pack", path, bytes);
    data_bytes += bytes.size();
    if (data_bytes > static_cast<uint64_t>(INT32_MAX)) {
      return Failure("pack", path + ": the archive would exceed 2 GiB of data");
    }
    if (name.size() > static_cast<size_t>(archive_format::kNameCapacity)) {
      std::fprintf(stderr,
                   "veltrix-tool pack: warning: %s: the name is longer than %d characters; no "
                   "list can open it\n",
                   path.c_str(), archive_format::kNameCapacity);
    }
    entries.push_back({name, std::string(bytes.begin(), bytes.end())});
  }

  const std::vector<uint8_t> archive = archive_writer::BuildArchive(entries);
  std::string err;
  if (!WriteHostFile(out_path, archive, &err)) return Failure("pack", err);
  std::printf("%s: %zu entries, %zu bytes\n", out_path.c_str(), entries.size(), archive.size());
  return kExitOk;
}

}  // namespace tool
