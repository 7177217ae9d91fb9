// Releases built in memory for the pack tests: files with their bytes, folders of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "formats/pack_build/pack_build.h"

namespace pack_test {

inline pack_build::SourceItem File(const std::string& name, const std::string& bytes) {
  pack_build::SourceItem file;
  file.name = name;
  file.where = name;
  file.bytes.assign(bytes.begin(), bytes.end());
  return file;
}

inline pack_build::SourceItem Folder(const std::string& name,
                                     std::vector<pack_build::SourceItem> children) {
  pack_build::SourceItem folder;
  folder.name = name;
  folder.where = name;
  folder.folder = true;
  folder.children = std::move(children);
  return folder;
}

}  // namespace pack_test
