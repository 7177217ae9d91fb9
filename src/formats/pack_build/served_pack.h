// The pack the viewer shows for a release (a folder or an archive without an ansi.dat),
// served as the program reads it rather than made beforehand, so that a collection of any
// size opens at once and fits the program's memory:
// - its directory names only the intro's entries and what the list loaded last opens (at
//   most a list's entries); the program reads the directory again after each list, and
//   then finds the next list's entries there;
// - an entry is made when the program reads its record, which it does again right before
//   loading the entry: a list from its folder (SAUCE titles read then), a picture
//   converted as `build --convert` converts it (a picture that needs more than the
//   dialect in the form of its final screen, an XBin, under its .ANS name), a module or a
//   picture of cells as it is. Directory reads of many records give offset and size 0.
// The lists are laid out as `build` lays them out (pack_lists.h). Pictures of the scene's
// other kinds stay as they are: the viewer reads them itself.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/archive_writer/archive_writer.h"
#include "formats/pack_build/pack_build.h"
#include "formats/pack_build/pack_lists.h"

namespace pack_build {

class ServedPack {
 public:
  // The pack of the release `top`. `lent`: entries the intro loads by name that the
  // release lacks. `list_limit` as BuildOptions' (tests lower it).
  ServedPack(SourceItem top, std::vector<archive_writer::SourceEntry> lent,
             int list_limit = kListLimit);

  // The pack's bytes from `position`: `count` of them (its data area has no end).
  size_t Read(uint64_t position, uint8_t* buffer, size_t count);

  // The release's file an entry was made from (for a picture: its bytes as the release
  // has them), or nullptr for lists and lent entries.
  const SourceItem* SourceOf(const std::string& entry_name) const;
  // The entries of the directory the program reads next, in order.
  std::vector<std::string> DirectoryNames() const;
  // Bytes of entries kept made, at most about kKeptBytes beyond the last one made.
  size_t KeptBytes() const { return kept_bytes_; }

  static constexpr size_t kKeptBytes = 32 << 20;
  // The largest file an entry is made from.
  static constexpr uint64_t kLargestSource = uint64_t{256} << 20;

 private:
  struct Entry {
    enum class What { kFolder, kList, kFile, kLent } what = What::kFile;
    const SourceItem* item = nullptr;  // the folder or file
    std::string parent_list;           // kFolder: the list its ".." goes to
    size_t list = 0;                   // kList: index into lists_
    Kind kind = Kind::kOther;          // kFile
    bool intro = false;                // kFile: one of the intro's entries (stays .ANS)
    std::string bytes;                 // kLent
  };
  struct Made {
    std::shared_ptr<const std::string> bytes;  // nullptr: the entry could not be made
    uint32_t offset = 0;                       // in the data area
  };

  void Show(const std::vector<std::string>& names);
  const Made& Make(const std::string& name);
  std::shared_ptr<const std::string> Bytes(const std::string& name);
  std::shared_ptr<const std::string> MadeBytes(const std::string& name);
  std::string ListBytes(size_t list);
  std::vector<std::string> OpenedBy(size_t list) const;
  void PlanFolder(Entry& entry, const std::string& name);
  void RecordAt(size_t k, uint8_t* record);
  void ReadData(uint64_t position, uint8_t* buffer, size_t count);

  SourceItem top_;
  int list_limit_;
  NameTable names_;
  std::unordered_map<std::string, Entry> entries_;
  std::vector<PlannedList> lists_;

  // The directory the program reads: its names, and where each record starts.
  std::vector<std::string> shown_;
  std::vector<uint64_t> record_starts_;
  std::vector<uint8_t> directory_;       // header, count and records (offsets and sizes 0)
  std::vector<std::string> next_shown_;  // after the list made last, at the next header read

  std::unordered_map<std::string, Made> made_;
  std::map<uint32_t, std::string> made_at_;  // data offset -> name
  std::list<std::string> made_order_;        // oldest first
  uint32_t next_offset_ = 0;
  size_t kept_bytes_ = 0;
};

}  // namespace pack_build
