// veltrix-tool pack OUT.dat FILE...: an archive made of files, named by their file names;
// a folder or an archive (zip, ...) among them gives its files.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_directory.h"
#include "archive_file.h"
#include "commands.h"
#include "convert_picture.h"
#include "formats/archive_writer/archive_writer.h"
#include "formats/pack_build/release.h"
#include "formats/tool_files/tool_files.h"

namespace tool {
namespace {

constexpr const char* kUsage =
    "Usage: veltrix-tool pack OUT.dat FILE... [--convert]\n"
    "\n"
    "Makes an archive of the files, in the order given. Each entry is named by its file\n"
    "name without the folder, exactly as written (the viewer ignores letter case when it\n"
    "looks a name up, so two names that differ only in case are refused). A FILE that is a\n"
    "folder, or an archive (zip, 7z, rar, lha, tar, ...), gives all of its files at any\n"
    "depth, by name within each folder, hidden ones left out.\n"
    "\n"
    "Options:\n"
    "      --convert   make every picture what the viewer shows as meant: an .ANS file\n"
    "                  drawn for standard ANSI viewers is rewritten into the viewer's\n"
    "                  dialect (without SAUCE), or, when it needs bright backgrounds,\n"
    "                  24-bit colours, a width other than 80 columns, more than 200 rows,\n"
    "                  the font or the 50 rows its SAUCE record names, or more bytes than\n"
    "                  the viewer holds at once, becomes an XBin entry NAME.XB (lists that\n"
    "                  open NAME.ANS then open NAME.XB); a text file (.ASC .TXT .NFO .DIZ)\n"
    "                  gets CR LF line ends, tabs as spaces and the PC character set for\n"
    "                  UTF-8; an Artworx, iCE Draw, PCBoard, Tundra or Avatar picture (.ADF\n"
    "                  .IDF .PCB .TND .AVT) becomes an XBin entry NAME.XB with its palette\n"
    "                  and font (24-bit colours as the 16 that serve it best); .XB and .BIN\n"
    "                  files stay as they are, but for the font of another code page their\n"
    "                  SAUCE record names\n"
    "  -h, --help      show this help\n";

// \"art/1994/DRAGON.ANS\" gives \"DRAGON.ANS\". A path that ends in a slash gives an empty name,
// which RunPack refuses if it gets that far.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The list with every target renamed by `renamed` (folded old name -> new name); lines are
// caption, '"', target, line end.
std::string RenameTargets(const std::string& list,
                          const std::map<std::string, std::string>& renamed) {
  std::string out;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find_first_of("\r\n", at);
    if (end == std::string::npos) end = list.size();
    // The search does not stop at the line's end, so the quote may belong to a later line; the
    // comparison with end sorts that out.
    const size_t quote = list.find('"', at);
    if (quote != std::string::npos && quote < end) {
      // The target is all that follows the first quote of the line. With DRAGON.ANS renamed to
      // DRAGON.XB, the line Dragon\"DRAGON.ANS is written as Dragon\"DRAGON.XB.
      const std::string target = list.substr(quote + 1, end - quote - 1);
      const auto it = renamed.find(FoldName(target));
      // Copies the caption and the quote itself, hence the + 1; a target that is not in the map
      // follows unchanged.
      out.append(list, at, quote + 1 - at);
      out += it != renamed.end() ? it->second : target;
    } else {
      out.append(list, at, end - at);
    }
    // A whole run of line-end characters is copied at once, so CR LF, bare LF and blank lines come
    // out as they went in. Moving past the run also guarantees progress when a line is empty.
    const size_t next = list.find_first_not_of("\r\n", end);
    const size_t stop = next == std::string::npos ? list.size() : next;
    out.append(list, end, stop - end);
    at = stop;
  }
  return out;
}

// A file to pack: a host file, or a file of a folder or archive given on the command line.
struct PackSource {
  std::string name;
  std::string where;      // for messages
  std::string host_path;  // read from here when set
  std::string bytes;      // a string, as the entry's data is: it moves into the entry
};

// The files of a release tree, depth first, each folder's items by name; folders are taken
// from a list of those still to walk rather than by recursion, so any depth costs no stack.
void AddTreeFiles(pack_build::SourceItem& top, std::vector<PackSource>* sources) {
  // Each folder with the next of its items to take.
  std::vector<std::pair<pack_build::SourceItem*, size_t>> open = {{&top, 0}};
  while (!open.empty()) {
    auto& [folder, next] = open.back();
    if (next == 0) {
      std::sort(folder->children.begin(), folder->children.end(),
                [](const pack_build::SourceItem& a, const pack_build::SourceItem& b) {
                  const std::string fa = FoldName(a.name), fb = FoldName(b.name);
                  return fa != fb ? fa < fb : a.name < b.name;
                });
    }
    if (next == folder->children.size()) {
      open.pop_back();
      continue;
    }
    pack_build::SourceItem& child = folder->children[next++];
    if (child.name.empty() || child.name[0] == '.') continue;
    if (child.folder) {
      open.emplace_back(&child, 0);  // `folder` and `next` may move from here on
    } else {
      sources->push_back({child.name, child.where, child.host_path, std::move(child.bytes)});
    }
  }
}

// What a FILE argument stands for: itself, or the files of the folder or archive it is.
bool AddSources(const std::string& path, std::vector<PackSource>* sources, std::string* error) {
  std::error_code ec;
  std::vector<std::string> warnings;
  pack_build::SourceItem top;
  bool tree = false;
  if (std::filesystem::is_directory(path, ec)) {
    if (!pack_build::ReadFolderTree(path, &top, &warnings, error)) return false;
    tree = true;
  } else if (EntryKind(BaseName(path)) == "other" && std::filesystem::is_regular_file(path, ec)) {
    pack_build::ReleaseLimits limits;
    pack_build::ReleaseProgress progress("veltrix-tool pack: " + path);
    progress.Attach(&limits, nullptr);
    switch (pack_build::ReadArchiveTree(path, &top, &warnings, error, true, limits)) {
      case pack_build::ArchiveRead::kFailed:
        return false;
      case pack_build::ArchiveRead::kRead:
        tree = true;
        break;
      case pack_build::ArchiveRead::kNotAnArchive:
        break;
    }
  }
  for (const std::string& warning : warnings) {
    Warning("pack", warning);
  }
  if (tree) {
    AddTreeFiles(top, sources);
  } else {
    sources->push_back({BaseName(path), path, path, {}});
  }
  return true;
}

}  // namespace

