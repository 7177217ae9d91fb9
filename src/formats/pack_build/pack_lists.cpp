#include "formats/pack_build/pack_lists.h"

#include <algorithm>

#include "archive/archive_directory.h"
#include "archive/data_archive.h"
#include "formats/cp437/cp437.h"
#include "formats/picture_convert/picture_convert.h"
#include "formats/tool_files/tool_files.h"

namespace pack_build {
namespace {

constexpr size_t kNameLimit = archive_format::kNameCapacity;
constexpr const char* kBackCaption = "..";
constexpr const char* kMoreCaption = "more \xAF";  // "more" and a right guillemet
// A page's caption in its index: the first and the last of its items, each cut to this.
constexpr size_t kRangeSideLength = 8;

size_t SharedLength(const std::string& a, const std::string& b) {
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  return same;
}

// Where the pages' captions start in their names: a folder's names often start alike far
// into them ("collection-0001" ... "collection-9999"), so the captions show them from as
// late as every page's first and last name still differ from its neighbours' in the
// characters shown.
size_t CaptionStart(const std::vector<std::pair<std::string, std::string>>& ranges) {
  size_t needed = 0;
  for (size_t k = 0; k < ranges.size(); ++k) {
    needed = std::max(needed, SharedLength(ranges[k].first, ranges[k].second) + 1);
    if (k + 1 < ranges.size()) {
      needed = std::max(needed, SharedLength(ranges[k].second, ranges[k + 1].first) + 1);
    }
  }
  return needed > kRangeSideLength ? needed - kRangeSideLength : 0;
}

}  // namespace

std::string Stem(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

std::string CleanCaption(std::string caption) {
  for (char& ch : caption) {
    if (ch == '"') ch = '\'';
    if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
  }
  if (caption.size() > kNameLimit) caption.resize(kNameLimit);
  return caption;
}

std::string Cp437FromFileName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    char32_t code = 0;
    size_t length = 0;
    char byte = '?';  // for bytes that are not UTF-8, and characters the viewer cannot show
    if (textmode::DecodeUtf8(name, i, &code, &length)) {
      const uint8_t shown = textmode::Cp437ByteOf(code);
      if (shown >= 0x20 && shown != 0x7F) byte = static_cast<char>(shown);
    } else {
      length = 1;
    }
    i += length;
    out += byte;
  }
  return out;
}

const char* EntryExtension(Kind kind) {
  switch (kind) {
    case Kind::kAnsi:
      return ".ANS";
    case Kind::kText:
      return ".ASC";
    case Kind::kXBin:
      return ".XB";
    case Kind::kBin:
      return ".BIN";
    case Kind::kModule:
      return ".AMD";
    case Kind::kArtworx:
      return ".ADF";
    case Kind::kIceDraw:
      return ".IDF";
    case Kind::kPcBoard:
      return ".PCB";
    case Kind::kTundra:
      return ".TND";
    case Kind::kAvatar:
      return ".AVT";
    case Kind::kOther:
      break;
  }
  return "";
}

bool IsScene(Kind kind) { return kind >= Kind::kArtworx; }

SceneKind SceneKindFor(Kind kind) {
  return static_cast<SceneKind>(static_cast<int>(kind) - static_cast<int>(Kind::kArtworx));
}
picture_convert::PictureKind PictureKindFor(Kind kind) {
  switch (kind) {
    case Kind::kAnsi:
      return picture_convert::PictureKind::kAnsi;
    case Kind::kText:
      return picture_convert::PictureKind::kText;
    case Kind::kXBin:
      return picture_convert::PictureKind::kXBin;
    case Kind::kBin:
      return picture_convert::PictureKind::kBin;
    case Kind::kArtworx:
    case Kind::kIceDraw:
    case Kind::kPcBoard:
    case Kind::kTundra:
    case Kind::kAvatar:
      return picture_convert::PictureKindOfScene(SceneKindFor(kind));
    case Kind::kModule:
    case Kind::kOther:
      break;
  }
  return picture_convert::PictureKind::kOther;
}
NameTable::NameTable() {
  taken_.insert(kMainList);
  for (const char* name : kIntroEntries) taken_.insert(name);
}

