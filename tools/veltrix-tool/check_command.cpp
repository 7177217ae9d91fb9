// veltrix-tool check ARCHIVE: whether the viewer can use an archive, finding by finding.
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/data_archive.h"
#include "archive_file.h"
#include "base/globals.h"
#include "commands.h"
#include "formats/picture_convert/picture_convert.h"
#include "formats/sauce/sauce.h"
#include "formats/sauce/sauce_fonts.h"
#include "formats/tool_files/tool_files.h"
#include "menu/menu_list.h"
#include "music/module_format.h"
#include "music/music.h"
#include "options.h"
#include "pc/machine/extended_memory.h"
#include "pc/machine/machine.h"
#include "pictures/cell_picture.h"
#include "pictures/picture_loaders.h"
#include "pictures/scene_pictures.h"
#include "screen/screen_buffer.h"
#include "shell/palette.h"
#include "shell/phases.h"
#include "viewer_memory.h"

namespace tool {
namespace {

// Checks an archive largely by running the viewer's own parsers, decoders and memory on it, and
// prints findings as they turn up. RunCheck loads the file and stops at a bad directory; otherwise
// it goes through names, required entries, contents and memory, all feeding one Report whose error
// count decides the exit code. CheckNames comes first and reports named entries that lie outside
// the file, so that CheckContents and CheckMemory can pass over them in silence. CheckContents
// picks the check for an entry by the kind its name gives.
constexpr const char* kUsage =
    "Usage: veltrix-tool check ARCHIVE\n"
    "\n"
    "Checks an archive as the viewer will use it and prints one line per finding,\n"
    "\"error: ...\" for what the viewer cannot use, \"warning: ...\" for what is probably a\n"
    "mistake:\n"
    "  - the directory, by the viewer's own rules, and every entry inside the file\n"
    "  - the entries the viewer starts with: MAIN.AL, VELTRIX.ANS, KVO!PANEL.ANS, ZOVUZO.AMD\n"
    "  - every list (.AL): each entry opens a target that is in the archive, by an\n"
    "    extension the viewer opens (.AL, .ANS, .ASC, .XB, .BIN, .ADF, .IDF, .PCB, .TND,\n"
    "    .AVT, .AMD in capitals)\n"
    "  - every module (.AMD) passes the player's check\n"
    "  - every picture, list and module fits in the viewer's memory (600 KiB) beside what\n"
    "    it holds while it shows a menu (else the viewer stops with run-time error 203)\n"
    "  - every XBin picture (.XB) can be shown, and holds all its cells; so can every\n"
    "    Artworx, iCE Draw, PCBoard, Tundra and Avatar picture\n"
    "  - names that only letter case tells apart (only the first can be loaded), names\n"
    "    no list can hold, pictures that still carry a SAUCE record\n"
    "\n"
    "Exit code 0 without errors, 1 with errors or when the file cannot be read.\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this help\n";

struct RequiredEntry {
  const char* name;
  const char* role;
};
// Each is looked up with ArchiveFile::Find, and one that is missing counts as an error; the role
// only explains the name in the message.
constexpr RequiredEntry kRequiredEntries[] = {
    {"MAIN.AL", "the first menu"},
    {"VELTRIX.ANS", "the title picture"},
    {"KVO!PANEL.ANS", "the menu's panel picture"},
    {"ZOVUZO.AMD", "the music of the intro"},
};

// Prints each finding at once and counts it, so output follows the order of the checks, and
// findings already made stay visible if a later check runs out of memory. Errors decide the exit
// code; warnings only show in the totals.
class Report {
 public:
  void Error(const std::string& text) {
    std::cout << "error: " << text << '\n';
    ++errors_;
  }
  void Warning(const std::string& text) {
    std::cout << "warning: " << text << '\n';
    ++warnings_;
  }
  int ErrorCount() const { return errors_; }
  int WarningCount() const { return warnings_; }

