// Archive files of art releases for tests, written with libarchive (release_writer.cpp):
// zip, 7z, tar.gz, with folders, any names (escaping ones too) and, for zip, a password.
// libarchive's own header stays out: its archive_format() would meet ours.
#pragma once

#include <string>
#include <vector>

namespace release_test {

struct Item {
  std::string name;  // "art/x.ans"; a name ending in '/' is a folder
  std::string data;
};

enum class Format { kZip, kSevenZip, kTarGz };

// Writes `items` in order to `path`; false when libarchive cannot (a password needs its
// encryption support).
bool WriteRelease(const std::string& path, Format format, const std::vector<Item>& items,
                  const std::string& password = "");

}  // namespace release_test
