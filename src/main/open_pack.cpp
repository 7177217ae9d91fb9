#include "main/open_pack.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "archive/archive_directory.h"
#include "archive/data_archive.h"
#include "formats/archive_writer/archive_writer.h"
#include "formats/pack_build/pack_build.h"
#include "formats/pack_build/release.h"
#include "formats/pack_build/served_pack.h"
#include "formats/tool_files/tool_files.h"
#include "pc/machine/heap.h"

namespace open_pack {
namespace {

namespace fs = std::filesystem;

// The entry of `folder` named ansi.dat in any letter case, as DOS finds it, whatever kind
// of file it is; empty if none.
std::string PackEntryIn(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (tool::FoldName(it->path().filename().string()) == "ANSI.DAT") return it->path().string();
  }
  return "";
}

// A pack named ansi.dat must be a regular file (a link to one serves): a FIFO or a device
// would block the program or read as garbage. False with *error. Only looks, never opens.
bool CheckRegular(const std::string& path, std::string* error) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return true;
  *error = path + ": not a regular file";
  return false;
}

// Whether the viewer's memory can hold the directory at all: a pack of more entries ends in
// a run-time error whatever it shows. False with *error ("WHERE: ...").
bool DirectoryFits(const archive_format::Directory& directory, const std::string& where,
                   std::string* error) {
  uint64_t bytes = 0;
  for (const archive_format::DirectoryEntry& entry : directory.entries) {
    bytes += sizeof(ArchiveEntry) + entry.name.size();
  }
  if (bytes <= machine::Heap::kDefaultLimit) return true;
  *error = where + ": the viewer cannot hold the directory of " +
           std::to_string(directory.entries.size()) + " entries (" + std::to_string(bytes) +
           " bytes; its memory holds " + std::to_string(machine::Heap::kDefaultLimit) + ")";
  return false;
}

// What the start of a file says about it as a pack.
enum class PackShape {
  kPack,        // a directory of one or more entries by the program's rules
  kEmptyPack,   // a valid directory of no entries: the start of many a zip or tar looks so
  kNotAPack,    // *error says why
  kUnreadable,  // *error says why
};

// Reads the pack directory at the start of `path` by the program's rules, from a piece of
// the file that grows only while the directory runs on past it: a file of another kind
// fails within its first bytes and is never read whole. No FIFO or device is opened.
PackShape ShapeOf(const std::string& path, std::string* error) {
  uint64_t file_size = 0;
  const int fd = tool::OpenHostFile(path, &file_size, error);
  if (fd < 0) return PackShape::kUnreadable;
  std::vector<uint8_t> bytes;
  std::string message;
  PackShape shape = PackShape::kNotAPack;
  for (uint64_t want = 64 * 1024;; want *= 2) {
    const size_t had = bytes.size();
    bytes.resize(static_cast<size_t>(std::min(want, file_size)));
    for (size_t done = had; done < bytes.size();) {
      const ssize_t got =
          ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {  // a file cut while read: what was read is all there is
        file_size = done;
        bytes.resize(done);
        if (got < 0) {
          *error = path + ": " + std::strerror(errno);
          ::close(fd);
          return PackShape::kUnreadable;
        }
        break;
      }
      done += static_cast<size_t>(got);
    }
    archive_format::Directory directory;
    if (archive_format::ReadDirectory(bytes, &directory, &message)) {
      shape = directory.entry_count > 0 ? PackShape::kPack : PackShape::kEmptyPack;
      if (!DirectoryFits(directory, path, error)) shape = PackShape::kUnreadable;
      ::close(fd);
      return shape;
    }
    // Only a directory cut short by the end of the piece is worth a larger piece.
    const bool cut_by_piece =
        bytes.size() < file_size &&
        (message == archive_format::kHeaderCutShort || message == archive_format::kCountCutShort ||
         message == archive_format::DescribeRecordStatus(
                        archive_format::RecordStatus::kCutShort, {}, directory.entry_count,
                        static_cast<int32_t>(directory.entries.size())));
    if (!cut_by_piece) break;
  }
  ::close(fd);
  if (shape == PackShape::kNotAPack) {
    *error = path + ": not an art pack (" + message + "), a folder or an archive";
  }
  return shape;
}

// A pack the program can open (one found inside an archive): its directory by the
// program's own rules. False with *error ("WHERE: not an art pack: what is wrong").
bool CheckPack(const std::string& where, std::span<const uint8_t> bytes, std::string* error) {
  archive_format::Directory directory;
  std::string message;
  if (archive_format::ReadDirectory(bytes, &directory, &message)) {
    return DirectoryFits(directory, where, error);
  }
  *error = where + ": not an art pack (" + message + "), a folder or an archive";
  return false;
}

