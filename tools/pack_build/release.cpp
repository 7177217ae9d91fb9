/*
 * Builds a tree of SourceItems from a folder on disk, depth first: a subfolder is filled
 * completely before it is moved into its parent's children. For a file only the path is kept, in
 * host_path. Links to folders and special files add a warning and the walk goes on, while a folder
 * that cannot be opened ends the whole walk with false.
 */
#include "pack_build/release.h"

#include <filesystem>
#include <system_error>

namespace pack_build {
namespace {

namespace fs = std::filesystem;

bool AddFolderItems(const fs::path& folder, SourceItem* item, std::vector<std::string>* warnings,
                    std::string* error) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    *error = folder.string() + ": " + ec.message();
    return false;
  }
  for (const fs::directory_entry& entry : it) {
    SourceItem child;
    child.name = entry.path().filename().string();
    child.where = entry.path().string();
    if (child.name.empty() || child.name[0] == '.') continue;  // not worth a look
    // is_symlink looks at the link itself but is_directory follows it, so both are true for a link
    // to a folder. Descending there could loop forever if it led back to a parent.
    const bool link = entry.is_symlink(ec);
    child.folder = entry.is_directory(ec);
    if (child.folder && link) {
      warnings->push_back(child.where + ": a link to a folder; left out");
      continue;
    }
    if (!child.folder && !entry.is_regular_file(ec)) {
      warnings->push_back(child.where + ": not a file or folder; left out");
      continue;
    }
    if (child.folder) {
      if (!AddFolderItems(entry.path(), &child, warnings, error)) return false;
    } else {
      child.host_path = child.where;
    }
    item->children.push_back(std::move(child));
  }
  return true;
}

}  // namespace

bool ReadFolderTree(const std::string& folder, SourceItem* top, std::vector<std::string>* warnings,
                    std::string* error) {
  *top = SourceItem{};
  top->name = fs::path(folder).filename().string();
  top->where = folder;
  top->folder = true;
  return AddFolderItems(folder, top, warnings, error);
}

}  // namespace pack_build
