// A SAUCE record as a picture carries it (its layout: pictures/sauce_record.h), for tests
// of what reads one.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

struct SauceFields {
  std::string title = "";
  uint8_t data_type = 1;  // character
  uint8_t file_type = 1;  // ANSi
  uint16_t width = 80;    // TInfo1
  uint8_t comment_lines = 0;
  uint8_t flags = 0;  // bit 0: iCE colours
};

// The 128 bytes of the record, "SAUCE00" first: the fields given, the other texts blank,
// the other numbers 0. No 0x1A in front.
inline std::string SauceRecordBytes(const SauceFields& fields) {
  std::string record = "SAUCE00" + fields.title.substr(0, 35);
  record.resize(82, ' ');  // title, author, group
  record.resize(128, '\0');
  record[94] = static_cast<char>(fields.data_type);
  record[95] = static_cast<char>(fields.file_type);
  record[96] = static_cast<char>(fields.width & 0xFF);
  record[97] = static_cast<char>(fields.width >> 8);
  record[104] = static_cast<char>(fields.comment_lines);
  record[105] = static_cast<char>(fields.flags);
  return record;
}

}  // namespace testing_support