bool CheckPackFile(const std::string& path, std::string* error) {
  const PackShape shape = ShapeOf(path, error);
  return shape == PackShape::kPack || shape == PackShape::kEmptyPack;
}

void MapHostFile(const std::string& path, OpenedPack* opened) {
  opened->mapped = true;
  opened->file = {kPackName, path, nullptr};
}

// A pack found inside an archive, held as the string its bytes were read into.
class HeldPack : public machine::ServedFile {
 public:
  explicit HeldPack(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t Read(uint64_t position, uint8_t* buffer, size_t count) override {
    if (position >= bytes_.size()) return 0;
    const size_t n = std::min<size_t>(count, bytes_.size() - static_cast<size_t>(position));
    std::memcpy(buffer, bytes_.data() + position, n);
    return n;
  }

 private:
  const std::string bytes_;
};

void MapBytes(std::string bytes, OpenedPack* opened) {
  opened->mapped = true;
  opened->file = {kPackName, "", nullptr, std::make_shared<HeldPack>(std::move(bytes))};
}

// The intro's entries that the release's top folder lacks, from the demo pack.
std::vector<archive_writer::SourceEntry> LendIntroEntries(const std::string& demo_pack,
                                                          const pack_build::SourceItem& top,
                                                          std::vector<std::string>* warnings) {
  std::vector<std::string> missing;
  for (const char* name : pack_build::kIntroEntries) {
    const bool has = std::any_of(top.children.begin(), top.children.end(), [&](const auto& c) {
      return !c.folder && tool::FoldName(c.name) == name &&
             pack_build::KindOf(c.name) != pack_build::Kind::kOther;
    });
    if (!has) missing.push_back(name);
  }
  std::vector<archive_writer::SourceEntry> lent;
  if (missing.empty()) return lent;
  std::vector<uint8_t> bytes;
  archive_format::Directory directory;
  std::string error;
  if (demo_pack.empty() || !tool::ReadHostFile(demo_pack, &bytes, &error) ||
      !archive_format::ReadDirectory(bytes, &directory, &error)) {
    warnings->push_back("no demo pack to lend what the release lacks" +
                        (error.empty() ? std::string() : " (" + error + ")"));
    return lent;
  }
  for (const std::string& name : missing) {
    for (const archive_format::DirectoryEntry& entry : directory.entries) {
      if (tool::FoldName(entry.name) != name) continue;
      if (archive_format::EntryFits(directory, entry, bytes.size())) {
        const auto* start = bytes.data() + directory.data_start + entry.offset;
        lent.push_back({name, std::string(start, start + entry.size)});
      }
      break;
    }
  }
  return lent;
}

// The pack of a release as the program's "ansi.dat": its bytes made as they are read.
class ServedPackFile final : public machine::ServedFile {
 public:
  explicit ServedPackFile(std::unique_ptr<pack_build::ServedPack> pack) : pack_(std::move(pack)) {}
  size_t Read(uint64_t position, uint8_t* buffer, size_t count) override {
    return pack_->Read(position, buffer, count);
  }

 private:
  std::unique_ptr<pack_build::ServedPack> pack_;
};

// A release without an ansi.dat: its pack, served as the program reads it.
bool ServeRelease(const std::string& argument, pack_build::SourceItem top,
                  const std::string& demo_pack, OpenedPack* opened, std::string* error) {
  const pack_build::ReleaseSurvey survey = pack_build::Survey(top);
  opened->warnings.insert(opened->warnings.end(), survey.warnings.begin(), survey.warnings.end());
  if (survey.pictures + survey.texts == 0) {
    *error = argument + ": no picture in it (.ANS, .ASC, .TXT, .NFO, .DIZ)";
    return false;
  }
  std::vector<archive_writer::SourceEntry> lent =
      LendIntroEntries(demo_pack, top, &opened->warnings);
  opened->message = "showing " + argument + " (" + std::to_string(survey.pictures) + " pictures, " +
                    std::to_string(survey.texts) + " texts, " + std::to_string(survey.modules) +
                    " modules)";
  if (!lent.empty()) {
    std::string names;
    for (const auto& entry : lent) names += (names.empty() ? "" : ", ") + entry.name;
    opened->message += " with " + names + " from the demo pack";
  }
  opened->mapped = true;
  opened->file = {kPackName, "", nullptr,
                  std::make_shared<ServedPackFile>(
                      std::make_unique<pack_build::ServedPack>(std::move(top), std::move(lent)))};
  return true;
}

}  // namespace

