#include "formats/pack_build/release.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "formats/tool_files/tool_files.h"

namespace pack_build {
namespace {

namespace fs = std::filesystem;

// The most a file's buffer holds before its data shows that its header's size is true.
constexpr uint64_t kFirstBuffer = uint64_t{64} << 20;

// Where a link to a file leads, when that is inside the folder tree `top` (canonical):
// the file's own path, so that the bytes read later are the ones checked now. Empty when
// it leads outside or nowhere.
std::string LinkTargetInside(const fs::path& link, const fs::path& top) {
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  if (ec) return {};
  const auto [end, inside] = std::mismatch(top.begin(), top.end(), target.begin(), target.end());
  return end == top.end() && inside != target.end() ? target.string() : std::string();
}

// The message for a folder at the depth limit whose folders are left out.
std::string TooDeep(const std::string& where, int max_depth) {
  return where + ": folders nested more than " + std::to_string(max_depth) +
         " deep; the folders in it are left out";
}

// Reads the folders below `top_item` (the folder at `top_folder`) one at a time from a list
// of those still to read, never by recursion: a tree of any depth costs no stack.
bool AddFolderTree(const fs::path& top_folder, const fs::path& top, bool follow_links,
                   int max_depth, SourceItem* top_item, std::vector<std::string>* warnings,
                   std::string* error) {
  struct Pending {
    fs::path folder;
    SourceItem* item;  // stays in place: its parent's children are complete when it is listed
    int depth;         // folder levels below the top
  };
  std::vector<Pending> pending = {{top_folder, top_item, 0}};
  while (!pending.empty()) {
    const Pending next = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(next.folder, ec);
    if (ec) {
      *error = tool::Printable(next.folder.string()) + ": " + ec.message();
      return false;
    }
    bool cut = false;
    for (const fs::directory_entry& entry : it) {
      SourceItem child;
      child.name = entry.path().filename().string();
      const std::string path = entry.path().string();
      child.where = tool::Printable(path);  // as names inside archives are shown
      if (child.name.empty() || child.name[0] == '.') continue;  // not worth a look
      const bool link = entry.is_symlink(ec);
      child.folder = entry.is_directory(ec);
      if (child.folder && link) {
        warnings->push_back(child.where + ": a link to a folder; left out");
        continue;
      }
      if (!child.folder && !entry.is_regular_file(ec)) {
        warnings->push_back(child.where + ": not a file or folder; left out");
        continue;
      }
      if (child.folder) {
        if (next.depth >= max_depth) {
          cut = true;
          continue;
        }
      } else if (link && !follow_links) {
        child.host_path = LinkTargetInside(entry.path(), top);
        if (child.host_path.empty()) {
          warnings->push_back(child.where + ": a link to a file outside the folder; left out");
          continue;
        }
      } else {
        child.host_path = path;
      }
      next.item->children.push_back(std::move(child));
    }
    if (cut) warnings->push_back(TooDeep(tool::Printable(next.folder.string()), max_depth));
    // Last first, so that folders are read in the order met.
    for (auto child = next.item->children.rbegin(); child != next.item->children.rend(); ++child) {
      if (child->folder) pending.push_back({next.folder / child->name, &*child, next.depth + 1});
    }
  }
  return true;
}

// A folder of an archive while it is read: children by name, in the order met.
struct ArchiveFolder {
  std::string where;
  std::map<std::string, std::unique_ptr<ArchiveFolder>> folders;
  std::map<std::string, size_t> file_index;  // into `files`
  std::vector<SourceItem> files;
  std::vector<std::string> order;  // names as met, folders and files
  bool cut = false;                // folders in it were left out: they lie too deep
};

// Moves the tree below `top` into `top_item`, a folder at a time, never by recursion.
void MoveInto(ArchiveFolder& top, SourceItem* top_item) {
  std::vector<std::pair<ArchiveFolder*, SourceItem*>> pending = {{&top, top_item}};
  while (!pending.empty()) {
    const auto [folder, item] = pending.back();
    pending.pop_back();
    item->folder = true;
    item->where = folder->where;
    std::vector<std::pair<ArchiveFolder*, size_t>> subfolders;  // and their places in children
    for (const std::string& name : folder->order) {
      if (auto sub = folder->folders.find(name); sub != folder->folders.end()) {
        subfolders.emplace_back(sub->second.get(), item->children.size());
        item->children.emplace_back().name = name;
      } else {
        item->children.push_back(std::move(folder->files[folder->file_index.at(name)]));
      }
    }
    // The children stay in place from here on.
    for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) {
      pending.emplace_back(sub->first, &item->children[sub->second]);
    }
  }
}

// The parts of an archive's name; false when it would lead outside the archive.
bool SplitArchiveName(const std::string& name, std::vector<std::string>* parts) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') {
      part += name[i];
      continue;
    }
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->push_back(part);
    part.clear();
  }
  return true;
}

