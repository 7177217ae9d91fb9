#include "formats/pack_build/pack_build.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_directory.h"
#include "archive/data_archive.h"
#include "formats/cp437/cp437.h"
#include "formats/pack_build/pack_lists.h"
#include "formats/picture_convert/picture_convert.h"
#include "formats/sauce/sauce.h"
#include "formats/text_convert/text_convert.h"
#include "formats/tool_files/tool_files.h"
#include "menu/menu_list.h"
#include "music/module_format.h"

namespace pack_build {
namespace {

// The most data a pack holds: its offsets are 32-bit.
constexpr uint64_t kMaxDataBytes = INT32_MAX;

// `bytes` into `text`, copied once: assigning them by their iterators would make a
// temporary string of them first.
void AssignBytes(std::span<const uint8_t> bytes, std::string* text) {
  text->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class Builder {
 public:
  // `take_bytes`: the files' bytes are taken out of the tree once their entries are made
  // (the tree is the caller's to give up: BuildPack(SourceItem&&)).
  Builder(const BuildOptions& options, BuiltPack* pack, bool take_bytes)
      : options_(options), pack_(*pack), take_bytes_(take_bytes) {}

  // Adds the list of `top`, named `top_list` (going back to `top_parent` unless that is
  // empty), and everything below it.
  bool AddFolder(const SourceItem& top, const std::string& top_list, const std::string& top_parent);

  // Whether the lists fit the pack beside its files; false with the error if not.
  bool ListsFit(const std::string& where) {
    return data_bytes_ <= kMaxDataBytes || Failed(where + ": the pack would exceed 2 GiB of data");
  }

  std::string error;  // the first failure

 private:
  bool Failed(const std::string& what) {
    error = what;
    return false;
  }
  void Warn(const std::string& what) { pack_.warnings.push_back(what); }
  uint64_t Room() const { return data_bytes_ < kMaxDataBytes ? kMaxDataBytes - data_bytes_ : 0; }
  bool CheckRoom(const std::string& where, uint64_t size);
  bool LoadFile(const SourceItem& file, Kind kind, bool intro, std::string* data,
                std::string* caption, std::string* extension);
  bool TakeIntroEntry(const SourceItem& file, Kind kind, bool* taken);
  void Count(Kind kind);
  void AddLists(size_t list_index, const std::string& parent_list, std::vector<ListLine> lines);

  const BuildOptions& options_;
  BuiltPack& pack_;
  NameTable names_;
  bool take_bytes_;
  uint64_t data_bytes_ = 0;  // of the entries made so far
  int files_ = 0;            // made into entries
  // What converting may make so far, and what it has made (ConvertedPicture::drawn_bytes).
  uint64_t convert_allowance_ = options_.convert_budget_bytes;
  uint64_t converted_bytes_ = 0;
};

// Whether an entry of `size` bytes still fits the pack; false with the error if not.
bool Builder::CheckRoom(const std::string& where, uint64_t size) {
  if (size > tool::kMaxEntryBytes) {
    return Failed(where + ": too large for an archive (" + std::to_string(size) +
                  " bytes; an entry holds at most " + std::to_string(tool::kMaxEntryBytes) + ")");
  }
  if (size > Room()) {
    return Failed(where + ": the pack would exceed 2 GiB of data");
  }
  return true;
}

// A picture's or module's bytes as they go into the pack, its caption and the extension of
// its entry. `intro`: the entry keeps its kind's extension whatever it needs. A file on disk
// too large for the pack is refused by its size, before it is read.
bool Builder::LoadFile(const SourceItem& file, Kind kind, bool intro, std::string* data,
                       std::string* caption, std::string* extension) {
  return tool::NamingOutOfMemory(file.where, &error, [&] {
    *extension = EntryExtension(kind);
    std::string read_bytes;
    if (!file.host_path.empty()) {
      std::error_code ec;
      const uint64_t size = std::filesystem::file_size(file.host_path, ec);
      if (!ec && !CheckRoom(file.where, size)) return false;
      std::string read_error;
      // Bounded again: the file may have grown since.
      if (!tool::ReadHostFile(file.host_path, &read_bytes, &read_error, Room())) {
        return Failed(read_error);
      }
    }
    const std::string& held = file.host_path.empty() ? file.bytes : read_bytes;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(held.data()),
                                         held.size());
    // The file's bytes, once what goes into the pack is made of them. The tree is the
    // caller's to give up when take_bytes_ is set (BuildPack(SourceItem&&)); bytes read here
    // or given up may move into the entry as they are.
    const bool movable = !file.host_path.empty() || take_bytes_;
    const auto give_up_bytes = [&] {
      std::string().swap(read_bytes);
      if (take_bytes_) std::string().swap(const_cast<SourceItem&>(file).bytes);
    };
    if (!CheckRoom(file.where, bytes.size())) return false;
    std::span<const uint8_t> content(bytes);
    *caption = CleanCaption(Cp437FromFileName(Stem(file.name)));
    if (kind == Kind::kModule) {
      std::string message;
      if (!music::CheckModule(bytes.data(), bytes.size(), &message)) {
        return Failed(file.where + ": the player refuses the module: " + message);
      }
    } else if (const std::optional<sauce::Found> found = sauce::ReadSauce(content)) {
      if (!found->record.title.empty()) *caption = CleanCaption(found->record.title);
      // A raw-cell picture's record gives its width.
      if (options_.strip_sauce && kind != Kind::kBin) content = content.first(found->content_size);
    }
    // A picture of cells is converted only to carry the font its SAUCE record names (an
    // XBin with a font of its own comes back as it is).
    if ((kind == Kind::kAnsi || kind == Kind::kText || IsScene(kind) ||
         ((kind == Kind::kBin || kind == Kind::kXBin) &&
          picture_convert::NamesAFontOfItsOwn(bytes, PictureKindFor(kind)))) &&
        options_.convert) {
      convert_allowance_ += kConvertBytesPerByte * bytes.size();
      const uint64_t left =
          convert_allowance_ > converted_bytes_ ? convert_allowance_ - converted_bytes_ : 0;
      picture_convert::ConvertedPicture converted;
      std::string text;  // a text's bytes, converted
      if (kind == Kind::kText) {
        // Straight from the text converter (as picture_convert converts texts), so that its
        // output moves into the entry: a large text is held twice at most, not three times.
        text_convert::TextResult result = text_convert::ConvertText(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        converted.drawn_bytes = result.output.size();
        converted.warnings = std::move(result.warnings);
        converted.extension = ".ASC";
        text = std::move(result.output);
      } else {
        converted = picture_convert::ConvertPicture(bytes, PictureKindFor(kind), intro, left / 2);
      }
      if (!converted.error.empty()) return Failed(file.where + ": " + converted.error);
      converted_bytes_ += converted.drawn_bytes;
      if (converted.cut || converted_bytes_ > convert_allowance_) {
        return Failed(file.where + ": converting stopped: it would pass the budget of " +
                      std::to_string(convert_allowance_ >> 20) +
                      " MiB for the pictures converted so far (" +
                      std::to_string(options_.convert_budget_bytes >> 20) + " MiB and " +
                      std::to_string(kConvertBytesPerByte) + " bytes a byte of them)");
      }
      for (const std::string& warning : converted.warnings) Warn(file.where + ": " + warning);
      if (!CheckRoom(file.where, kind == Kind::kText ? text.size() : converted.bytes.size())) {
        return false;
      }
      give_up_bytes();
      if (kind == Kind::kText) {
        *data = std::move(text);
        // A text that grew as it was converted (CR before LF) may hold twice its room.
        if (data->capacity() - data->size() > data->size() / 8) data->shrink_to_fit();
      } else {
        AssignBytes(converted.bytes, data);
      }
      *extension = converted.extension;
    } else if (movable) {
      // What goes in is the bytes, or their first part (without the SAUCE record).
      *data = std::move(const_cast<std::string&>(held));
      data->resize(content.size());
      give_up_bytes();
    } else {
      AssignBytes(content, data);
    }
    data_bytes_ += data->size();
    if (options_.on_file) options_.on_file(++files_);
    return true;
  });
}

void Builder::Count(Kind kind) {
  if (kind == Kind::kAnsi || kind == Kind::kXBin || kind == Kind::kBin || IsScene(kind)) {
    ++pack_.pictures;
  }
  if (kind == Kind::kText) ++pack_.texts;
  if (kind == Kind::kModule) ++pack_.modules;
}

// The top folder's files that the intro loads by name.
bool Builder::TakeIntroEntry(const SourceItem& file, Kind kind, bool* taken) {
  *taken = false;
  const std::string folded = tool::FoldName(file.name);
  for (const char* name : kIntroEntries) {
    if (folded != name) continue;
    if (HasEntry(pack_, name)) return Failed(file.where + ": a second file for " + name);
    std::string data, caption, extension;
    if (!LoadFile(file, kind, true, &data, &caption, &extension)) return false;
    pack_.entries.push_back({name, std::move(data)});
    Count(kind);
    *taken = true;
  }
  return true;
}

// The folder's list at `list_index`, and its pages when it has more lines than a list
// holds.
void Builder::AddLists(size_t list_index, const std::string& parent_list,
                       std::vector<ListLine> lines) {
  const std::vector<PlannedList> lists = PlanLists(pack_.entries[list_index].name, parent_list,
                                                   std::move(lines), options_.list_limit, names_);
  for (size_t k = 0; k < lists.size(); ++k) {
    std::string text = ListText(lists[k]);
    data_bytes_ += text.size();
    if (k == 0) {
      pack_.entries[list_index].data = std::move(text);
    } else {
      pack_.entries.push_back({lists[k].name, std::move(text)});
    }
  }
  pack_.lists += static_cast<int>(lists.size());
}

// The folders are walked depth first, as their lists' lines name them, from a list of the
// lists still open rather than by recursion: a tree of any depth costs no stack.
bool Builder::AddFolder(const SourceItem& top, const std::string& top_list,
                        const std::string& top_parent) {
  // A list being made: its folder's items, the next one to add, and the lines so far.
  struct OpenList {
    const SourceItem* folder;
    std::string parent;
    std::vector<const SourceItem*> children;
    size_t next;
    size_t entry_index;  // its entry in the pack, filled in once its lines are known
    std::vector<ListLine> lines;
  };
  std::vector<OpenList> open;
  const auto start_list = [&](const SourceItem& folder, const std::string& name,
                              const std::string& parent) {
    open.push_back({&folder, parent, SortedChildren(folder), 0, pack_.entries.size(), {}});
    pack_.entries.push_back({name, ""});
  };
  start_list(top, top_list, top_parent);
  while (!open.empty()) {
    OpenList& list = open.back();
    if (list.next == list.children.size()) {
      if (list.lines.empty() && list.parent.empty()) Warn(list.folder->where + ": nothing to list");
      AddLists(list.entry_index, list.parent, std::move(list.lines));
      open.pop_back();
      continue;
    }
    const SourceItem* child = list.children[list.next++];
    if (child->folder) {
      const std::string sub_list = names_.Make(child->name, ".AL");
      const std::string key = Cp437FromFileName(child->name);
      list.lines.push_back({CleanCaption(key + "/"), sub_list, key, key});
      const std::string parent = pack_.entries[list.entry_index].name;
      start_list(*child, sub_list, parent);  // `list` may move from here on
      continue;
    }
    const Kind kind = KindOf(child->name);
    if (kind == Kind::kOther) {
      Warn(child->where + ": not a picture, text or module; left out");
      continue;
    }
    if (list.parent.empty()) {
      bool taken = false;
      if (!TakeIntroEntry(*child, kind, &taken)) return false;
      if (taken) continue;
    }
    std::string data, caption, extension;
    if (!LoadFile(*child, kind, false, &data, &caption, &extension)) return false;
    const std::string name = names_.Make(Stem(child->name), extension);
    pack_.entries.push_back({name, std::move(data)});
    Count(kind);
    const std::string key = Cp437FromFileName(Stem(child->name));
    list.lines.push_back({caption, name, key, key});
  }
  return true;
}

bool Build(const SourceItem& top, bool take_bytes, const BuildOptions& options, BuiltPack* pack,
           std::string* error) {
  Builder builder(options, pack, take_bytes);
  if (!builder.AddFolder(top, kMainList, "")) {
    *error = builder.error;
    return false;
  }
  if (!builder.ListsFit(top.where)) {  // files were checked one at a time
    *error = builder.error;
    return false;
  }
  return true;
}

}  // namespace

Kind KindOf(const std::string& file_name) {
  const picture_convert::PictureKind picture = picture_convert::PictureKindOf(file_name);
  SceneKind scene = SceneKind::kArtworx;
  if (picture_convert::SceneKindOf(picture, &scene)) {
    return static_cast<Kind>(static_cast<int>(Kind::kArtworx) + static_cast<int>(scene));
  }
  switch (picture) {
    case picture_convert::PictureKind::kAnsi:
      return Kind::kAnsi;
    case picture_convert::PictureKind::kText:
      return Kind::kText;
    case picture_convert::PictureKind::kXBin:
      return Kind::kXBin;
    case picture_convert::PictureKind::kBin:
      return Kind::kBin;
    default:
      break;
  }
  const size_t dot = file_name.rfind('.');
  if (dot != std::string::npos && dot != 0 && tool::FoldName(file_name.substr(dot)) == ".AMD") {
    return Kind::kModule;
  }
  return Kind::kOther;
}

ReleaseSurvey Survey(const SourceItem& top) {
  ReleaseSurvey survey;
  std::vector<const SourceItem*> pending = {&top};
  while (!pending.empty()) {
    const SourceItem* folder = pending.back();
    pending.pop_back();
    const std::vector<const SourceItem*> children = SortedChildren(*folder);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if ((*child)->folder) pending.push_back(*child);
    }
    for (const SourceItem* child : children) {
      if (child->folder) continue;
      const Kind kind = KindOf(child->name);
      if (kind == Kind::kText) {
        ++survey.texts;
      } else if (kind == Kind::kModule) {
        ++survey.modules;
      } else if (kind == Kind::kOther) {
        survey.warnings.push_back(child->where + ": not a picture, text or module; left out");
      } else {
        ++survey.pictures;
      }
    }
  }
  return survey;
}

bool HasEntry(const BuiltPack& pack, const std::string& name) {
  return std::any_of(pack.entries.begin(), pack.entries.end(),
                     [&](const archive_writer::SourceEntry& entry) { return entry.name == name; });
}

bool BuildPack(const SourceItem& top, const BuildOptions& options, BuiltPack* pack,
               std::string* error) {
  return Build(top, false, options, pack, error);
}

bool BuildPack(SourceItem&& top, const BuildOptions& options, BuiltPack* pack, std::string* error) {
  return Build(top, true, options, pack, error);
}

}  // namespace pack_build
