/*
 * Turns a tree of folders and files into the entries of one pack: a menu list for each folder,
 * plus the data of the pictures, texts and modules in it. BuildPack starts AddFolder at the top
 * folder and it recurses depth first; LoadFile reads, checks and converts a file, then NameTable
 * gives it an entry name, except for the intro's files, which keep fixed names. One NameTable and
 * one BuiltPack serve the whole walk, so names are unique across folders. The first failure ends
 * the walk through false returns and leaves the pack partly filled.
 */
#include "pack_build/pack_build.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_directory.h"
#include "archive/data_archive.h"
#include "menu/menu_list.h"
#include "music/module_format.h"
#include "picture_convert/picture_convert.h"
#include "platform/frontends/textmode/cp437.h"
#include "sauce/sauce.h"
#include "tool_files/tool_files.h"

namespace pack_build {
namespace {

constexpr size_t kNameLimit = archive_format::kNameCapacity;
constexpr const char* kBackCaption = "..";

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
    case Kind::kOther:
      break;
  }
  // Only kOther ends here. AddFolder leaves such files out before it loads them, so no entry is
  // stored without an extension for this reason.
  return "";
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
    case Kind::kModule:
    case Kind::kOther:
      break;
  }
  return picture_convert::PictureKind::kOther;
}

// Only the last extension goes: "A.B.ANS" gives "A.B". A name whose only dot comes first stays
// whole, so the stem of a non-empty name is never empty.
std::string Stem(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

// A caption the list format keeps as it is: no quote (it would end the caption), no
// control bytes, at most 32 characters.
std::string CleanCaption(std::string caption) {
  for (char& ch : caption) {
    if (ch == '"') ch = '\'';
    // The cast matters where char is signed: bytes from 0x80 up would count as negative and be
    // blanked with the control bytes.
    if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
  }
  // The cut counts bytes. File names are converted to one byte per character before they come
  // here, so it cannot split a UTF-8 sequence.
  if (caption.size() > kNameLimit) caption.resize(kNameLimit);
  return caption;
}

// One code point from UTF-8 at `text[*i]`, moving *i past it; false for bytes that are not
// UTF-8 (then *i moves by one).
bool NextCodePoint(const std::string& text, size_t* i, char32_t* code) {
  // The lead byte gives the length and the top bits of the code, each later byte adds six bits. C3
  // A9: 0xC3 & 0x1F is 3, then 3 << 6 | 0x29 is 0xE9. The caller must pass *i below the size of
  // the text, and must not use *code after false.
  const auto lead = static_cast<uint8_t>(text[*i]);
  int length = 0;
  if (lead < 0x80) {
    length = 1;
    *code = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    *code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    *code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    *code = lead & 0x07;
  }
  // A stray continuation byte matches no lead pattern and keeps length 0. A sequence cut off by
  // the end of the text is refused here, before the loop could read past it.
  bool valid = length > 0 && *i + static_cast<size_t>(length) <= text.size();
  for (int k = 1; valid && k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[*i + static_cast<size_t>(k)]);
    valid = (next & 0xC0) == 0x80;
    *code = (*code << 6) | (next & 0x3F);
  }
  *i += valid ? static_cast<size_t>(length) : 1;
  return valid;
}

// A file name (UTF-8) in the PC character set; what the set lacks becomes '?'.
std::string Cp437FromFileName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    char32_t code = 0;
    char byte = '?';
    if (NextCodePoint(name, &i, &code)) {
      // Searches the table backwards, from code point to byte. Control codes and 0x7F are passed
      // over, so a caption never receives one of them from a file name.
      for (int c = 0x20; c < 0x100; ++c) {
        if (c != 0x7F && textmode::Cp437ToUnicode[static_cast<size_t>(c)] == code) {
          byte = static_cast<char>(c);
          break;
        }
      }
    }
    out += byte;
  }
  return out;
}

// Entry names of the pack, unique when letter case is ignored.
class NameTable {
 public:
  // The main list and the intro's entries are reserved before the first Make, so an ordinary file
  // with such a name gets a numbered one instead.
  NameTable() {
    taken_.insert(kMainList);
    for (const char* name : kIntroEntries) taken_.insert(name);
  }

  // A new name from a file or folder name and the entry's extension.
  std::string Make(const std::string& source, const std::string& extension) {
    std::string stem;
    for (const char ch : source) {
      // Works on bytes, so a character of two UTF-8 bytes becomes two underscores. "MY PIC.V2"
      // becomes "MY_PIC_V2"; the one dot left in the name is that of the extension.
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
      // The number is raised even when the name is taken, so the map holds the next untried one. A
      // second LOGO.ANS becomes LOGO~2.ANS, a third LOGO~3.ANS. The loop is still needed, as a
      // file may itself be called LOGO~2.
      do {
        name = Fit(stem, "~" + std::to_string(number++), extension);
      } while (taken_.count(name) != 0);
    }
    taken_.insert(name);
    return name;
  }