 private:
  int errors_ = 0;
  int warnings_ = 0;
};

// The name goes through Printable first, since it comes from the archive and may hold bytes a
// terminal should not get.
std::string Quoted(std::string_view name) { return "\"" + Printable(name) + "\""; }

// Only a count of exactly 1 goes without the "s": "0 errors", "1 error", "2 errors".
std::string Count(int n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The list here has to agree with the one in CheckList's message. The scene kinds are left to
// SceneKindOfExtension, of which only the yes or no is used; the kind it stores in scene is
// dropped.
bool ViewerOpens(std::string_view target) {
  const std::string_view extension = TargetExtension(target);
  SceneKind scene = SceneKind::kArtworx;
  return extension == ".AL" || extension == ".ANS" || extension == ".ASC" || extension == ".XB" ||
         extension == ".BIN" || extension == ".AMD" ||
         SceneKindOfExtension(extension.data(), static_cast<int32_t>(extension.size()), &scene);
}

void CheckNames(const ArchiveFile& archive, Report& report) {
  std::map<std::string, size_t> first_with;  // folded name -> record index
  const auto& entries = archive.directory.entries;
  for (size_t k = 0; k < entries.size(); ++k) {
    const archive_format::DirectoryEntry& entry = entries[k];
    const std::string record = "record " + std::to_string(k + 1);
    if (entry.name.empty()) {
      report.Warning(record + " has an empty name; it can never be loaded");
      continue;
    }
    // A name of exactly kNameCapacity characters still fits. A longer one is only a warning, and
    // the entry goes on to the checks for duplicates and for its data.
    if (entry.name.size() > static_cast<size_t>(archive_format::kNameCapacity)) {
      report.Warning(Quoted(entry.name) + " (" + record + ") has " +
                     std::to_string(entry.name.size()) + " characters; lists hold " +
                     std::to_string(archive_format::kNameCapacity) + ", so none can open it");
    }
    // emplace leaves an existing key alone, so the map keeps the first record with a name. With
    // "A.ANS", "a.ans" and "A.ans" as records 1 to 3, records 2 and 3 are both reported against
    // record 1, the one a lookup finds.
    const auto [first, inserted] = first_with.emplace(FoldName(entry.name), k);
    if (!inserted) {
      report.Warning(Quoted(entry.name) + " (" + record + ") has the name of " +
                     Quoted(entries[first->second].name) + " (record " +
                     std::to_string(first->second + 1) +
                     ") when letter case is ignored; only the first can be loaded");
    }
    std::span<const uint8_t> data;
    if (!archive.EntryData(entry, &data)) {
      report.Error(archive_format::DescribeEntryOutsideFile(Printable(entry.name), entry.offset,
                                                            entry.size));
    }
  }
}

// Parses the list with the viewer's MenuList and looks at each entry's target. A machine must be
// bound while it runs, as CheckContents arranges, because the parser takes its heap from there.
void CheckList(const ArchiveFile& archive, const archive_format::DirectoryEntry& entry,
               std::span<const uint8_t> data, Report& report) {
  const std::string where = Printable(entry.name) + ": ";
  if (data.empty()) {
    report.Warning(where + "the list is empty");
    return;
  }
  MenuList list;
  list.Init(kMenuLeft, kMenuTop, kMenuRight, kMenuBottom);
  list.Parse(data.data(), static_cast<int32_t>(data.size()));
  for (int i = 0; i < list.Count; ++i) {
    const MenuEntry& item = list.Entries[i];
    const std::string number = "entry " + std::to_string(i + 1);
    const std::string_view target = item.Target.View();
    const bool last = i + 1 == list.Count;
    if (item.Caption.View().find_first_of("\r\n") != std::string_view::npos) {
      std::string message = where;
      message += "the caption of ";
      message += number;
      message += " holds a line end: a line without a double quote runs on into it";
      report.Warning(message);
    }
    if (target.empty()) {
      // The parser makes an entry of what follows the last line end, even if that is nothing: two
      // lines that both end in '\n' give three entries, the third empty. Calling back() is valid
      // because empty data returned above.
      if (last && data.back() == '\n') {
        report.Warning(where + "the list ends with a line end, which makes an empty last entry");
      } else {
        report.Warning(where + number + " has no target");
      }
      // An empty target stays a warning; going on would report it again as an error for lacking an
      // extension.
      continue;
    }
    // The extension is tested before the lookup, so a target that fails both tests gives one error
    // and not two.
    if (!ViewerOpens(target)) {
      report.Error(where + number + " opens " + Quoted(target) +
                   ", which has no extension the viewer opens (.AL, .ANS, .ASC, .XB, .BIN, "
                   ".ADF, .IDF, .PCB, .TND, .AVT, .AMD)");
    } else if (archive.Find(target) == nullptr) {
      report.Error(where + number + " opens " + Quoted(target) + ", which is not in the archive");
    }
  }
  // Count stops at the maximum, so a list that is exactly full looks the same as one that was cut.
  // Both get the warning, which is worded to hold for either.
  if (list.Count == kMaxMenuEntries) {
    report.Warning(where + "the list has " + std::to_string(kMaxMenuEntries) +
                   " entries, the most a list holds; lines after the " +
                   std::to_string(kMaxMenuLineEnds) + "th are not read");
  }
  // Released last, as the entries and the target views above belong to the list. The early return
  // for empty data comes before Init and has nothing to release.
  list.Done();
}

// Empty, or why the viewer's extended memory cannot hold a picture of `columns` x `rows`.
std::string BeyondExtendedMemory(int64_t columns, int64_t rows) {
  // A cell takes two bytes, so 80 x 200 cells need 32000. The 64-bit parameters keep the product
  // of two large 32-bit sizes from overflowing, and a picture that needs exactly the limit still
  // fits.
  if (2 * columns * rows <= static_cast<int64_t>(machine::ExtendedMemory::kDefaultLimit)) return "";
  return "its " + std::to_string(columns) + " x " + std::to_string(rows) +
         " cells need more than the " +
         std::to_string(machine::ExtendedMemory::kDefaultLimit >> 20) +
         " MiB of extended memory the viewer has";
}

// An XBin as the viewer reads it: the header, palette and font it must have, and the
// cells, which show empty where the data ends early.
void CheckCellPicture(const archive_format::DirectoryEntry& entry, std::span<const uint8_t> data,
                      bool xbin, Report& report) {
  // The size is judged before any row is decoded, so the row buffer and the loop below are reached
  // only with dimensions the viewer could hold.
  CellPicture picture;
  if (!xbin) {
    ReadBin(data.data(), static_cast<int32_t>(data.size()), &picture);
  } else if (const char* problem =
                 ReadXBin(data.data(), static_cast<int32_t>(data.size()), &picture)) {
    // ReadXBin returns null when the picture can be read, otherwise the reason, which ends the
    // check since the picture is then of no use.
    report.Error(Printable(entry.name) + ": the viewer cannot show the picture: " + problem);
    return;
  }
  if (const std::string why = BeyondExtendedMemory(picture.Width, picture.Height); !why.empty()) {
    report.Error(Printable(entry.name) + ": the viewer cannot show the picture: " + why);
    return;
  }
  // Without columns there are no cells to decode, and raw cells get no test for an early end.
  if (picture.Width == 0 || !xbin) return;
  // One row of character and attribute pairs, 160 bytes at 80 columns, is reused for every row
  // since only the decoder's state matters here.
  std::vector<uint8_t> row(2 * static_cast<size_t>(picture.Width));
  CellDecoder decoder(picture);
  for (int32_t y = 0; y < picture.Height; ++y) {
    decoder.NextRow(row.data());
    // Asked after each row, so the first row that lacks data is the one named. y counts from 0:
    // running short at y = 24 of 50 is reported as row 25 of 50. One warning is enough, as the
    // rest must be missing too.
    if (decoder.Short()) {
      report.Warning(Printable(entry.name) + ": the cells end in row " + std::to_string(y + 1) +
                     " of " + std::to_string(picture.Height) + "; the rest shows empty");
      return;
    }
  }
}

// A SAUCE font name that no font at hand answers.
void CheckSauceFont(const archive_format::DirectoryEntry& entry, std::span<const uint8_t> data,
                    Report& report) {
  const std::optional<sauce::Found> found = sauce::ReadSauce(data);
  if (!found) return;
  const sauce::DrawingHints hints =
      sauce::HintsOf(found->record.data_type, found->record.flags, found->record.tinfo_s);
  // A record that names no font asks for nothing. FontForName offers a substitute for names it
  // does not know, so exact is what tells a real match from the nearest font.
  if (hints.font_name.empty() || sauce::FontForName(hints.font_name).exact) return;
  report.Warning(Printable(entry.name) + ": its SAUCE record asks for the font " +
                 Quoted(hints.font_name) + ", which is not at hand; render draws it in the " +
                 "nearest PC font");
}

// A picture of the scene's other kinds, read as the viewer reads it.
void CheckScenePicture(const archive_format::DirectoryEntry& entry, std::span<const uint8_t> data,
                       Report& report) {
  // The first value is only there to be overwritten. The result of the lookup goes untested
  // because CheckContents sends only entries of kind "scene" here.
  SceneKind kind = SceneKind::kArtworx;
  const std::string_view extension = TargetExtension(entry.name);
  SceneKindOfExtension(extension.data(), static_cast<int32_t>(extension.size()), &kind);
  std::string problem;
  const std::optional<picture_convert::SceneSize> size =
      picture_convert::MeasureSceneCells(kind, data, &problem);
  if (!size) {
    report.Error(Printable(entry.name) + ": the viewer cannot show the picture: " + problem);
    return;
  }
  // Exactly kMaxSceneEntry bytes still pass. The three refusals in this method each return or come
  // last, so a picture gets at most one error, with unreadable data named ahead of size.
  if (data.size() > static_cast<size_t>(kMaxSceneEntry)) {
    report.Error(Printable(entry.name) + ": the viewer cannot show the picture: its " +
                 std::to_string(data.size()) + " bytes are more than the " +
                 std::to_string(kMaxSceneEntry >> 10) +
                 " KiB it reads whole (build --convert makes an XBin of it)");
    return;
  }
  if (const std::string why = BeyondExtendedMemory(size->width, size->height); !why.empty()) {
    report.Error(Printable(entry.name) + ": the viewer cannot show the picture: " + why);
  }
}

void CheckContents(const ArchiveFile& archive, Report& report) {
  // Lists are parsed by the program's own parser, which needs a PC for its heap.
  machine::MachineConfig config;
  config.adlib = false;
  // The binding is declared after the machine and so ends before it. Both last through the loop,
  // which CheckList depends on.
  machine::Machine pc(config);
  machine::Machine::Binding binding(pc);

  for (const archive_format::DirectoryEntry& entry : archive.directory.entries) {
    std::span<const uint8_t> data;
    if (!archive.EntryData(entry, &data)) continue;  // reported already
    const std::string_view kind = EntryKind(entry.name);
    if (kind == "list") {
      CheckList(archive, entry, data, report);
    } else if (kind == "module") {
      std::string message;
      std::vector<std::string> oddities;
      if (!music::CheckModule(data.data(), data.size(), &message, &oddities)) {
        report.Error(Printable(entry.name) + ": the player refuses the module: " + message);
      }
      // Oddities are printed whether or not the module was accepted, so a refused one can bring an
      // error and warnings.
      for (const std::string& oddity : oddities) {
        report.Warning(Printable(entry.name) + ": " + oddity);
      }
    } else if (kind == "xbin" || kind == "cells") {
      CheckCellPicture(entry, data, kind == "xbin", report);
    } else if (kind == "scene") {
      CheckScenePicture(entry, data, report);
    }
    // Separate from the chain above, so a picture can get a font warning besides its own finding.
    // An XBin that carries a font is left out, because it does not need the one its SAUCE record
    // names.
    if (kind == "ansi" || kind == "text" || kind == "cells" || kind == "scene" ||
        (kind == "xbin" && !picture_convert::XBinCarriesAFont(data))) {
      CheckSauceFont(entry, data, report);
    }
    // Only these kinds are drawn as a stream of characters, where the record would show up as
    // text.
    if (kind == "ansi" || kind == "text") {
      if (sauce::ReadSauce(data)) {
        report.Warning(Printable(entry.name) +
                       ": ends with a SAUCE record, which the viewer shows as text (build "
                       "--strip-sauce leaves it out)");
      }
    }
  }
}

void CheckMemory(const ArchiveFile& archive, Report& report) {
  ViewerMemory memory(archive.path);
  std::string what;
  // An empty reason means the viewer stopped for something other than memory, which is no finding
  // for this check. Either way no menu is up, so the entries cannot be tried.
  if (!memory.Start(&what)) {
    if (!what.empty()) {
      report.Error("the viewer runs out of memory before its menu is shown (" + what + ")");
    }
    return;
  }
  // One started viewer serves all entries, and a failure to open one does not end the loop.
  for (const archive_format::DirectoryEntry& entry : archive.directory.entries) {
    const std::string_view kind = EntryKind(entry.name);
    if (kind == "other" || entry.name.size() > static_cast<size_t>(archive_format::kNameCapacity)) {
      continue;  // never opened
    }
    std::span<const uint8_t> data;
    if (!archive.EntryData(entry, &data)) continue;  // reported already
    if (!memory.Open(entry.name, kind, &what)) {
      report.Error(Printable(entry.name) +
                   ": the viewer's memory cannot hold it while it shows a menu (" + what + ")");
    }
  }
}

}  // namespace

int RunCheck(const std::vector<std::string>& args) {
  std::string path;
  // A value here is the exit code of a run that the words alone have settled, such as --help or a
  // usage error.
  if (const auto done =
          ReadFileToFileWords({"check", kUsage, "archive", nullptr}, args, &path, nullptr)) {
    return *done;
  }

  ArchiveFile archive;
  std::string error;
  Report report;
  switch (LoadArchiveFile(path, &archive, &error)) {
    case FileProblem::kUnreadable:
      return Failure("check", error);
    case FileProblem::kBadDirectory:
      // The viewer stops at once on such an archive; nothing else can be checked.
      report.Error(error);
      std::cout << path << ": " << Count(report.ErrorCount(), "error") << '\n';
      return kExitFailure;
    case FileProblem::kNone:
      break;
  }

  // Running out of memory inside the lambda becomes an ordinary failure message. Capturing by
  // reference is fine, since the call finishes before archive and report go out of scope.
  return WorkOnFile("check", path, [&]() -> int {
    // No reason to stop: the loop over the required entries then finds none of them and adds its
    // errors.
    if (archive.directory.entry_count <= 0) report.Warning("the archive has no entries");
    CheckNames(archive, report);
    for (const RequiredEntry& required : kRequiredEntries) {
      if (archive.Find(required.name) == nullptr) {
        report.Error(std::string("\"") + required.name + "\" is missing (" + required.role + ")");
      }
    }
    CheckContents(archive, report);
    CheckMemory(archive, report);

    if (report.ErrorCount() == 0 && report.WarningCount() == 0) {
      std::cout << path << ": no problems found\n";
    } else {
      std::cout << path << ": " << Count(report.ErrorCount(), "error") << ", "
                << Count(report.WarningCount(), "warning") << '\n';
    }
    // Warnings alone leave the exit code at 0.
    return report.ErrorCount() > 0 ? kExitFailure : kExitOk;
  });
}

}  // namespace tool