class ArchiveReader {
 public:
  ArchiveReader(const std::string& path, std::vector<std::string>* warnings, bool every_file,
                const ReleaseLimits& limits)
      : path_(path),
        warnings_(*warnings),
        archive_(archive_read_new()),
        every_file_(every_file),
        limits_(limits) {
    root_.where = path;
    // libarchive hands names over in the locale's character set: UTF-8 while it reads.
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8_) old_locale_ = uselocale(utf8_);
  }
  ~ArchiveReader() {
    archive_read_free(archive_);
    if (utf8_) {
      uselocale(old_locale_);
      freelocale(utf8_);
    }
  }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // From the file at the path, or from `memory` when it is given.
  ArchiveRead Read(SourceItem* top, std::string* error,
                   const std::span<const uint8_t>* memory = nullptr);
  // Read, with running out of memory a failure that names the file being read.
  ArchiveRead ReadNamingOutOfMemory(SourceItem* top, std::string* error,
                                    const std::span<const uint8_t>* memory = nullptr) {
    ArchiveRead read = ArchiveRead::kFailed;
    std::string ignored;
    if (!tool::NamingOutOfMemory(path_, &ignored, [&] {
          read = Read(top, error, memory);
          return true;
        })) {
      *error = (reading_.empty() ? path_ : reading_) + ": out of memory";
      return ArchiveRead::kFailed;
    }
    return read;
  }

 private:
  ArchiveRead Fail(std::string* error, const std::string& what) {
    *error = path_ + ": " + what;
    return ArchiveRead::kFailed;
  }
  // libarchive's words for what went wrong; it has none for some archives that end early
  // (a 7z cut short).
  std::string LibraryMessage() const {
    const char* message = archive_error_string(archive_);
    if (message != nullptr) return message;
    const int error_number = archive_errno(archive_);
    return error_number > 0 ? std::strerror(error_number) : "the archive ends early or is corrupt";
  }
  // The folder for `parts` but the last, made as needed; nullptr when a file has its name.
  ArchiveFolder* FolderFor(const std::vector<std::string>& parts, size_t count);
  bool ReadData(archive_entry* entry, std::string* bytes, const std::string& where,
                std::string* error);
  // The next block of the entry's data (the library's status ARCHIVE_EOF after the last).
  struct Block {
    int status;
    const void* data;
    size_t size;
    la_int64_t offset;
  };
  Block NextBlock() {
    Block block{ARCHIVE_FATAL, nullptr, 0, 0};
    block.status = archive_read_data_block(archive_, &block.data, &block.size, &block.offset);
    return block;
  }
  // Counts `bytes` more unpacked; false with *error when that passes the budget.
  bool Unpacked(uint64_t bytes, std::string* error);
  // Reads what is left of the entry's data, counting it.
  bool ReadThrough(archive_entry* entry, std::string* error);

  std::string path_;
  std::vector<std::string>& warnings_;
  archive* archive_;
  ArchiveFolder root_;
  bool every_file_;
  const ReleaseLimits& limits_;
  uint64_t kept_bytes_ = 0;      // of the files read
  std::string reading_;          // the file whose bytes are being read, for messages
  uint64_t unpacked_bytes_ = 0;  // of every file, kept or not
  std::string entry_where_;      // the entry last met, for messages
  locale_t utf8_ = nullptr;
  locale_t old_locale_ = nullptr;
};

ArchiveFolder* ArchiveReader::FolderFor(const std::vector<std::string>& parts, size_t count) {
  ArchiveFolder* folder = &root_;
  for (size_t i = 0; i < count; ++i) {
    const std::string& part = parts[i];
    if (folder->file_index.count(part) != 0) return nullptr;
    std::unique_ptr<ArchiveFolder>& sub = folder->folders[part];
    if (!sub) {
      sub = std::make_unique<ArchiveFolder>();
      sub->where = folder->where + (folder == &root_ ? ":" : "/") + tool::Printable(part);
      folder->order.push_back(part);
    }
    folder = sub.get();
  }
  return folder;
}

