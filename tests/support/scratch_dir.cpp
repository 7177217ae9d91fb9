/*
 * Makes a uniquely named folder on construction, reads and writes files below it by name, and on
 * destruction gives the owner his rights back before deleting the tree, since a folder without
 * them can be neither listed nor emptied.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/read_file.h"

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern holds the real
  // path afterwards.
  std::string pattern = (fs::temp_directory_path() / "veltrix-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // A test may have taken the rights away to provoke an error.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // Rights are added to an entry before increment descends into it; the root got its own above, or
  // it could not be opened here.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

fs::path ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  const fs::path file = path_ / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::string ScratchDir::Read(const std::string& name) const { return ReadFile(path_ / name); }

}  // namespace testing_support
