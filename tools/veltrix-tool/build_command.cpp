// veltrix-tool build DIR -o OUT.dat: an art pack made from a folder tree.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/archive_writer.h"
#include "archive/data_archive.h"
#include "commands.h"
#include "convert_picture.h"
#include "menu/menu_list.h"
#include "music/module_format.h"
#include "options.h"
#include "platform/frontends/textmode/cp437.h"
#include "sauce/sauce.h"
#include "tool_files.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: veltrix-tool build DIR -o OUT.dat [--strip-sauce] [--convert]\n"
    "\n"
    "Makes an art pack from a folder tree. The top folder becomes the menu MAIN.AL, every\n"
    "folder below it a list of its own (named after the folder, first entry \"..\" going\n"
    "back to the list above), reached from its parent's list. In a list, folders come\n"
    "first, then files, each sorted by name.\n"
    "\n"
    "Files by extension (any letter case):\n"
    "  .ANS                     ANSI picture, entry NAME.ANS\n"
    "  .ASC .TXT .NFO .DIZ      text picture, entry NAME.ASC\n"
    "  .AMD                     music module, entry NAME.AMD (it must pass the player's check)\n"
    "Other files, hidden files and links to folders are left out. In the top folder,\n"
    "VELTRIX.ANS (the title), KVO!PANEL.ANS (the menu's panel) and ZOVUZO.AMD (the intro's\n"
    "music) keep their names and are listed in no menu.\n"
    "\n"
    "A picture's caption is its SAUCE title when it has one, else its file name without the\n"
    "extension; a folder's caption is its name and \"/\". Captions are cut to 32\n"
    "characters, and a double quote in one becomes an apostrophe.\n"
    "\n"
    "An entry name is the file name without its extension, in capitals, with a space, '.',\n"
    "'\"', '\\', ':', '/' and every byte outside ASCII as '_', then the extension above.\n"
    "Names are cut to 32 characters and made unique with ~2, ~3, ... in front of the\n"
    "extension.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the archive to write (required)\n"
    "      --strip-sauce   leave out the SAUCE record (with its comments and the 0x1A in\n"
    "                      front of them) of every picture; the viewer would show it as text\n"
    "      --convert       rewrite every .ANS picture drawn for standard ANSI viewers into\n"
    "                      the viewer's dialect (which leaves SAUCE out, too)\n"
    "  -h, --help          show this help\n";

constexpr const char* kMainList = "MAIN.AL";
constexpr const char* kIntroEntries[] = {"VELTRIX.ANS", "KVO!PANEL.ANS", "ZOVUZO.AMD"};
constexpr size_t kNameLimit = archive_format::kNameCapacity;
constexpr const char* kBackCaption = "..";

enum class Kind { kOther, kAnsi, kText, kModule };

Kind KindOf(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return Kind::kOther;
  const std::string extension = FoldName(file_name.substr(dot));
  if (extension == ".ANS") return Kind::kAnsi;
  if (extension == ".ASC" || extension == ".TXT" || extension == ".NFO" || extension == ".DIZ") {
    return Kind::kText;
  }
  if (extension == ".AMD") return Kind::kModule;
  return Kind::kOther;
}

const char* EntryExtension(Kind kind) {
  switch (kind) {
    case Kind::kAnsi:
      return ".ANS";
    case Kind::kText:
      return ".ASC";
    case Kind::kModule:
      return ".AMD";
    case Kind::kOther:
      break;
  }
  return "";
}

std::string Stem(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

// A caption the list format keeps as it is: no quote (it would end the caption), no
// control bytes, at most 32 characters.
std::string CleanCaption(std::string caption) {
  for (char& ch : caption) {
    if (ch == '"') ch = '\'';
    if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
  }
  if (caption.size() > kNameLimit) caption.resize(kNameLimit);
  return caption;
}

// One code point from UTF-8 at `text[*i]`, moving *i past it; false for bytes that are not
// UTF-8 (then *i moves by one).
bool NextCodePoint(const std::string& text, size_t* i, char32_t* code) {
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
  bool valid = length > 0 && *i + static_cast<size_t>(length) <= text.size();
  for (int k = 1; valid && k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[*i + static_cast<size_t>(k)]);
    valid = (next & 0xC0) == 0x80;
    *code = (*code << 6) | (next & 0x3F);
  }
  *i += valid ? static_cast<size_t>(length) : 1;
  return valid;
}