 private:
  static std::string Fit(const std::string& stem, const std::string& tag,
                         const std::string& extension) {
    // Only the stem is shortened, so tag and extension survive whole: "~2" and ".ANS" take six
    // characters from its room. Together they must not exceed kNameLimit, because the subtraction
    // is unsigned.
    const size_t room = kNameLimit - tag.size() - extension.size();
    return stem.substr(0, room) + tag + extension;
  }

  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, int> next_number_;  // plain name -> the number to try next
};

class Builder {
 public:
  Builder(const BuildOptions& options, BuiltPack* pack) : options_(options), pack_(*pack) {}

  // Adds the list of `folder`, named `list_name`, and everything below it.
  bool AddFolder(const SourceItem& folder, const std::string& list_name,
                 const std::string& parent_list);

  std::string error;  // the first failure

 private:
  // Returns false so that a caller can write "return Failed(...)". The message stays the first one
  // because callers return at once on false.
  bool Failed(const std::string& what) {
    error = what;
    return false;
  }
  void Warn(const std::string& what) { pack_.warnings.push_back(what); }
  bool LoadFile(const SourceItem& file, Kind kind, bool intro, std::string* data,
                std::string* caption, std::string* extension);
  bool TakeIntroEntry(const SourceItem& file, Kind kind, bool* taken);
  void Count(Kind kind);

  // Both references belong to the caller of the constructor and must outlive the Builder.
  const BuildOptions& options_;
  BuiltPack& pack_;
  NameTable names_;
};

// The folder's items worth a look, folders first, each group by name.
std::vector<const SourceItem*> SortedChildren(const SourceItem& folder) {
  // The pointers lead into folder.children, so the folder must stay unchanged while the result is
  // in use.
  std::vector<const SourceItem*> children;
  for (const SourceItem& child : folder.children) {
    if (!child.name.empty() && child.name[0] != '.') children.push_back(&child);
  }
  std::sort(children.begin(), children.end(), [](const SourceItem* a, const SourceItem* b) {
    if (a->folder != b->folder) return a->folder;
    const std::string fa = tool::FoldName(a->name), fb = tool::FoldName(b->name);
    // Names that differ only in letter case fold to the same text; comparing them as written gives
    // them a fixed order. Since numbers are handed out in this order, it also decides which file
    // keeps the plain entry name.
    return fa != fb ? fa < fb : a->name < b->name;
  });
  return children;
}

// A picture's or module's bytes as they go into the pack, its caption and the extension of
// its entry. `intro`: the entry keeps its kind's extension whatever it needs.
bool Builder::LoadFile(const SourceItem& file, Kind kind, bool intro, std::string* data,
                       std::string* caption, std::string* extension) {
  *extension = EntryExtension(kind);
  std::vector<uint8_t> read_bytes;
  if (!file.host_path.empty()) {
    std::string err;
    if (!tool::ReadHostFile(file.host_path, &read_bytes, &err)) return Failed(err);
  }
  // Items without a host path carry their bytes themselves. The reference picks one of the two
  // vectors without copying it.
  const std::vector<uint8_t>& bytes = file.host_path.empty() ? file.bytes : read_bytes;
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    return Failed(file.where + ": too large for an archive");
  }
  std::span<const uint8_t> content(bytes);
  *caption = CleanCaption(Cp437FromFileName(Stem(file.name)));
  if (kind == Kind::kModule) {
    std::string message;
    if (!music::CheckModule(bytes.data(), bytes.size(), &message)) {
      return Failed(file.where + ": the player refuses the module: " + message);
    }
  } else if (const std::optional<sauce::Found> found = sauce::ReadSauce(content)) {
    // A title in the record wins over the file name. It is already in bytes of the picture's own
    // character set, so it skips the conversion from UTF-8.
    if (!found->record.title.empty()) *caption = CleanCaption(found->record.title);
    // A raw-cell picture's record gives its width.
    if (options_.strip_sauce && kind != Kind::kBin) content = content.first(found->content_size);
  }
  if ((kind == Kind::kAnsi || kind == Kind::kText) && options_.convert) {
    // The converter gets the whole file, record included, so strip_sauce has no effect on this
    // branch. It also decides the extension, which replaces the one set at the start.
    picture_convert::ConvertedPicture converted =
        picture_convert::ConvertPicture(bytes, PictureKindFor(kind), intro);
    for (const std::string& warning : converted.warnings) Warn(file.where + ": " + warning);
    data->assign(converted.bytes.begin(), converted.bytes.end());
    *extension = converted.extension;
  } else {
    data->assign(content.begin(), content.end());
  }
  return true;
}

void Builder::Count(Kind kind) {
  if (kind == Kind::kAnsi || kind == Kind::kXBin || kind == Kind::kBin) ++pack_.pictures;
  if (kind == Kind::kText) ++pack_.texts;
  if (kind == Kind::kModule) ++pack_.modules;
}

