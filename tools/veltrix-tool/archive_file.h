// An archive file read whole into memory, with its directory read by the viewer's rules.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive_directory.h"

namespace tool {

struct ArchiveFile {
  std::string path;
  std::vector<uint8_t> bytes;
  archive_format::Directory directory;

  // The entry's bytes; false when they reach past the end of the file.
  bool EntryData(const archive_format::DirectoryEntry& entry, std::span<const uint8_t>* data) const;
  // The first entry whose name equals `name` after folding (the viewer's lookup), or
  // nullptr; an empty name finds nothing.
  const archive_format::DirectoryEntry* Find(std::string_view name) const;

  // Folded name -> index of the first entry with it, made by the first Find (the
  // directory does not change after loading).
  mutable std::unordered_map<std::string, size_t> first_by_name;
};

enum class FileProblem { kNone, kUnreadable, kBadDirectory };

// Reads the file and its directory. On failure sets *error to "PATH: what is wrong" and
// says which of the two failed.
FileProblem LoadArchiveFile(const std::string& path, ArchiveFile* archive, std::string* error);

// Reads the directory of the archive at `path` from the file itself, record by record:
// none of the entries' data is read and no record is kept, so an archive of any size takes
// little memory. Once the whole directory is known good (the data area's start is then in
// *shape), `visit` sees every entry in order, with *file_size already set. On failure sets
// *error to "PATH: what is wrong" and says which part failed; `visit` has then seen nothing.
FileProblem VisitArchiveDirectory(
    const std::string& path, archive_format::Directory* shape, uint64_t* file_size,
    const std::function<void(const archive_format::DirectoryEntry&)>& visit, std::string* error);

// What an entry is by the extension of its name, in any letter case: "list" (.AL),
// "ansi" (.ANS), "text" (.ASC), "module" (.AMD) or "other".
std::string_view EntryKind(std::string_view name);

}  // namespace tool