int RunPack(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  bool options_done = false;
  bool convert = false;
  for (const std::string& arg : args) {
    if (!options_done && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      return kExitOk;
    }
    if (!options_done && arg == "--convert") {
      convert = true;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return UsageError("pack", "unknown option '" + host_files::ShownWord(arg) + "'");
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
  std::vector<PackSource> sources;
  for (const std::string& path : paths) {
    std::string error;
    if (!AddSources(path, &sources, &error)) return Failure("pack", error);
  }
  std::vector<std::string> inputs = paths;
  for (const PackSource& source : sources) {
    if (!source.host_path.empty()) inputs.push_back(source.host_path);
  }
  if (std::string error; OutputIsAnInput(out_path, inputs, &error)) return Failure("pack", error);
  // folded name of a converted .ANS (or a scene kind's picture) -> its .XB
  std::map<std::string, std::string> renamed;
  for (PackSource& source : sources) {
    std::string name = source.name;
    const std::string& path = source.where;
    if (name.empty() || name == "." || name == "..")
      return Failure("pack", path + ": not a file name");
    std::string bytes = std::move(source.bytes);
    std::string error;
    if (!source.host_path.empty() && !ReadHostFile(source.host_path, &bytes, &error)) {
      return Failure("pack", error);
    }
    const PictureKind kind = PictureKindOf(name);
    SceneKind scene = SceneKind::kArtworx;
    const bool scene_picture = picture_convert::SceneKindOf(kind, &scene);
    // Raw cells become an XBin only to carry the font their SAUCE record names.
    if (convert && (kind == PictureKind::kAnsi || kind == PictureKind::kText || scene_picture ||
                    kind == PictureKind::kBin)) {
      ConvertedPicture converted;
      if (!NamingOutOfMemory(path, &error, [&] {
            converted = ConvertPicture(
                "pack", path, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, kind);
            if (converted.error.empty())
              bytes.assign(converted.bytes.begin(), converted.bytes.end());
            return true;
          })) {
        return Failure("pack", error);
      }
      if (!converted.error.empty()) return Failure("pack", path + ": " + converted.error);
      if (converted.extension == ".XB" && FoldName(name).ends_with(".XB") == false) {
        const std::string old_name = name;
        name = name.substr(0, name.rfind('.')) + converted.extension;
        renamed[FoldName(old_name)] = name;
        std::cout << path << ": packed as " << name
                  << (converted.note.empty() ? "" : " (" + converted.note + ")") << '\n';
      }
    }
    if (name.size() > static_cast<size_t>(archive_format::kMaxNameLength)) {
      return Failure("pack", path + ": the name is longer than " +
                                 std::to_string(archive_format::kMaxNameLength) + " characters");
    }
    const auto [known, inserted] = folded_names.emplace(FoldName(name), path);
    if (!inserted) {
      return Failure("pack", path + ": the name \"" + Printable(name) + "\" is taken by " +
                                 known->second + " (letter case does not count)");
    }
    data_bytes += bytes.size();
    if (data_bytes > static_cast<uint64_t>(INT32_MAX)) {
      return Failure("pack", path + ": the archive would exceed 2 GiB of data");
    }
    if (name.size() > static_cast<size_t>(archive_format::kNameCapacity)) {
      Warning("pack", path + ": the name is longer than " +
                          std::to_string(archive_format::kNameCapacity) +
                          " characters; no list can open it");
    }
    entries.push_back({name, std::move(bytes)});
  }

  if (!renamed.empty()) {
    for (archive_writer::SourceEntry& entry : entries) {
      if (EntryKind(entry.name) == "list") entry.data = RenameTargets(entry.data, renamed);
    }
  }
  // Written as it is made: the archive is never held twice.
  uint64_t size = 0;
  std::string error;
  if (!WriteArchiveFile(out_path, entries, &size, &error)) return Failure("pack", error);
  std::cout << out_path << ": " << entries.size() << " entries, " << size << " bytes\n";
  return kExitOk;
}

}  // namespace tool