// The top folder's files that the intro loads by name.
bool Builder::TakeIntroEntry(const SourceItem& file, Kind kind, bool* taken) {
  *taken = false;
  const std::string folded = tool::FoldName(file.name);
  for (const char* name : kIntroEntries) {
    if (folded != name) continue;
    // NameTable never hands out these names, so an entry already there came from another file of
    // the top folder whose name folds to the same text.
    if (HasEntry(pack_, name)) return Failed(file.where + ": a second file for " + name);
    std::string data, caption, extension;
    if (!LoadFile(file, kind, true, &data, &caption, &extension)) return false;
    pack_.entries.push_back({name, std::move(data)});
    Count(kind);
    *taken = true;
  }
  return true;
}

bool Builder::AddFolder(const SourceItem& folder, const std::string& list_name,
                        const std::string& parent_list) {
  const std::vector<const SourceItem*> children = SortedChildren(folder);
  // An index rather than a reference: the entries added below, also by the recursion, can move the
  // vector's storage.
  const size_t list_index = pack_.entries.size();
  pack_.entries.push_back({list_name, ""});  // filled in below, once its lines are known
  ++pack_.lists;

  std::vector<std::string> lines;
  // A line is the caption, a quote and the name of the entry it opens. The top folder has no
  // parent and so gets no line back.
  if (!parent_list.empty()) lines.push_back(std::string(kBackCaption) + "\"" + parent_list);
  for (const SourceItem* child : children) {
    if (child->folder) {
      // The sublist is named before the recursion, which needs the name for its own entry and for
      // the back lines of the folders below it.
      const std::string sub_list = names_.Make(child->name, ".AL");
      lines.push_back(CleanCaption(Cp437FromFileName(child->name) + "/") + "\"" + sub_list);
      if (!AddFolder(*child, sub_list, list_name)) return false;
      continue;
    }
    const Kind kind = KindOf(child->name);
    if (kind == Kind::kOther) {
      Warn(child->where + ": not a picture, text or module; left out");
      continue;
    }
    // Only the top call has an empty parent list. An intro file taken here is stored and counted
    // but gets no menu line.
    if (parent_list.empty()) {
      bool taken = false;
      if (!TakeIntroEntry(*child, kind, &taken)) return false;
      if (taken) continue;
    }
    std::string data, caption, extension;
    if (!LoadFile(*child, kind, false, &data, &caption, &extension)) return false;
    // The name can only be made after loading, since conversion may change the extension.
    const std::string name = names_.Make(Stem(child->name), extension);
    pack_.entries.push_back({name, std::move(data)});
    Count(kind);
    lines.push_back(caption.append("\"").append(name));
  }

  // The back line counts too, so a subfolder has room for one item fewer than the top folder.
  if (lines.size() > static_cast<size_t>(kMaxMenuEntries)) {
    return Failed(folder.where + ": " + std::to_string(lines.size()) +
                  " entries, but a list holds at most " + std::to_string(kMaxMenuEntries));
  }
  if (lines.empty()) Warn(folder.where + ": nothing to list");
  // No line end after the last line: it would make an empty last entry.
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  pack_.entries[list_index].data = std::move(text);
  return true;
}

}  // namespace

Kind KindOf(const std::string& file_name) {
  switch (picture_convert::PictureKindOf(file_name)) {
    case picture_convert::PictureKind::kAnsi:
      return Kind::kAnsi;
    case picture_convert::PictureKind::kText:
      return Kind::kText;
    case picture_convert::PictureKind::kXBin:
      return Kind::kXBin;
    case picture_convert::PictureKind::kBin:
      return Kind::kBin;
    case picture_convert::PictureKind::kOther:
      break;
  }
  const size_t dot = file_name.rfind('.');
  // Asked only when the picture converter does not claim the name. The extension is compared
  // folded, and a file called just ".AMD" is no module.
  if (dot != std::string::npos && dot != 0 && tool::FoldName(file_name.substr(dot)) == ".AMD") {
    return Kind::kModule;
  }
  return Kind::kOther;
}

bool HasEntry(const BuiltPack& pack, const std::string& name) {
  // Compares exactly, letter case included, so callers pass the name as it is stored.
  return std::any_of(pack.entries.begin(), pack.entries.end(),
                     [&](const archive_writer::SourceEntry& entry) { return entry.name == name; });
}

bool BuildPack(const SourceItem& top, const BuildOptions& options, BuiltPack* pack,
               std::string* error) {
  // Entries are appended and the name table starts without knowledge of the pack, so the pack
  // should come in empty.
  Builder builder(options, pack);
  if (!builder.AddFolder(top, kMainList, "")) {
    *error = builder.error;
    return false;
  }
  // Summed in 64 bits: each file read may be as large as INT32_MAX, so a few of them would
  // overflow 32 bits before the check. Only entry data counts here, not names.
  uint64_t data_bytes = 0;
  for (const archive_writer::SourceEntry& entry : pack->entries) data_bytes += entry.data.size();
  if (data_bytes > static_cast<uint64_t>(INT32_MAX)) {
    *error = top.where + ": the pack would exceed 2 GiB of data";
    return false;
  }
  return true;
}

}  // namespace pack_build