std::string NameTable::Make(const std::string& source, const std::string& extension) {
  std::string stem;
  for (const char ch : source) {
    const bool plain =
        ch > 0x20 && ch < 0x7F && ch != '.' && ch != '"' && ch != '\\' && ch != ':' && ch != '/';
    stem += plain ? UpperCaseLetter(ch) : '_';
  }
  if (stem.empty()) stem = "_";
  std::string name = Fit(stem, "", extension);
  if (taken_.count(name) != 0) {
    // Every numbered name is cut from the same stem as the plain one, so the plain name
    // keeps the number to try next: many names sharing one start cost one try each.
    int& number = next_number_.try_emplace(name, 2).first->second;
    do {
      name = Fit(stem, "~" + std::to_string(number++), extension);
    } while (taken_.count(name) != 0);
  }
  taken_.insert(name);
  return name;
}

std::string NameTable::Fit(const std::string& stem, const std::string& tag,
                           const std::string& extension) {
  const size_t room = kNameLimit - tag.size() - extension.size();
  return stem.substr(0, room) + tag + extension;
}

std::vector<const SourceItem*> SortedChildren(const SourceItem& folder) {
  std::vector<const SourceItem*> children;
  for (const SourceItem& child : folder.children) {
    if (!child.name.empty() && child.name[0] != '.') children.push_back(&child);
  }
  std::sort(children.begin(), children.end(), [](const SourceItem* a, const SourceItem* b) {
    if (a->folder != b->folder) return a->folder;
    const std::string fa = tool::FoldName(a->name), fb = tool::FoldName(b->name);
    return fa != fb ? fa < fb : a->name < b->name;
  });
  return children;
}

std::vector<PlannedList> PlanLists(const std::string& list_name, const std::string& parent_list,
                                   std::vector<ListLine> lines, int limit, NameTable& names) {
  const auto most = static_cast<size_t>(limit);
  const size_t back = parent_list.empty() ? 0 : 1;
  const size_t per_page = most - 2;  // room for ".." and "more"
  const std::string stem = list_name.substr(0, list_name.rfind('.'));
  std::vector<std::vector<PlannedList>> levels;  // the pages of items, then of indexes
  while (lines.size() + back > most) {
    std::vector<PlannedList> pages;
    std::vector<std::pair<std::string, std::string>> ranges;  // each page's first, last name
    for (size_t at = 0; at < lines.size(); at += per_page) {
      PlannedList page;
      page.name = names.Make(stem, ".AL");
      page.lines.assign(
          lines.begin() + static_cast<ptrdiff_t>(at),
          lines.begin() + static_cast<ptrdiff_t>(std::min(at + per_page, lines.size())));
      ranges.emplace_back(page.lines.front().first_key, page.lines.back().last_key);
      pages.push_back(std::move(page));
    }
    const size_t start = CaptionStart(ranges);
    const auto side = [start](const std::string& key) {
      return key.substr(std::min(start, key.size()), kRangeSideLength);
    };
    std::vector<ListLine> index;
    for (size_t k = 0; k < pages.size(); ++k) {
      const auto& [first, last] = ranges[k];
      index.push_back({CleanCaption(side(first) + "-" + side(last)), pages[k].name, first, last});
    }
    for (size_t k = 0; k + 1 < pages.size(); ++k) pages[k].more = pages[k + 1].name;
    levels.push_back(std::move(pages));
    lines = std::move(index);
  }
  std::vector<PlannedList> lists = {{list_name, parent_list, "", std::move(lines)}};
  // Each page's ".." goes to the list that shows it: the folder's, or a page above.
  std::unordered_map<std::string, std::string> holders;
  for (const ListLine& line : lists.front().lines) holders[line.target] = list_name;
  for (size_t level = levels.size(); level-- > 0;) {
    for (PlannedList& page : levels[level]) {
      page.back = holders[page.name];
      for (const ListLine& line : page.lines) holders[line.target] = page.name;
      lists.push_back(std::move(page));
    }
  }
  return lists;
}

std::string ListText(const PlannedList& list) {
  std::string text;
  const auto add = [&text](const std::string& caption, const std::string& target) {
    // No line end after the last line: it would make an empty last entry.
    if (!text.empty()) text += "\r\n";
    text += caption + "\"" + target;
  };
  if (!list.back.empty()) add(kBackCaption, list.back);
  for (const ListLine& line : list.lines) add(line.caption, line.target);
  if (!list.more.empty()) add(kMoreCaption, list.more);
  return text;
}

}  // namespace pack_build
