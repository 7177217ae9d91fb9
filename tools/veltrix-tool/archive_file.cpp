#include "archive_file.h"

#include "tool_files.h"

namespace tool {

bool ArchiveFile::EntryData(const archive_format::DirectoryEntry& entry,
                            std::span<const uint8_t>* data) const {
  if (!archive_format::EntryFits(directory, entry, bytes.size())) return false;
  *data = std::span<const uint8_t>(bytes).subspan(
      directory.data_start + static_cast<size_t>(entry.offset), static_cast<size_t>(entry.size));
  return true;
}

const archive_format::DirectoryEntry* ArchiveFile::Find(std::string_view name) const {
  if (name.empty()) return nullptr;
  const std::string wanted = FoldName(name);
  for (const archive_format::DirectoryEntry& entry : directory.entries) {
    if (FoldName(entry.name) == wanted) return &entry;
  }
  return nullptr;
}

FileProblem LoadArchiveFile(const std::string& path, ArchiveFile* archive, std::string* err) {
  archive->path = path;
  if (!ReadHostFile(path, &archive->bytes, err)) return FileProblem::kUnreadable;
  std::string message;
  if (!archive_format::ReadDirectory(archive->bytes, &archive->directory, &message)) {
    *err = path + ": " + message;
    return FileProblem::kBadDirectory;
  }
  return FileProblem::kNone;
}

std::string_view EntryKind(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "other";
  const std::string extension = FoldName(name.substr(dot));
  if (extension == ".AL") return "list";
  if (extension == ".ANS") return "ansi";
  if (extension == ".ASC") return "text";
  if (extension == ".AMD") return "module";
  return "other";
}

}  // namespace tool
