// A scratch folder of its own for a test, under the system's temporary folder; removed with
// everything in it (read-only files and folders included) when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const;
  // The bytes of the file `name` in the folder (empty when it cannot be read).
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
