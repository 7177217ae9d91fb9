#include "archive_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "formats/tool_files/tool_files.h"
#include "pictures/scene_pictures.h"

namespace tool {
namespace {

// Reads the open archive file `fd` with pread; a failed read ends the file early, with
// its error number in *error.
auto FileFill(int fd, int* error) {
  // The lambda keeps the `error` pointer, so the variable behind it must outlive the source that
  // reads through it.
  return [fd, error](uint64_t position, uint8_t* buffer, uint32_t capacity) -> uint32_t {
    for (;;) {
      const ssize_t got = ::pread(fd, buffer, capacity, static_cast<off_t>(position));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) *error = errno;
      // A failed read returns 0, just as the end of the file does; only *error tells them apart.
      return got < 0 ? 0 : static_cast<uint32_t>(got);
    }
  };
}
using FileSource = archive_format::BufferedSource<decltype(FileFill(0, nullptr)), 1 << 16>;

// The kind of archive a file of another kind starts as (its first 512 bytes or fewer), or
// nothing: an archive of art is no pack, but the viewer and build open it.
const char* ArchiveKindOf(std::span<const uint8_t> head) {
  const auto starts = [&](std::string_view magic, size_t at = 0) {
    return head.size() >= at + magic.size() &&
           std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
  };
  if (starts("PK\x03\x04") || starts("PK\x05\x06")) return "zip";
  if (starts("7z\xBC\xAF\x27\x1C")) return "7z";
  if (starts("Rar!\x1A\x07")) return "rar";
  if (starts("\x1F\x8B")) return "gzip";
  if (starts("-lh", 2)) return "lha";
  if (starts("ustar", 257)) return "tar";
  return nullptr;
}

// The message for a file whose directory is bad: what the directory reader found, or,
// for a file that is an archive of another kind, what to do with it.
std::string BadDirectory(const std::string& path, std::span<const uint8_t> head,
                         const std::string& message) {
  const char* kind = ArchiveKindOf(head);
  if (kind == nullptr) return path + ": " + message;
  return path + ": a " + kind +
         " archive, not a pack (veltrix opens it directly; veltrix-tool build makes a pack of "
         "it)";
}

}  // namespace

FileProblem VisitArchiveDirectory(
    const std::string& path, archive_format::Directory* shape, uint64_t* file_size,
    const std::function<void(const archive_format::DirectoryEntry&)>& visit, std::string* error) {
  const int fd = OpenHostFile(path, file_size, error);
  if (fd < 0) return FileProblem::kUnreadable;
  // Twice through the directory: first to check it all and find where the data starts,
  // then to hand the entries over.
  FileProblem problem = FileProblem::kNone;
  for (const bool checking : {true, false}) {
    if (*file_size < archive_format::kHeaderBytes) {
      *error = path + ": " + std::string(archive_format::kHeaderCutShort);
      problem = FileProblem::kBadDirectory;
      break;
    }
    int read_error = 0;  // the error number of a failed read; 0 when the file merely ended
    auto source =
        std::make_unique<FileSource>(FileFill(fd, &read_error), archive_format::kHeaderBytes);
    std::string message;
    const auto ignore = [](const archive_format::DirectoryEntry&) {};
    archive_format::Directory again;  // *shape stays as the first pass found it
    const bool ok = checking ? archive_format::VisitDirectory(*source, shape, ignore, &message)
                             : archive_format::VisitDirectory(*source, &again, visit, &message);
    if (read_error != 0) {
      *error = path + ": " + std::strerror(read_error);
      problem = FileProblem::kUnreadable;
      break;
    }
    if (!ok) {
      uint8_t head[512];
      const uint32_t got = FileFill(fd, &read_error)(0, head, sizeof head);
      *error = BadDirectory(path, {head, got}, message);
      problem = FileProblem::kBadDirectory;
      break;
    }
  }
  ::close(fd);
  return problem;
}

bool ArchiveFile::EntryData(const archive_format::DirectoryEntry& entry,
                            std::span<const uint8_t>* data) const {
  // The check has to come first, as subspan does not test its bounds. With data_start 100, an
  // entry of offset 20 and size 5 is bytes 120 to 124. The span points into `bytes` and is valid
  // only as long as that is left unchanged.
  if (!archive_format::EntryFits(directory, entry, bytes.size())) return false;
  *data = std::span<const uint8_t>(bytes).subspan(
      directory.data_start + static_cast<size_t>(entry.offset), static_cast<size_t>(entry.size));
  return true;
}

const archive_format::DirectoryEntry* ArchiveFile::Find(std::string_view name) const {
  if (name.empty()) return nullptr;
  const auto& entries = directory.entries;
  // The index stores positions in `entries`, so the entries must stay as they are once a lookup
  // has been made. The returned pointer leads into the same vector.
  if (first_by_name.empty()) {
    first_by_name.reserve(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
      first_by_name.try_emplace(FoldName(entries[k].name), k);  // the first one stays
    }
  }
  const auto found = first_by_name.find(FoldName(name));
  return found == first_by_name.end() ? nullptr : &entries[found->second];
}

FileProblem LoadArchiveFile(const std::string& path, ArchiveFile* archive, std::string* error) {
  archive->path = path;
  // A directory and a data area of at most 2 GiB each.
  if (!ReadHostFile(path, &archive->bytes, error, 2 * kMaxEntryBytes))
    return FileProblem::kUnreadable;
  std::string message;
  bool read = false;
  if (!NamingOutOfMemory(path, error, [&] {
        read = archive_format::ReadDirectory(archive->bytes, &archive->directory, &message);
        return true;
      })) {
    return FileProblem::kUnreadable;
  }
  if (!read) {
    *error = BadDirectory(
        path, {archive->bytes.data(), std::min<size_t>(archive->bytes.size(), 512)}, message);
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
  if (extension == ".XB") return "xbin";
  if (extension == ".BIN") return "cells";
  SceneKind scene = SceneKind::kArtworx;
  if (SceneKindOfExtension(extension.data(), static_cast<int32_t>(extension.size()), &scene)) {
    return "scene";
  }
  return "other";
}

}  // namespace tool