bool ArchiveReader::ReadData(archive_entry* entry, std::string* bytes, const std::string& where,
                             std::string* error) {
  const auto too_much = [&] {
    *error = path_ + ": more than 2 GiB of pictures, texts and modules";
    return false;
  };
  const uint64_t room = limits_.max_kept_bytes - kept_bytes_;
  // The size a header gives is believed only as far as the data bears it out: the buffer
  // starts at 64 MiB at most and grows eightfold toward it, so a lying header of a small
  // archive holds no 2 GiB, and an honest one's bytes are copied once or twice while small.
  uint64_t declared = room;
  if (archive_entry_size_is_set(entry)) {
    // Refused by the size its header gives before anything is unpacked.
    declared = static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (declared > room) return too_much();
    bytes->reserve(static_cast<size_t>(std::min<uint64_t>(declared, kFirstBuffer)));
  }
  const auto make_room = [&](uint64_t needed) {
    if (needed <= bytes->capacity()) return;
    uint64_t want = std::max<uint64_t>(needed, 8 * uint64_t{bytes->capacity()});
    want = std::min(want, std::max(needed, std::min(declared, room)));
    bytes->reserve(static_cast<size_t>(want));
  };
  for (;;) {
    auto [status, block, size, offset] = NextBlock();
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_OK) {  // a warning here is a failed check of the data
      *error = where + ": damaged: " + LibraryMessage();
      return false;
    }
    // A sparse entry's holes are zeros: offsets beyond what is read so far.
    const auto at = static_cast<uint64_t>(std::max<la_int64_t>(offset, 0));
    const uint64_t end = std::max<uint64_t>(at, bytes->size()) + size;
    if (end > room) return too_much();
    if (!Unpacked(size, error)) return false;
    make_room(end);
    if (at > bytes->size()) bytes->resize(static_cast<size_t>(at));
    const auto* data = static_cast<const char*>(block);
    if (at < bytes->size()) {  // blocks that overlap what is read: as they say
      const size_t over = std::min(bytes->size() - static_cast<size_t>(at), size);
      std::copy(data, data + over, bytes->begin() + static_cast<std::ptrdiff_t>(at));
      data += over;
      size -= over;
    }
    bytes->insert(bytes->end(), data, data + size);
  }
}

bool ArchiveReader::Unpacked(uint64_t bytes, std::string* error) {
  unpacked_bytes_ += bytes;
  if (limits_.on_unpacked) limits_.on_unpacked(unpacked_bytes_);
  if (unpacked_bytes_ <= limits_.max_unpacked_bytes) return true;
  *error = path_ + ": stopped after unpacking " + std::to_string(limits_.max_unpacked_bytes >> 20) +
           " MiB, the most opening an archive may unpack; unpack it yourself and open the folder";
  return false;
}

bool ArchiveReader::ReadThrough(archive_entry* entry, std::string* error) {
  if (entry == nullptr) return true;
  for (;;) {
    const Block block = NextBlock();
    if (block.status == ARCHIVE_EOF) return true;
    if (block.status < ARCHIVE_OK) {
      // What cannot be read without its password is the library's to pass over.
      if (archive_entry_is_encrypted(entry)) return true;
      *error = entry_where_ + ": damaged: " + LibraryMessage();
      return false;
    }
    if (!Unpacked(block.size, error)) return false;
  }
}