std::string DemoPack() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  // Where the build writes it (the program's own folder), then where it is installed.
  for (const fs::path& demo :
       {program.parent_path() / kPackName,
        program.parent_path().parent_path() / "share" / "veltrix" / kPackName}) {
    if (fs::is_regular_file(demo, ec)) return demo.string();
  }
  return "";
}

namespace {

// OpenPack but for running out of memory.
bool Choose(const std::string& pack_argument, const std::string& demo_pack, OpenedPack* opened,
            std::string* error) {
  std::error_code ec;
  if (pack_argument.empty()) {
    if (const std::string pack = PackEntryIn("."); !pack.empty()) {
      return CheckRegular(fs::path(pack).filename().string(), error);
    }
    if (demo_pack.empty()) return true;
    MapHostFile(demo_pack, opened);
    opened->message = "no ansi.dat here; showing the demo pack " + demo_pack;
    return true;
  }
  const fs::file_status status = fs::status(pack_argument, ec);
  if (ec || !fs::exists(status)) {
    *error = pack_argument + ": no such file or folder";
    return false;
  }
  pack_build::SourceItem top;
  // Opening a large release tells how far it has come (on a terminal, after a second).
  pack_build::ReleaseProgress progress("veltrix: opening " + pack_argument);
  pack_build::ReleaseLimits limits;
  progress.Attach(&limits, nullptr);
  if (fs::is_directory(status)) {
    if (const std::string pack = PackEntryIn(pack_argument); !pack.empty()) {
      if (!CheckPackFile(pack, error)) return false;
      MapHostFile(pack, opened);
      opened->message = "showing the pack " + pack;
      return true;
    }
    return pack_build::ReadFolderTree(pack_argument, &top, &opened->warnings, error, false,
                                      limits) &&
           ServeRelease(pack_argument, std::move(top), demo_pack, opened, error);
  }
  if (!fs::is_regular_file(status)) {
    *error = pack_argument + ": not a pack, a folder or an archive";
    return false;
  }
  const std::string file_name = fs::path(pack_argument).filename().string();
  if (pack_build::KindOf(file_name) != pack_build::Kind::kOther) {
    // One picture, text or module: a release of that one file.
    top.folder = true;
    top.where = pack_argument;
    top.children.push_back({file_name, pack_argument, false, {}, pack_argument, {}});
    return ServeRelease(pack_argument, std::move(top), demo_pack, opened, error);
  }
  // A pack file of any name, known by its directory before any archive reader is loaded;
  // a valid but empty directory is only a pack when the file is no archive.
  std::string pack_error;
  const PackShape shape = ShapeOf(pack_argument, &pack_error);
  if (shape == PackShape::kPack) {
    MapHostFile(pack_argument, opened);
    return true;
  }
  if (shape == PackShape::kUnreadable) {
    *error = pack_error;
    return false;
  }
  switch (
      pack_build::ReadArchiveTree(pack_argument, &top, &opened->warnings, error, false, limits)) {
    case pack_build::ArchiveRead::kNotAnArchive:
      if (shape == PackShape::kNotAPack) {
        *error = pack_error;
        return false;
      }
      MapHostFile(pack_argument, opened);
      return true;
    case pack_build::ArchiveRead::kFailed:
      return false;
    case pack_build::ArchiveRead::kRead:
      break;
  }
  if (pack_build::SourceItem* pack = pack_build::FindPackFile(top)) {
    if (!CheckPack(pack->where,
                   {reinterpret_cast<const uint8_t*>(pack->bytes.data()), pack->bytes.size()},
                   error)) {
      return false;
    }
    opened->message = "showing the pack " + pack->where;
    MapBytes(std::move(pack->bytes), opened);  // held once
    return true;
  }
  return ServeRelease(pack_argument, std::move(top), demo_pack, opened, error);
}

}  // namespace

bool OpenPack(const std::string& pack_argument, const std::string& demo_pack, OpenedPack* opened,
              std::string* error) {
  *opened = OpenedPack{};
  // Where running out of memory names no file of its own, it names the pack.
  return tool::NamingOutOfMemory(pack_argument.empty() ? kPackName : pack_argument, error,
                                 [&] { return Choose(pack_argument, demo_pack, opened, error); });
}

}  // namespace open_pack