// A host file name (UTF-8) in the PC character set; what the set lacks becomes '?'.
std::string Cp437FromFileName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    char32_t code = 0;
    char byte = '?';
    if (NextCodePoint(name, &i, &code)) {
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
  NameTable() {
    taken_.insert(kMainList);
    for (const char* name : kIntroEntries) taken_.insert(name);
  }

  // A new name from a file or folder name and the entry's extension.
  std::string Make(const std::string& source, const std::string& extension) {
    std::string stem;
    for (const char ch : source) {
      const bool plain =
          ch > 0x20 && ch < 0x7F && ch != '.' && ch != '"' && ch != '\\' && ch != ':' && ch != '/';
      stem += plain ? UpperCaseLetter(ch) : '_';
    }
    if (stem.empty()) stem = "_";
    std::string name = Fit(stem, "", extension);
    for (int number = 2; taken_.count(name) != 0; ++number) {
      name = Fit(stem, "~" + std::to_string(number), extension);
    }
    taken_.insert(name);
    return name;
  }

 private:
  static std::string Fit(const std::string& stem, const std::string& tag,
                         const std::string& extension) {
    const size_t room = kNameLimit - tag.size() - extension.size();
    return stem.substr(0, room) + tag + extension;
  }

  std::set<std::string> taken_;
};

struct BuildState {
  bool strip_sauce = false;
  bool convert = false;
  NameTable names;
  std::vector<archive_writer::SourceEntry> entries;
  int lists = 0, pictures = 0, texts = 0, modules = 0;
  std::string error;  // the first failure; nothing is written then

  bool Failed(const std::string& what) {
    error = what;
    return false;
  }
};

void Warn(const std::string& what) {
  std::fprintf(stderr, "veltrix-tool build: warning: %s\n", what.c_str());
}

struct Child {
  fs::path path;
  std::string name;
  bool folder;
};

// The folder's entries worth a look, folders first, each group by name.
bool ReadFolder(const fs::path& folder, std::vector<Child>* children, BuildState& state) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return state.Failed(folder.string() + ": " + ec.message());
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const bool link = entry.is_symlink(ec);
    const bool folder_entry = entry.is_directory(ec);
    if (folder_entry && link) {
      Warn(entry.path().string() + ": a link to a folder; left out");
      continue;
    }
    if (!folder_entry && !entry.is_regular_file(ec)) {
      Warn(entry.path().string() + ": not a file or folder; left out");
      continue;
    }
    children->push_back({entry.path(), name, folder_entry});
  }
  std::sort(children->begin(), children->end(), [](const Child& a, const Child& b) {
    if (a.folder != b.folder) return a.folder;
    const std::string fa = FoldName(a.name), fb = FoldName(b.name);
    return fa != fb ? fa < fb : a.name < b.name;
  });
  return true;
}

// A picture's or module's bytes as they go into the pack, and its caption.
bool LoadFile(const Child& child, Kind kind, std::string* data, std::string* caption,
              BuildState& state) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!ReadHostFile(child.path.string(), &bytes, &err)) return state.Failed(err);
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    return state.Failed(child.path.string() + ": too large for an archive");
  }
  std::span<const uint8_t> content(bytes);
  *caption = CleanCaption(Cp437FromFileName(Stem(child.name)));
  if (kind == Kind::kModule) {
    std::string message;
    if (!music::CheckModule(bytes.data(), bytes.size(), &message)) {
      return state.Failed(child.path.string() + ": the player refuses the module: " + message);
    }
  } else if (const std::optional<sauce::Found> found = sauce::ReadSauce(content)) {
    if (!found->record.title.empty()) *caption = CleanCaption(found->record.title);
    if (state.strip_sauce) content = content.first(found->content_size);
  }
  if (kind == Kind::kAnsi && state.convert) {
    const std::vector<uint8_t> converted = ConvertPicture("build", child.path.string(), bytes);
    data->assign(converted.begin(), converted.end());
  } else {
    data->assign(content.begin(), content.end());
  }
  return true;
}

void Count(Kind kind, BuildState& state) {
  if (kind == Kind::kAnsi) ++state.pictures;
  if (kind == Kind::kText) ++state.texts;
  if (kind == Kind::kModule) ++state.modules;
}

// The top folder's files that the intro loads by name.
bool TakeIntroEntry(const Child& child, Kind kind, BuildState& state, bool* taken) {
  *taken = false;
  const std::string folded = FoldName(child.name);
  for (const char* name : kIntroEntries) {
    if (folded != name) continue;
    for (const archive_writer::SourceEntry& entry : state.entries) {
      if (entry.name == name) {
        return state.Failed(child.path.string() + ": a second file for " + name);
      }
    }
    std::string data, caption;
    if (!LoadFile(child, kind, &data, &caption, state)) return false;
    state.entries.push_back({name, std::move(data)});
    Count(kind, state);
    *taken = true;
  }
  return true;
}

