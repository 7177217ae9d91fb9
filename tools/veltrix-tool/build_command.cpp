// veltrix-tool build DIR -o OUT.dat: an art pack made from a folder tree or an archive.
#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "formats/archive_writer/archive_writer.h"
#include "formats/pack_build/pack_build.h"
#include "formats/pack_build/release.h"
#include "formats/tool_files/tool_files.h"
#include "options.h"
#include "viewer_memory.h"

namespace tool {
namespace {

// Turns a folder tree or an archive into an art pack, and writes it only after the viewer's own
// code has started on a trial copy of its directory. RunBuild parses the words, has ReadRelease
// fill a tree of source items, moves that tree into BuildPack and hands the resulting entries to
// WriteArchiveFile. The order matters: InputFiles has to walk the tree before its bytes are moved
// away, and DirectoryFitsTheViewer has to refuse an oversized pack before the output is touched.
// Warnings collected on the way go to standard error, the closing summary to standard output.
constexpr const char* kUsage =
    "Usage: veltrix-tool build DIR|ARCHIVE -o OUT.dat [--strip-sauce] [--convert]\n"
    "                          [--follow-links]\n"
    "\n"
    "Makes an art pack from a folder tree, or from an archive of one (zip, 7z, rar, lha,\n"
    "tar, ...; an archive that holds one folder alone has it as its top folder). The top\n"
    "folder becomes the menu MAIN.AL, every folder below it a list of its own (named after\n"
    "the folder, first entry \"..\" going back to the list above), reached from its\n"
    "parent's list. In a list, folders come first, then files, each sorted by name. A\n"
    "folder of more than 256 entries is split into pages of 254 (\"..\" first, \"more\"\n"
    "to the next page last), which its list shows by their first and last names. A pack\n"
    "whose directory the viewer could not hold beside its menu (about 10,000 entries) is\n"
    "refused before anything is written; the viewer shows such a folder itself.\n"
    "\n"
    "Files by extension (any letter case):\n"
    "  .ANS                     ANSI picture, entry NAME.ANS\n"
    "  .XB .XBIN                XBin picture, entry NAME.XB\n"
    "  .BIN                     picture of raw cells, entry NAME.BIN\n"
    "  .ADF .IDF .PCB .TND .AVT Artworx, iCE Draw, PCBoard, Tundra, Avatar picture, entry\n"
    "                           NAME with its extension (NAME.XB with --convert)\n"
    "  .ASC .TXT .NFO .DIZ      text picture, entry NAME.ASC\n"
    "  .AMD                     music module, entry NAME.AMD (it must pass the player's check)\n"
    "Other files, hidden files, links to folders and links to files outside the folder\n"
    "tree (unless --follow-links) are left out, with a warning. In the top folder,\n"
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
    "                      front of them) of every picture but .BIN, whose width it gives;\n"
    "                      the viewer would show it as text\n"
    "      --convert       rewrite every .ANS picture drawn for standard ANSI viewers into\n"
    "                      the viewer's dialect (which leaves SAUCE out, too), or, when it\n"
    "                      needs bright backgrounds, 24-bit colours, a width other than 80\n"
    "                      columns, more than 200 rows, the font or the 50 rows its SAUCE\n"
    "                      record names, or more bytes than the viewer holds at once, into\n"
    "                      an XBin entry NAME.XB (VELTRIX.ANS and KVO!PANEL.ANS stay .ANS);\n"
    "                      give text pictures CR LF line ends, tabs as spaces and the PC\n"
    "                      character set for UTF-8; make Artworx, iCE Draw, PCBoard, Tundra\n"
    "                      and Avatar pictures XBin entries with their palette and font\n"
    "                      (24-bit colours as the 16 that serve each best)\n"
    "      --follow-links  take files that links lead to wherever they are\n"
    "  -h, --help          show this help\n";

// The input itself and every host file of the release read from it.
std::vector<std::string> InputFiles(const std::string& input, const pack_build::SourceItem& top) {
  // The input path goes in first, so that an archive given as input is guarded against being
  // overwritten just as the files of a folder tree are.
  std::vector<std::string> files = {input};
  // An explicit stack takes the place of recursion, so deeply nested folders use heap rather than
  // call stack. The pointers into the tree stay valid because nothing changes it during the walk.
  std::vector<const pack_build::SourceItem*> pending = {&top};
  while (!pending.empty()) {
    const pack_build::SourceItem* item = pending.back();
    pending.pop_back();
    // An item without a host path adds no file of its own, but its children are still visited.
    if (!item->host_path.empty()) files.push_back(item->host_path);
    for (const pack_build::SourceItem& child : item->children) pending.push_back(&child);
  }
  return files;
}

// Whether the viewer starts on the pack: its whole directory, and the bytes of the entries
// its intro loads (the others are not read before they are opened). False with the
// run-time error in *error when its memory runs out.
bool DirectoryFitsTheViewer(const pack_build::BuiltPack& pack, std::string* error) {
  std::vector<archive_writer::SourceEntry> shape;
  shape.reserve(pack.entries.size());
  for (const archive_writer::SourceEntry& entry : pack.entries) {
    // Names are compared exactly, letter case included.
    const bool intro =
        entry.name == pack_build::kMainList ||
        std::any_of(std::begin(pack_build::kIntroEntries), std::end(pack_build::kIntroEntries),
                    [&](const char* name) { return entry.name == name; });
    shape.push_back({entry.name, intro ? entry.data : std::string()});
  }
  // The trial archive exists only in memory and is shared with the ViewerMemory, so a refused pack
  // leaves nothing on disk.
  ViewerMemory memory(
      "", std::make_shared<const std::vector<uint8_t>>(archive_writer::BuildArchive(shape)));
  // Start can fail without giving a run-time error, and that counts as fitting: only a failure
  // with text in *error refuses the pack. CheckMemory in the check command draws the same line.
  return memory.Start(error) || error->empty();
}

void Warn(const std::string& what) { Warning("build", what); }

}  // namespace

// Returns kExitUsage for words it cannot use, kExitFailure when reading, building, the viewer's
// trial or writing fails, and kExitOk for help or a written pack.
int RunBuild(const std::vector<std::string>& args) {
  std::string folder, out_path;
  pack_build::BuildOptions options;
  bool follow_links = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return kExitOk;
    }
    std::string value;
    // Tried before the test for unknown options, since -o and --output begin with '-' too. When
    // the option is repeated, the last file name wins.
    const OptionMatch output = MatchOption(args, i, "--output", "-o", &value);
    if (output == OptionMatch::kValue) {
      out_path = value;
    } else if (output == OptionMatch::kMissingValue) {
      return UsageError("build", "option '" + host_files::ShownWord(arg) + "' needs a file name");
    } else if (arg == "--strip-sauce") {
      options.strip_sauce = true;
    } else if (arg == "--convert") {
      options.convert = true;
    } else if (arg == "--follow-links") {
      follow_links = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("build", "unknown option '" + host_files::ShownWord(arg) + "'");
    } else if (folder.empty()) {
      // A lone "-" also arrives here as a folder name, because the option test above asks for more
      // than one character.
      folder = arg;
    } else {
      return UsageError("build", "more than one folder given");
    }
  }
  if (folder.empty()) return UsageError("build", "no folder given");
  if (out_path.empty()) return UsageError("build", "no output file given (-o OUT.dat)");

  pack_build::SourceItem top;
  pack_build::BuiltPack pack;
  std::vector<std::string> warnings;
  std::string error;
  pack_build::ReleaseLimits limits;
  pack_build::ReleaseProgress progress("veltrix-tool build: " + folder);
  // Attached before the read and the build, since these are the steps that are handed limits and
  // options.
  progress.Attach(&limits, &options);
  const bool read = pack_build::ReadRelease(folder, &top, &warnings, &error, follow_links, limits);
  // This needs the complete tree, so it comes after a successful read, and it must come before the
  // move below, which gives the tree away.
  if (read && OutputIsAnInput(out_path, InputFiles(folder, top), &error)) {
    return Failure("build", error);
  }
  // The files' bytes move into the pack as it is made.
  const bool built = read && pack_build::BuildPack(std::move(top), options, &pack, &error);
  // Reached after success and failure alike: a failed read skips BuildPack, and error then still
  // holds the read's reason. Progress ends here so that the warnings are printed after it.
  progress.Done();
  // Warnings are printed before the result is looked at, so they appear even when the build failed
  // and may help to explain why.
  for (const std::string& warning : warnings) Warn(warning);
  for (const std::string& warning : pack.warnings) Warn(warning);
  if (!built) {
    return Failure("build", error);
  }
  // A missing intro entry only brings a warning, and the loop goes on to name the others; the pack
  // can still be written.
  for (const char* name : pack_build::kIntroEntries) {
    if (!pack_build::HasEntry(pack, name)) {
      Warn(std::string("no ") + name + " in " + folder + "; the viewer needs it");
    }
  }

  // The viewer must hold the pack's directory beside what it shows: its own code tries the
  // directory and the intro's entries before anything is written.
  if (!DirectoryFitsTheViewer(pack, &error)) {
    // An existing file at out_path is still as it was, because writing has not begun. The viewer's
    // own run-time error goes in the parentheses.
    return Failure("build",
                   out_path + ": the viewer cannot hold the directory of " +
                       std::to_string(pack.entries.size()) + " entries beside its menu (" + error +
                       "); it shows the folder itself, whatever its size: veltrix " + folder);
  }

  // Written as it is made: the pack is never held twice.
  uint64_t size = 0;
  // The entries still hold all their bytes here, as the trial above only copied from them. The
  // size comes back through the pointer for the summary.
  if (!WriteArchiveFile(out_path, pack.entries, &size, &error)) {
    return Failure("build", error);
  }
  std::cout << out_path << ": " << pack.entries.size() << " entries (" << pack.lists << " lists, "
            << pack.pictures << " pictures, " << pack.texts << " texts, " << pack.modules
            << " modules), " << size << " bytes\n";
  return kExitOk;
}

}  // namespace tool
