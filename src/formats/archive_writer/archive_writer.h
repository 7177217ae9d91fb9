// Builds the bytes of an archive in memory, for the companion tool and for tests. Not
// part of the program: the program only reads archives (data_archive.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive_writer {

struct SourceEntry {
  std::string name;
  std::string data;  // the entry's bytes
};

inline void AppendInt32(std::vector<uint8_t>& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

inline void AppendBytes(std::vector<uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// One directory record: name length, name, offset (from the data area), size.
inline void AppendRecord(std::vector<uint8_t>& out, std::string_view name, int32_t offset,
                         int32_t size) {
  AppendInt32(out, static_cast<int32_t>(name.size()));
  AppendBytes(out, name);
  AppendInt32(out, offset);
  AppendInt32(out, size);
}

// The header (six bytes) and the directory, in the order given, of the archive of
// `entries`: what comes before their bytes.
inline std::vector<uint8_t> BuildDirectory(const std::vector<SourceEntry>& entries,
                                           std::string_view header = "VLTRX1") {
  std::vector<uint8_t> out;
  std::string six(header.substr(0, 6));
  six.resize(6, '\0');
  AppendBytes(out, six);
  AppendInt32(out, static_cast<int32_t>(entries.size()));
  int64_t offset = 0;
  for (const SourceEntry& entry : entries) {
    AppendRecord(out, entry.name, static_cast<int32_t>(offset),
                 static_cast<int32_t>(entry.data.size()));
    offset += static_cast<int64_t>(entry.data.size());
  }
  return out;
}

// A well-formed archive: the directory (BuildDirectory) and the entries' bytes back to back
// in the same order.
inline std::vector<uint8_t> BuildArchive(const std::vector<SourceEntry>& entries,
                                         std::string_view header = "VLTRX1") {
  std::vector<uint8_t> out = BuildDirectory(entries, header);
  for (const SourceEntry& entry : entries) AppendBytes(out, entry.data);
  return out;
}

}  // namespace archive_writer
