// The lists of a pack made from a release, as `build` writes them and the viewer serves
// them: entry names, captions, the order of a folder's items, and a folder's list split
// into pages of an index when it is longer than a list holds.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/pack_build/pack_build.h"
#include "formats/picture_convert/picture_convert.h"

namespace pack_build {

// The file name without its extension.
std::string Stem(const std::string& file_name);
// A caption the list format keeps as it is: no quote (it would end the caption), no
// control bytes, at most 32 characters.
std::string CleanCaption(std::string caption);
// A file name (UTF-8) in the PC character set; what the set lacks becomes '?'.
std::string Cp437FromFileName(const std::string& name);
// The extension of the entry a file of this kind becomes (before any conversion).
const char* EntryExtension(Kind kind);
// The kind the converter takes the file for.
picture_convert::PictureKind PictureKindFor(Kind kind);
// A picture of another program of the scene (.ADF, .IDF, .PCB, .TND, .AVT).
bool IsScene(Kind kind);
SceneKind SceneKindFor(Kind kind);

// Entry names of the pack, unique when letter case is ignored.
class NameTable {
 public:
  NameTable();
  // A new name from a file or folder name and the entry's extension.
  std::string Make(const std::string& source, const std::string& extension);

 private:
  static std::string Fit(const std::string& stem, const std::string& tag,
                         const std::string& extension);

  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, int> next_number_;  // plain name -> the number to try next
};

// The folder's items worth a look, folders first, each group by name.
std::vector<const SourceItem*> SortedChildren(const SourceItem& folder);

// One line of a list: what it shows, what it opens, and the name it sorts by.
struct ListLine {
  std::string caption;
  std::string target;
  std::string first_key, last_key;   // the names sorted by; a page's: of its first and last
  const SourceItem* file = nullptr;  // the file the line opens, when it opens one
};

// A list: ".." to `back` first (when there is one), then `lines`, then "more" to `more`
// (when there is one).
struct PlannedList {
  std::string name, back, more;
  std::vector<ListLine> lines;
};

// The lists of a folder whose items make `lines`: its own list `list_name` first, with ".."
// to `parent_list`; when that would hold more than `limit` entries, the items go on pages
// (".." to the list that shows the page, up to `limit` - 2 items, "more" to the next page),
// which the folder's list shows by the first and last of their items, split again when
// it would itself be too long. The pages' names come from `names`.
std::vector<PlannedList> PlanLists(const std::string& list_name, const std::string& parent_list,
                                   std::vector<ListLine> lines, int limit, NameTable& names);

// The text of a list: CR LF between its lines, none after the last.
std::string ListText(const PlannedList& list);

}  // namespace pack_build