// Adds the list of `folder`, named `list_name`, and everything below it.
bool AddFolder(const fs::path& folder, const std::string& list_name, const std::string& parent_list,
               BuildState& state) {
  std::vector<Child> children;
  if (!ReadFolder(folder, &children, state)) return false;
  const size_t list_index = state.entries.size();
  state.entries.push_back({list_name, ""});  // filled in below, once its lines are known
  ++state.lists;

  std::vector<std::string> lines;
  if (!parent_list.empty()) lines.push_back(std::string(kBackCaption) + "\"" + parent_list);
  for (const Child& child : children) {
    if (child.folder) {
      const std::string sub_list = state.names.Make(child.name, ".AL");
      lines.push_back(CleanCaption(Cp437FromFileName(child.name) + "/") + "\"" + sub_list);
      if (!AddFolder(child.path, sub_list, list_name, state)) return false;
      continue;
    }
    const Kind kind = KindOf(child.name);
    if (kind == Kind::kOther) {
      Warn(child.path.string() + ": not a picture, text or module; left out");
      continue;
    }
    if (parent_list.empty()) {
      bool taken = false;
      if (!TakeIntroEntry(child, kind, state, &taken)) return false;
      if (taken) continue;
    }
    std::string data, caption;
    if (!LoadFile(child, kind, &data, &caption, state)) return false;
    const std::string name = state.names.Make(Stem(child.name), EntryExtension(kind));
    state.entries.push_back({name, std::move(data)});
    Count(kind, state);
    lines.push_back(caption.append("\"").append(name));
  }

  if (lines.size() > static_cast<size_t>(kMaxMenuEntries)) {
    return state.Failed(folder.string() + ": " + std::to_string(lines.size()) +
                        " entries, but a list holds at most " + std::to_string(kMaxMenuEntries));
  }
  if (lines.empty()) Warn(folder.string() + ": nothing to list");
  // No line end after the last line: it would make an empty last entry.
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  state.entries[list_index].data = std::move(text);
  return true;
}

}  // namespace

int RunBuild(const std::vector<std::string>& args) {
  std::string folder, out_path;
  BuildState state;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    std::string value;
    const OptionMatch output = MatchOption(args, i, "--output", "-o", &value);
    if (output == OptionMatch::kValue) {
      out_path = value;
    } else if (output == OptionMatch::kMissingValue) {
      return UsageError("build", "option '" + arg + "' needs a file name");
    } else if (arg == "--strip-sauce") {
      state.strip_sauce = true;
    } else if (arg == "--convert") {
      state.convert = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("build", "unknown option '" + arg + "'");
    } else if (folder.empty()) {
      folder = arg;
    } else {
      return UsageError("build", "more than one folder given");
    }
  }
  if (folder.empty()) return UsageError("build", "no folder given");
  if (out_path.empty()) return UsageError("build", "no output file given (-o OUT.dat)");

  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "veltrix-tool build: %s: %s\n", folder.c_str(),
                 fs::exists(folder, ec) ? "not a folder" : "no such folder");
    return kExitFailure;
  }
  if (!AddFolder(folder, kMainList, "", state)) {
    std::fprintf(stderr, "veltrix-tool build: %s\n", state.error.c_str());
    return kExitFailure;
  }
  for (const char* name : kIntroEntries) {
    const bool present = std::any_of(state.entries.begin(), state.entries.end(),
                                     [&](const auto& entry) { return entry.name == name; });
    if (!present) Warn(std::string("no ") + name + " in " + folder + "; the viewer needs it");
  }

  uint64_t data_bytes = 0;
  for (const archive_writer::SourceEntry& entry : state.entries) data_bytes += entry.data.size();
  if (data_bytes > static_cast<uint64_t>(INT32_MAX)) {
    std::fprintf(stderr, "veltrix-tool build: the pack would exceed 2 GiB of data\n");
    return kExitFailure;
  }
  const std::vector<uint8_t> archive = archive_writer::BuildArchive(state.entries);
  std::string err;
  if (!WriteHostFile(out_path, archive, &err)) {
    std::fprintf(stderr, "veltrix-tool build: %s\n", err.c_str());
    return kExitFailure;
  }
  std::printf("%s: %zu entries (%d lists, %d pictures, %d texts, %d modules), %zu bytes\n",
              out_path.c_str(), state.entries.size(), state.lists, state.pictures, state.texts,
              state.modules, archive.size());
  return kExitOk;
}

}  // namespace tool
