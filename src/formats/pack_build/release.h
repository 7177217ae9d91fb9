// A release as the tree of folders and files that pack_build.h makes a pack of: a folder
// on disk, or an archive file (zip, 7z, rar, lha, tar and the other formats libarchive
// reads). Nothing of an archive is ever written to disk, so no name in it can reach a
// place outside it.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/pack_build/pack_build.h"
#include "formats/tool_files/tool_files.h"

namespace pack_build {

// What reading a release may cost. The defaults are the ones the README states; tests
// lower them.
struct ReleaseLimits {
  // Folder levels below the top: the folders inside one this deep are left out, with a
  // warning, so that no tree is deeper than a person would browse.
  int max_depth = 32;
  // Bytes of an archive's files that are read (a pack's data holds at most 2 GiB); a file
  // that would pass it is refused by the size its header gives, before it is unpacked.
  uint64_t max_kept_bytes = INT32_MAX;
  // Bytes an archive's files may unpack to, kept or passed over: a small archive of a huge
  // file that is no picture stops with a message instead of unpacking for minutes.
  uint64_t max_unpacked_bytes = uint64_t{4} << 30;
  // Told after each block unpacked, with the bytes unpacked so far (for a progress line).
  std::function<void(uint64_t bytes)> on_unpacked;
};

// Reads the folder tree at `folder` (a file's bytes are read when the pack is built).
// Hidden files are the builder's to leave out; links to folders, links to files outside
// the tree (unless `follow_links`) and what is neither file nor folder are left out here,
// with a warning. False with *error ("WHERE: what") when a folder cannot be read.
bool ReadFolderTree(const std::string& folder, SourceItem* top, std::vector<std::string>* warnings,
                    std::string* error, bool follow_links = false,
                    const ReleaseLimits& limits = {});

enum class ArchiveRead {
  kRead,          // *top holds the release
  kNotAnArchive,  // no format libarchive reads (nothing else is set)
  kFailed,        // *error says why: damaged, encrypted, too large
};

// Reads the archive file at `path`: every file's and folder's name, and the bytes of the
// files the builder takes (pictures, texts, modules) and of every ansi.dat. Names are split
// at '/' and '\'; a name that would lead outside the archive (absolute, a drive, "..") and
// what is neither file nor folder are left out with a warning. When the archive holds one
// folder and nothing beside it, as releases often do, that folder is the top. Folders named
// __MACOSX (resource forks) are left out.
// With `every_file`, the bytes of every file are read.
ArchiveRead ReadArchiveTree(const std::string& path, SourceItem* top,
                            std::vector<std::string>* warnings, std::string* error,
                            bool every_file = false, const ReleaseLimits& limits = {});

// ReadArchiveTree on an archive held in memory; `name` stands for it in messages.
ArchiveRead ReadArchiveBytes(std::span<const uint8_t> bytes, const std::string& name,
                             SourceItem* top, std::vector<std::string>* warnings,
                             std::string* error, const ReleaseLimits& limits = {});

// A folder on disk (read as ReadFolderTree does) or an archive file. False with *error
// when it is neither or cannot be read; *error is then "PATH: what".
bool ReadRelease(const std::string& path, SourceItem* top, std::vector<std::string>* warnings,
                 std::string* error, bool follow_links = false, const ReleaseLimits& limits = {});

// A progress line on standard error (tool::ProgressLine) for reading a release and
// building its pack: "PREFIX: 812 MiB unpacked, 340 files made".
class ReleaseProgress {
 public:
  explicit ReleaseProgress(std::string prefix) : line_(std::move(prefix)) {}
  // Hooks the line to what reading and building tell; `limits` and `options` must not
  // outlive this.
  void Attach(ReleaseLimits* limits, BuildOptions* options);
  void Done() { line_.Done(); }

 private:
  std::string State() const;
  tool::ProgressLine line_;
  uint64_t unpacked_bytes_ = 0;
  int files_ = 0;
};

// The file ansi.dat (any letter case) among the top folder's files, or nullptr.
const SourceItem* FindPackFile(const SourceItem& top);
SourceItem* FindPackFile(SourceItem& top);

}  // namespace pack_build