ArchiveRead ArchiveReader::Read(SourceItem* top, std::string* error,
                                const std::span<const uint8_t>* memory) {
  archive_read_support_filter_all(archive_);
  // Formats with a signature of their own: a pack file is never taken for one of them.
  for (int (*support)(struct archive*) :
       {archive_read_support_format_zip, archive_read_support_format_7zip,
        archive_read_support_format_rar, archive_read_support_format_rar5,
        archive_read_support_format_lha, archive_read_support_format_tar,
        archive_read_support_format_cab, archive_read_support_format_iso9660,
        archive_read_support_format_cpio, archive_read_support_format_xar}) {
    support(archive_);
  }
  // Zip names without the UTF-8 flag are in the PC character set, as on DOS.
  archive_read_set_format_option(archive_, "zip", "hdrcharset", "CP437");
  const int opened = memory ? archive_read_open_memory(archive_, memory->data(), memory->size())
                            : archive_read_open_filename(archive_, path_.c_str(), 1 << 16);
  if (opened != ARCHIVE_OK) {
    // No format's signature: libarchive's "file format" error.
    if (archive_errno(archive_) == EILSEQ) return ArchiveRead::kNotAnArchive;
    return Fail(error, LibraryMessage());
  }
  bool first = true;
  // Whether passing over a file's data unpacks it (a compressed tar, 7z, rar, cab): then it
  // is read through, counted, rather than passed over in silence.
  bool skipping_unpacks = false;
  archive_entry* entry = nullptr;
  for (int number = 1;; ++number) {
    if (skipping_unpacks && !ReadThrough(entry, error)) return ArchiveRead::kFailed;
    const int status = archive_read_next_header(archive_, &entry);
    // A tar of no entries has no signature: it is blocks of zeros, as any file of zeros is,
    // which is a picture or a text rather than an archive (unless compressed: the
    // compression has a signature of its own).
    if (status == ARCHIVE_EOF && first && archive_filter_count(archive_) <= 1 &&
        (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR) {
      return ArchiveRead::kNotAnArchive;
    }
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      if (first && archive_format(archive_) == 0) return ArchiveRead::kNotAnArchive;
      return Fail(error, "damaged: " + LibraryMessage());
    }
    if (first) {
      const int format = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
      skipping_unpacks = archive_filter_count(archive_) > 1 ||
                         (format != ARCHIVE_FORMAT_ZIP && format != ARCHIVE_FORMAT_TAR &&
                          format != ARCHIVE_FORMAT_ISO9660 && format != ARCHIVE_FORMAT_CPIO &&
                          format != ARCHIVE_FORMAT_LHA);
    }
    first = false;
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* plain = archive_entry_pathname(entry);
    if (utf8 == nullptr && plain == nullptr) {
      // libarchive keeps no bytes of a name it could not convert.
      warnings_.push_back(path_ + ": entry " + std::to_string(number) +
                          ": a name that is not valid UTF-8; left out");
      continue;
    }
    const std::string name = utf8 ? utf8 : plain;
    const std::string where = path_ + ":" + tool::Printable(name);
    entry_where_ = where;
    std::vector<std::string> parts;
    if (!SplitArchiveName(name, &parts)) {
      warnings_.push_back(where + ": a name that leads outside the archive; left out");
      continue;
    }
    if (parts.empty()) continue;  // the archive's own top, "./"
    if (parts.front() == "__MACOSX") continue;
    const mode_t type = archive_entry_filetype(entry);
    const bool folder_entry = type == AE_IFDIR;
    if (!folder_entry && (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr)) {
      warnings_.push_back(where + ": not a file or folder; left out");
      continue;
    }
    const size_t depth = folder_entry ? parts.size() : parts.size() - 1;
    const auto max_depth = static_cast<size_t>(limits_.max_depth);
    ArchiveFolder* folder = FolderFor(parts, std::min(depth, max_depth));
    if (folder && depth > max_depth) {
      if (!folder->cut) warnings_.push_back(TooDeep(folder->where, limits_.max_depth));
      folder->cut = true;
      continue;
    }
    if (!folder) {
      warnings_.push_back(where + ": inside a name that is a file; left out");
      continue;
    }
    if (folder_entry) continue;
    const std::string& file_name = parts.back();
    if (folder->folders.count(file_name) != 0) {
      warnings_.push_back(where + ": a file with a folder's name; left out");
      continue;
    }
    SourceItem file;
    file.name = file_name;
    file.where = folder->where + (folder == &root_ ? ":" : "/") + tool::Printable(file_name);
    if (every_file_ || KindOf(file_name) != Kind::kOther ||
        tool::FoldName(file_name) == "ANSI.DAT") {
      if (archive_entry_is_encrypted(entry)) {
        return Fail(
            error, tool::Printable(file_name) + " is encrypted; open a release without a password");
      }
      reading_ = file.where;
      if (!ReadData(entry, &file.bytes, file.where, error)) return ArchiveRead::kFailed;
      reading_.clear();
      kept_bytes_ += file.bytes.size();
    }
    // A second file of a name replaces the first, as a later copy in a tar does.
    if (auto known = folder->file_index.find(file_name); known != folder->file_index.end()) {
      folder->files[known->second] = std::move(file);
    } else {
      folder->file_index[file_name] = folder->files.size();
      folder->files.push_back(std::move(file));
      folder->order.push_back(file_name);
    }
  }
  // One folder and nothing beside it: the release is in that folder.
  ArchiveFolder* release = &root_;
  if (root_.files.empty() && root_.folders.size() == 1) {
    release = root_.folders.begin()->second.get();
  }
  *top = SourceItem{};
  MoveInto(*release, top);
  top->name = release == &root_ ? path_ : root_.folders.begin()->first;
  return ArchiveRead::kRead;
}

}  // namespace

