// A release as the tree of folders and files that pack_build.h makes a pack of: a folder
// on disk, or an archive file (zip, 7z, rar, lha, tar and the other formats libarchive
// reads). Nothing of an archive is ever written to disk, so no name in it can reach a
// place outside it.
#pragma once

#include <string>
#include <vector>

#include "pack_build/pack_build.h"

namespace pack_build {

// Reads the folder tree at `folder` (a file's bytes are read when the pack is built).
// Hidden files are the builder's to leave out; links to folders and what is neither file
// nor folder are left out here, with a warning. False with *error ("WHERE: what") when a
// folder cannot be read.
bool ReadFolderTree(const std::string& folder, SourceItem* top, std::vector<std::string>* warnings,
                    std::string* error);

}  // namespace pack_build
