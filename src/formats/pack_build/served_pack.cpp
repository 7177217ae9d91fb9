/*
 * Answers reads at byte positions of a pack that exists only as a directory in memory plus the
 * entries made recently. A read that covers exactly one directory record makes that entry, gives
 * it an offset in the data area and returns the filled-in record; the reads at that offset are
 * then copied from the kept bytes. So a record has to be read before its data, and other reads of
 * the directory get the plain records. Making a list also settles which names the directory holds
 * next, and that directory takes over at the next read from position 0.
 */
#include "formats/pack_build/served_pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>

#include "archive/archive_directory.h"
#include "formats/picture_convert/picture_convert.h"
#include "formats/sauce/sauce.h"
#include "formats/tool_files/tool_files.h"

namespace pack_build {
namespace {

constexpr char kHeader[archive_format::kHeaderBytes] = {'V', 'L', 'T', 'R', 'X', 0};
constexpr size_t kRecordFixedBytes = 12;  // name length, offset, size
// Offsets are 32-bit: past this the data area starts again from 0 with nothing kept.
constexpr uint32_t kDataAreaEnd = 1u << 30;

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// caller provides room for four bytes.
void PutLittleEndian32(uint32_t value, uint8_t* to) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The last bytes of a file, where its SAUCE record stands.
std::vector<uint8_t> FileTail(const SourceItem& file, size_t count) {
  // An item without a host path carries its contents in `bytes`; otherwise only the end of the
  // host file is read.
  if (file.host_path.empty()) {
    // The comparison comes before the subtraction because the sizes are unsigned: a file shorter
    // than `count` is returned whole, from 0.
    const size_t from = file.bytes.size() > count ? file.bytes.size() - count : 0;
    return {file.bytes.begin() + static_cast<ptrdiff_t>(from), file.bytes.end()};
  }
  std::vector<uint8_t> tail;
  // O_NONBLOCK keeps the open from waiting if the path is a FIFO with no writer; lseek then fails
  // on it and the tail stays empty.
  const int fd = ::open(file.host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return tail;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    tail.resize(std::min<size_t>(count, static_cast<size_t>(size)));
    const ssize_t got =
        ::pread(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size()));
    // Cut to what pread delivered, so that no zero bytes from the resize pass for file contents;
    // an error (-1) leaves the tail empty.
    tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  return tail;
}

// A file's caption as `build` gives it: its SAUCE title, else its name without the
// extension (a module's always its name).
std::string FileCaption(const SourceItem& file, Kind kind) {
  // Modules skip the tail read altogether. For the others, a record with an empty title also falls
  // through to the name.
  if (kind != Kind::kModule) {
    const std::vector<uint8_t> tail = FileTail(file, sauce::kRecordSize);
    if (const std::optional<sauce::Found> found = sauce::ReadSauce(tail)) {
      if (!found->record.title.empty()) return CleanCaption(found->record.title);
    }
  }
  return CleanCaption(Cp437FromFileName(Stem(file.name)));
}

}  // namespace

// Entries keep pointers into the tree of `top_`, so that tree must not change while they are in
// use. For each intro name the first matching file at the top of the release wins, and a lent
// entry only fills in where there is none; a name found in neither is left out of the directory.
ServedPack::ServedPack(SourceItem top, std::vector<archive_writer::SourceEntry> lent,
                       int list_limit)
    : top_(std::move(top)), list_limit_(list_limit) {
  std::vector<std::string> shown;
  for (const char* name : kIntroEntries) {
    Entry entry;
    bool found = false;
    for (const SourceItem& child : top_.children) {
      if (!child.folder && tool::FoldName(child.name) == name &&
          KindOf(child.name) != Kind::kOther) {
        entry = {Entry::What::kFile, &child, "", 0, KindOf(child.name), true, ""};
        found = true;
        break;
      }
    }
    for (archive_writer::SourceEntry& lent_entry : lent) {
      if (!found && lent_entry.name == name) {
        entry.what = Entry::What::kLent;
        entry.bytes = std::move(lent_entry.data);
        found = true;
      }
    }
    if (!found) continue;
    entries_[name] = std::move(entry);
    shown.push_back(name);
  }
  // The main list starts as an unplanned folder with no parent list; its lines are worked out by
  // PlanFolder when its record is first read.
  entries_[kMainList] = {Entry::What::kFolder, &top_, "", 0, Kind::kOther, false, ""};
  shown.push_back(kMainList);
  Show(shown);
}

// Rebuilds the directory and the record positions together. The positions are appended in rising
// order, which the binary search in Read relies on. Entries already made stay readable, as their
// offsets count from the end of the directory, not from the start of the pack.
void ServedPack::Show(const std::vector<std::string>& names) {
  shown_ = names;
  record_starts_.clear();
  directory_.assign(kHeader, kHeader + sizeof kHeader);
  directory_.resize(archive_format::kDirectoryStart);
  PutLittleEndian32(static_cast<uint32_t>(names.size()), directory_.data() + sizeof kHeader);
  for (const std::string& name : names) {
    record_starts_.push_back(directory_.size());
    const size_t at = directory_.size();
    // The resize fills with zeros, so only length and name are written. For a name of 8 bytes the
    // record takes 20: length at 0, name at 4, offset at 12, size at 16.
    directory_.resize(at + kRecordFixedBytes + name.size());  // offset and size 0
    PutLittleEndian32(static_cast<uint32_t>(name.size()), directory_.data() + at);
    std::memcpy(directory_.data() + at + 4, name.data(), name.size());
  }
}

std::vector<std::string> ServedPack::DirectoryNames() const {
  return next_shown_.empty() ? shown_ : next_shown_;
}

const SourceItem* ServedPack::SourceOf(const std::string& entry_name) const {
  const auto it = entries_.find(entry_name);
  return it != entries_.end() && it->second.what == Entry::What::kFile ? it->second.item : nullptr;
}

// Registers an entry for each child shown, then the lists that show them. Subfolders are only
// registered here and are planned when their own list is read, so the cost is one folder at a
// time. A list that comes back under `name` replaces the folder's entry, which keeps the folder
// from being planned again.
void ServedPack::PlanFolder(Entry& entry, const std::string& name) {
  const SourceItem& folder = *entry.item;
  const std::string parent_list = entry.parent_list;
  std::vector<ListLine> lines;
  for (const SourceItem* child : SortedChildren(folder)) {
    if (child->folder) {
      const std::string sub_list = names_.Make(child->name, ".AL");
      // The parent is `name` even when this folder is split over several lists, so \"..\" leads
      // back to that one.
      entries_[sub_list] = {Entry::What::kFolder, child, name, 0, Kind::kOther, false, ""};
      const std::string key = Cp437FromFileName(child->name);
      lines.push_back({CleanCaption(key + "/"), sub_list, key, key, child});
      continue;
    }
    const Kind kind = KindOf(child->name);
    if (kind == Kind::kOther) continue;
    // Only the top folder leaves out files with intro names, which the directory already has as
    // intro entries; in a subfolder such a file is listed like the rest.
    if (parent_list.empty() && &folder == &top_) {
      const std::string folded = tool::FoldName(child->name);
      if (std::any_of(std::begin(kIntroEntries), std::end(kIntroEntries),
                      [&](const char* intro) { return folded == intro; })) {
        continue;
      }
    }
    const std::string entry_name = names_.Make(Stem(child->name), EntryExtension(kind));
    entries_[entry_name] = {Entry::What::kFile, child, "", 0, kind, false, ""};
    const std::string key = Cp437FromFileName(Stem(child->name));
    lines.push_back({"", entry_name, key, key, child});  // captioned when its list is made
  }
  for (PlannedList& list : PlanLists(name, parent_list, std::move(lines), list_limit_, names_)) {
    // The index is taken before the push_back below, so it is the place this list is about to get.
    entries_[list.name] = {Entry::What::kList, nullptr, "", lists_.size(), Kind::kOther, false, ""};
    lists_.push_back(std::move(list));
  }
}

// Captions are filled in for this list's lines only, so a long folder has just one list's files
// opened at a time. They stay in `lists_`, and a list made again after being dropped does not read
// those files again.
std::string ServedPack::ListBytes(size_t list) {
  PlannedList& planned = lists_[list];
  for (ListLine& line : planned.lines) {
    if (line.caption.empty() && line.file != nullptr) {
      line.caption = FileCaption(*line.file, entries_.at(line.target).kind);
    }
  }
  return ListText(planned);
}

// The intro's entries are repeated for every list, so they stay in the directory wherever the
// program goes.
std::vector<std::string> ServedPack::OpenedBy(size_t list) const {
  std::vector<std::string> names;
  for (const char* intro : kIntroEntries) {
    if (entries_.count(intro) != 0) names.push_back(intro);
  }
  const PlannedList& planned = lists_[list];
  if (!planned.back.empty()) names.push_back(planned.back);
  for (const ListLine& line : planned.lines) names.push_back(line.target);
  if (!planned.more.empty()) names.push_back(planned.more);
  return names;
}

std::shared_ptr<const std::string> ServedPack::Bytes(const std::string& name) {
  // An entry that cannot be made (a file gone or too large, no memory for it) is gone for
  // the program, which says so on the screen.
  try {
    return MadeBytes(name);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<const std::string> ServedPack::MadeBytes(const std::string& name) {
  const auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  if (it->second.what == Entry::What::kFolder) PlanFolder(it->second, name);
  // Looked up afresh: PlanFolder inserts into `entries_`, which may rehash and invalidate `it`,
  // and the entry may have turned from a folder into a list.
  Entry& entry = entries_.at(name);
  switch (entry.what) {
    case Entry::What::kFolder:
      break;
    case Entry::What::kList:
      return std::make_shared<const std::string>(ListBytes(entry.list));
    case Entry::What::kLent:
      return std::make_shared<const std::string>(entry.bytes);
    case Entry::What::kFile: {
      const SourceItem& file = *entry.item;
      std::string read;
      std::string error;
      if (!file.host_path.empty() &&
          !tool::ReadHostFile(file.host_path, &read, &error, kLargestSource)) {
        return nullptr;
      }
      const std::string& held = file.host_path.empty() ? file.bytes : read;
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(held.data()),
                                           held.size());
      // ReadHostFile is given the limit for host files; this check applies it to contents held in
      // memory too.
      if (bytes.size() > kLargestSource) return nullptr;
      // A scene picture larger than the viewer reads whole is an XBin as in a built pack.
      if (entry.kind == Kind::kAnsi || entry.kind == Kind::kText ||
          (IsScene(entry.kind) && bytes.size() > static_cast<size_t>(kMaxSceneEntry))) {
        // The budget `build` gives a picture alone.
        const uint64_t budget =
            BuildOptions{}.convert_budget_bytes + kConvertBytesPerByte * bytes.size();
        // The budget counts bytes and a drawn cell takes two, character and attribute, hence half
        // of it as the limit in cells. `entry.intro` makes the intro's pictures keep their .ANS
        // form.
        const picture_convert::ConvertedPicture converted = picture_convert::ConvertPicture(
            bytes, PictureKindFor(entry.kind), entry.intro, static_cast<size_t>(budget / 2));
        // A picture cut off by the budget counts as not made, rather than being shown in part.
        if (!converted.error.empty() || converted.cut) return nullptr;
        return std::make_shared<const std::string>(converted.bytes.begin(), converted.bytes.end());
      }
      // The kinds that carry no font (raw cells too, and XBins may not), where the SAUCE
      // record names one: an XBin with it, which the viewer opens as one (one that cannot be
      // read, or an XBin with a font, stays as it is).
      if ((entry.kind == Kind::kPcBoard || entry.kind == Kind::kAvatar ||
           entry.kind == Kind::kTundra || entry.kind == Kind::kBin || entry.kind == Kind::kXBin) &&
          picture_convert::NamesAFontOfItsOwn(bytes, PictureKindFor(entry.kind))) {
        const picture_convert::ConvertedPicture converted =
            picture_convert::ConvertPicture(bytes, PictureKindFor(entry.kind));
        if (converted.error.empty()) {
          return std::make_shared<const std::string>(converted.bytes.begin(),
                                                     converted.bytes.end());
        }
      }
      return std::make_shared<const std::string>(held);
    }
  }
  return nullptr;
}

// Returns the kept entry or makes it and places it after the one before. A failure is kept as
// well, so it is not tried again until it is dropped. The reference holds only until the next
// call, which may drop entries.
const ServedPack::Made& ServedPack::Make(const std::string& name) {
  if (const auto it = made_.find(name); it != made_.end()) return it->second;
  std::shared_ptr<const std::string> bytes = Bytes(name);
  const size_t size = bytes != nullptr ? bytes->size() : 0;
  // With `next_offset_` at 2^30 - 100, an entry of 101 bytes does not fit and goes to offset 0.
  // Everything kept is forgotten first, since old offsets would overlap the new ones.
  if (size > kDataAreaEnd - next_offset_) {
    made_.clear();
    made_at_.clear();
    made_order_.clear();
    kept_bytes_ = 0;
    next_offset_ = 0;
  }
  Made& made = made_[name];
  made.bytes = std::move(bytes);
  made.offset = next_offset_;
  // An entry without bytes does not move `next_offset_`, so registering it would claim the offset
  // the next entry gets.
  if (size > 0) made_at_[made.offset] = name;
  next_offset_ += static_cast<uint32_t>(size);
  made_order_.push_back(name);
  kept_bytes_ += size;
  // The entry made last stays, whatever its size: the program reads it next.
  while (kept_bytes_ > kKeptBytes && made_order_.size() > 1) {
    // Oldest means made first, not used least recently: finding an entry in `made_` does not move
    // it back in the order.
    const auto oldest = made_.find(made_order_.front());
    if (oldest->second.bytes != nullptr) {
      kept_bytes_ -= oldest->second.bytes->size();
      made_at_.erase(oldest->second.offset);
    }
    made_.erase(oldest);
    made_order_.pop_front();
  }
  return made_.at(name);
}

void ServedPack::RecordAt(size_t k, uint8_t* record) {
  const std::string& name = shown_[k];
  const Made& made = Make(name);
  // Checked after Make, which can turn a folder into a list, and also for a list that was already
  // kept, so returning to a list brings back the names it opens.
  if (const Entry& entry = entries_.at(name); entry.what == Entry::What::kList) {
    next_shown_ = OpenedBy(entry.list);
  }
  if (made.bytes == nullptr) {
    // A record naming nothing: the program finds the entry gone.
    PutLittleEndian32(UINT32_MAX, record);
    return;
  }
  PutLittleEndian32(static_cast<uint32_t>(name.size()), record);
  std::memcpy(record + 4, name.data(), name.size());
  PutLittleEndian32(made.offset, record + 4 + name.size());
  PutLittleEndian32(static_cast<uint32_t>(made.bytes->size()), record + 8 + name.size());
}

void ServedPack::ReadData(uint64_t position, uint8_t* buffer, size_t count) {
  // Whatever no kept entry covers, such as the place of a dropped one, reads as zeros.
  std::memset(buffer, 0, count);
  // Steps back to the last entry starting at or before `position`. With entries at 0 (100 bytes)
  // and 100 (50 bytes), a read of 20 at 90 starts with the first: 10 bytes go to the buffer's
  // start, then 10 from the second entry behind them. The clamp keeps a position beyond 32 bits
  // from wrapping to a low offset.
  auto it = made_at_.upper_bound(static_cast<uint32_t>(std::min<uint64_t>(position, UINT32_MAX)));
  if (it != made_at_.begin()) --it;
  for (; it != made_at_.end() && it->first < position + count; ++it) {
    const std::string& bytes = *made_.at(it->second).bytes;
    const uint64_t from = std::max<uint64_t>(position, it->first);
    const uint64_t to = std::min<uint64_t>(position + count, it->first + bytes.size());
    if (from < to) {
      std::memcpy(buffer + (from - position), bytes.data() + (from - it->first), to - from);
    }
  }
}

size_t ServedPack::Read(uint64_t position, uint8_t* buffer, size_t count) {
  // The directory is read again (from its header) after a list was made: it now names
  // what that list opens.
  if (position == 0 && !next_shown_.empty()) {
    // Swapped only on a read from the start, so record positions do not shift while the program is
    // still using the current directory.
    Show(next_shown_);
    next_shown_.clear();
  }
  // A read of exactly one record is the program asking for that entry.
  const auto record = std::lower_bound(record_starts_.begin(), record_starts_.end(), position);
  if (record != record_starts_.end() && *record == position) {
    const auto k = static_cast<size_t>(record - record_starts_.begin());
    // Both start and length must match: a record with an 8-byte name is made only by a read of 20
    // bytes. Other lengths get the directory's zero offset and size.
    if (count == kRecordFixedBytes + shown_[k].size()) {
      RecordAt(k, buffer);
      return count;
    }
  }
  size_t done = 0;
  if (position < directory_.size()) {
    done = std::min<size_t>(count, directory_.size() - position);
    std::memcpy(buffer, directory_.data() + position, done);
  }
  if (done < count) {
    // A read may run over the directory's end: with 100 bytes of directory, 30 bytes from 90 take
    // 10 from it and 20 from data offset 0. The subtraction cannot go below zero, as bytes are
    // left over only once the directory is used up.
    ReadData(position + done - directory_.size(), buffer + done, count - done);
  }
  return count;
}

}  // namespace pack_build