ArchiveRead ReadArchiveTree(const std::string& path, SourceItem* top,
                            std::vector<std::string>* warnings, std::string* error, bool every_file,
                            const ReleaseLimits& limits) {
  ArchiveReader reader(path, warnings, every_file, limits);
  return reader.ReadNamingOutOfMemory(top, error);
}

ArchiveRead ReadArchiveBytes(std::span<const uint8_t> bytes, const std::string& name,
                             SourceItem* top, std::vector<std::string>* warnings,
                             std::string* error, const ReleaseLimits& limits) {
  ArchiveReader reader(name, warnings, false, limits);
  return reader.ReadNamingOutOfMemory(top, error, &bytes);
}

bool ReadRelease(const std::string& path, SourceItem* top, std::vector<std::string>* warnings,
                 std::string* error, bool follow_links, const ReleaseLimits& limits) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    *error = path + ": no such file or folder";
    return false;
  }
  if (fs::is_directory(status)) {
    return ReadFolderTree(path, top, warnings, error, follow_links, limits);
  }
  if (!fs::is_regular_file(status)) {
    *error = path + ": not a folder or an archive file";
    return false;
  }
  switch (ReadArchiveTree(path, top, warnings, error, false, limits)) {
    case ArchiveRead::kRead:
      return true;
    case ArchiveRead::kNotAnArchive:
      *error = path + ": neither a folder nor an archive (zip, 7z, rar, lha, tar, ...)";
      return false;
    case ArchiveRead::kFailed:
      break;
  }
  return false;
}

void ReleaseProgress::Attach(ReleaseLimits* limits, BuildOptions* options) {
  const auto state = [this] { return State(); };
  if (limits) {
    limits->on_unpacked = [this, state](uint64_t bytes) {
      unpacked_bytes_ = bytes;
      line_.Tell(state);
    };
  }
  if (options) {
    options->on_file = [this, state](int files) {
      files_ = files;
      line_.Tell(state);
    };
  }
}

std::string ReleaseProgress::State() const {
  std::string state;
  if (unpacked_bytes_ >= (1u << 20))
    state = std::to_string(unpacked_bytes_ >> 20) + " MiB unpacked";
  if (files_ > 0) {
    state += (state.empty() ? "" : ", ") + std::to_string(files_) + " files made";
  }
  return state.empty() ? "reading" : state;
}

const SourceItem* FindPackFile(const SourceItem& top) {
  for (const SourceItem& child : top.children) {
    if (!child.folder && tool::FoldName(child.name) == "ANSI.DAT") return &child;
  }
  return nullptr;
}

SourceItem* FindPackFile(SourceItem& top) {
  return const_cast<SourceItem*>(FindPackFile(static_cast<const SourceItem&>(top)));
}

bool ReadFolderTree(const std::string& folder, SourceItem* top, std::vector<std::string>* warnings,
                    std::string* error, bool follow_links, const ReleaseLimits& limits) {
  *top = SourceItem{};
  top->name = fs::path(folder).filename().string();
  top->where = tool::Printable(folder);
  top->folder = true;
  std::error_code ec;
  const fs::path canonical_top = fs::canonical(folder, ec);
  if (ec) {
    *error = top->where + ": " + ec.message();
    return false;
  }
  return tool::NamingOutOfMemory(top->where, error, [&] {
    return AddFolderTree(folder, canonical_top, follow_links, limits.max_depth, top, warnings,
                         error);
  });
}

}  // namespace pack_build
