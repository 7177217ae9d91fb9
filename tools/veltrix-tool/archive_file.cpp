#include "archive_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tool_files/tool_files.h"

namespace tool {
namespace {

// An open archive file as a directory source (see archive_format::ReadDirectoryRecord),
// read through a buffer.
class FileSource {
 public:
  FileSource(int fd, uint64_t position) : fd_(fd), position_(position) {}

  bool Read(void* out, uint32_t count) {
    auto* to = static_cast<uint8_t*>(out);
    while (count > 0) {
      if (next_ == end_ && !Fill()) return false;
      const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(end_ - next_));
      std::memcpy(to, buffer_ + next_, n);
      next_ += n;
      to += n;
      count -= n;
      position_ += n;
    }
    return true;
  }
  bool ReadInt32(int32_t* value) {
    uint8_t bytes[4];
    if (!Read(bytes, 4)) return false;
    *value = static_cast<int32_t>(
        static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
  }
  uint64_t Position() const { return position_; }
  // The error number of a failed read; 0 when the file merely ended.
  int Error() const { return error_; }

 private:
  bool Fill() {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer_, sizeof buffer_, static_cast<off_t>(position_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = errno;
      if (got <= 0) return false;
      next_ = 0;
      end_ = static_cast<size_t>(got);
      return true;
    }
  }

  int fd_;
  uint64_t position_;  // of the next byte Read gives
  uint8_t buffer_[1 << 16];
  size_t next_ = 0, end_ = 0;
  int error_ = 0;
};

}  // namespace

FileProblem VisitArchiveDirectory(
    const std::string& path, archive_format::Directory* shape, uint64_t* file_size,
    const std::function<void(const archive_format::DirectoryEntry&)>& visit, std::string* err) {
  const int fd = OpenHostFile(path, file_size, err);
  if (fd < 0) return FileProblem::kUnreadable;
  // Twice through the directory: first to check it all and find where the data starts,
  // then to hand the entries over.
  FileProblem problem = FileProblem::kNone;
  for (const bool checking : {true, false}) {
    if (*file_size < archive_format::kHeaderBytes) {
      *err = path + ": " + std::string(archive_format::kHeaderCutShort);
      problem = FileProblem::kBadDirectory;
      break;
    }
    auto source = std::make_unique<FileSource>(fd, archive_format::kHeaderBytes);
    std::string message;
    const auto ignore = [](const archive_format::DirectoryEntry&) {};
    archive_format::Directory again;  // *shape stays as the first pass found it
    const bool ok = checking ? archive_format::VisitDirectory(*source, shape, ignore, &message)
                             : archive_format::VisitDirectory(*source, &again, visit, &message);
    if (source->Error() != 0) {
      *err = path + ": " + std::strerror(source->Error());
      problem = FileProblem::kUnreadable;
      break;
    }
    if (!ok) {
      *err = path + ": " + message;
      problem = FileProblem::kBadDirectory;
      break;
    }
  }
  ::close(fd);
  return problem;
}

bool ArchiveFile::EntryData(const archive_format::DirectoryEntry& entry,
                            std::span<const uint8_t>* data) const {
  if (!archive_format::EntryFits(directory, entry, bytes.size())) return false;
  *data = std::span<const uint8_t>(bytes).subspan(
      directory.data_start + static_cast<size_t>(entry.offset), static_cast<size_t>(entry.size));
  return true;
}

const archive_format::DirectoryEntry* ArchiveFile::Find(std::string_view name) const {
  if (name.empty()) return nullptr;
  const auto& entries = directory.entries;
  if (first_by_name.empty()) {
    first_by_name.reserve(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
      first_by_name.try_emplace(FoldName(entries[k].name), k);  // the first one stays
    }
  }
  const auto found = first_by_name.find(FoldName(name));
  return found == first_by_name.end() ? nullptr : &entries[found->second];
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
  if (extension == ".XB") return "xbin";
  if (extension == ".BIN") return "cells";
  return "other";
}

}  // namespace tool
