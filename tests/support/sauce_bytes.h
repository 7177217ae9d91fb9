// A SAUCE record as a picture carries it (its layout: pictures/sauce_record.h), for tests
// of what reads one.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

struct SauceFields {
  std::string title = "";   // up to 35 bytes
  std::string author = "";  // up to 20
  std::string group = "";   // up to 20
  std::string date = "";    // CCYYMMDD
  uint32_t file_size = 0;
  uint8_t data_type = 1;  // character
  uint8_t file_type = 1;  // ANSi
  uint16_t width = 80;    // TInfo1
  uint16_t height = 0;    // TInfo2
  uint16_t tinfo3 = 0;
  uint16_t tinfo4 = 0;
  uint8_t comment_lines = 0;
  uint8_t flags = 0;      // bit 0: iCE colours
  std::string font = "";  // TInfoS, up to 22
  char text_pad = ' ';    // fills title, author and group after their text
};

// The 128 bytes of the record, "SAUCE00" first: the fields given, the other bytes 0. No
// 0x1A in front.
inline std::string SauceRecordBytes(const SauceFields& fields) {
  const auto put = [](std::string* record, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) (*record)[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  };
  const auto text = [&](const std::string& value, size_t size) {
    std::string field = value.substr(0, size);
    field.resize(size, fields.text_pad);
    return field;
  };
  std::string record = "SAUCE00" + text(fields.title, 35) + text(fields.author, 20) +
                       text(fields.group, 20) + fields.date.substr(0, 8);
  record.resize(128, '\0');
  put(&record, 90, fields.file_size, 4);
  record[94] = static_cast<char>(fields.data_type);
  record[95] = static_cast<char>(fields.file_type);
  put(&record, 96, fields.width, 2);
  put(&record, 98, fields.height, 2);
  put(&record, 100, fields.tinfo3, 2);
  put(&record, 102, fields.tinfo4, 2);
  record[104] = static_cast<char>(fields.comment_lines);
  record[105] = static_cast<char>(fields.flags);
  record.replace(106, 22, fields.font.substr(0, 22));
  record.resize(128, '\0');
  return record;
}

}  // namespace testing_support
