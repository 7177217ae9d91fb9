// The SAUCE reader: where the content ends, what the record says, and that no input makes
// it read outside the bytes it is given.
#include "formats/sauce/sauce.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/sauce_bytes.h"

namespace {

// Brings a text to the fixed width of its field. resize also shortens, so a text longer than the
// field loses its end.
std::string Padded(std::string text, size_t size, char pad = ' ') {
  text.resize(size, pad);
  return text;
}

// A record with the given title and comment line count; every other field set to
// something recognisable.
std::string Record(const std::string& title, uint8_t comment_lines, char pad = ' ') {
  // Data type and file type are left out here and keep the values SauceRecordBytes gives them.
  return testing_support::SauceRecordBytes({.title = title,
                                            .author = "Artist",
                                            .group = "Group",
                                            .date = "20261224",
                                            .file_size = 10000,
                                            .width = 80,
                                            .height = 25,
                                            .tinfo3 = 3,
                                            .tinfo4 = 4,
                                            .comment_lines = comment_lines,
                                            .flags = 2,
                                            .font = "IBM VGA",
                                            .text_pad = pad});
}

// The id is followed by 64 characters for each line, with nothing between them: two lines make 5 +
// 128 = 133 bytes.
std::string CommentBlock(const std::vector<std::string>& lines) {
  std::string block = "COMNT";
  for (const std::string& line : lines) block += Padded(line, 64);
  return block;
}

// A view and not a copy, so the string must outlive it. A temporary passed in, as in
// Bytes(Record(...)), lasts until the end of the full expression, which is long enough for a call
// to the reader.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(SauceTest, FindsWhereTheContentEnds) {
  const std::string picture = "\x1b[1;31mRed\r\n";
  struct Case {
    const char* name;
    std::string data;
    bool found;
    size_t content_size;
    size_t comments;
  };
  // The picture is 12 bytes long, so with two 0x1A behind it the content is 13: the first of them
  // still counts as content. A count of 2 comment lines asks for the 133 bytes of a block in front
  // of the record; where no block is found the comments are empty, but the 0x1A is taken off all
  // the same.
  const Case cases[] = {
      {"no record", picture, false, picture.size(), 0},
      {"shorter than a record", "SAUCE00", false, 7, 0},
      {"record only", Record("T", 0), true, 0, 0},
      {"record after the content", picture + Record("T", 0), true, picture.size(), 0},
      {"0x1A in front of the record", picture + "\x1a" + Record("T", 0), true, picture.size(), 0},
      {"only the last 0x1A is the marker", picture + "\x1a\x1a" + Record("T", 0), true,
       picture.size() + 1, 0},
      {"comments and 0x1A", picture + "\x1a" + CommentBlock({"one", "two"}) + Record("T", 2), true,
       picture.size(), 2},
      {"a count without its block leaves the bytes as content", picture + "\x1a" + Record("T", 2),
       true, picture.size(), 0},
      {"a count larger than the file", Record("T", 255), true, 0, 0},
      {"lower-case id is no record", picture + "sauce00" + Record("T", 0).substr(7), false,
       picture.size() + 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<sauce::Found> found = sauce::ReadSauce(Bytes(c.data));
    ASSERT_EQ(found.has_value(), c.found);
    // StripSauce is called for data without a record too, and must then give back the whole of it.
    const std::span<const uint8_t> stripped = sauce::StripSauce(Bytes(c.data));
    EXPECT_EQ(stripped.size(), c.content_size);
    // The same start address shows that the result is a part of the input and not a copy.
    EXPECT_EQ(stripped.data(), Bytes(c.data).data());
    if (found) {
      EXPECT_EQ(found->content_size, c.content_size);
      EXPECT_EQ(found->record.comments.size(), c.comments);
    }
  }
}

TEST(SauceTest, ReadsEveryFieldAndTrimsPadding) {
  // The record is padded with zero bytes and the comment lines with spaces, so both kinds of
  // padding are met in one file. The empty second line must still come back as an entry of its
  // own.
  const std::string data = "x\x1a" + CommentBlock({"first line", ""}) + Record("Sunset", 2, '\0');
  const std::optional<sauce::Found> found = sauce::ReadSauce(Bytes(data));
  ASSERT_TRUE(found);
  const sauce::Record& r = found->record;
  EXPECT_EQ(r.version, "00");
  EXPECT_EQ(r.title, "Sunset");
  EXPECT_EQ(r.author, "Artist");
  EXPECT_EQ(r.group, "Group");
  EXPECT_EQ(r.date, "20261224");
  EXPECT_EQ(r.file_size, 10000u);
  // Record() does not set these two, so the values are the ones SauceRecordBytes fills in.
  EXPECT_EQ(r.data_type, 1);
  EXPECT_EQ(r.file_type, 1);
  EXPECT_EQ(r.tinfo, (std::array<uint16_t, 4>{80, 25, 3, 4}));
  EXPECT_EQ(r.comment_lines, 2);
  EXPECT_EQ(r.flags, 2);
  EXPECT_EQ(r.tinfo_s, "IBM VGA");
  EXPECT_EQ(r.comments, (std::vector<std::string>{"first line", ""}));
  // Only the x is left: the 0x1A, the comment block and the record are all taken off.
  EXPECT_EQ(found->content_size, 1u);

  // Inner spaces stay; an all-blank title is empty.
  EXPECT_EQ(sauce::ReadSauce(Bytes(Record("  Two  words ", 0)))->record.title, "  Two  words");
  EXPECT_EQ(sauce::ReadSauce(Bytes(Record("", 0)))->record.title, "");
}

TEST(SauceTest, EveryCutOfAFileStaysInsideIt) {
  // Each prefix and suffix of a file with comments: the reader must stay in bounds (the
  // sanitizers watch) and never report content beyond the data.
  const std::string full = "pic\x1a" + CommentBlock({"a", "b", "c"}) + Record("T", 3);
  // The end is included, so the empty input and the whole file both get their turn, as prefix and
  // as suffix.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    for (const std::string& data : {full.substr(0, cut), full.substr(cut)}) {
      const std::optional<sauce::Found> found = sauce::ReadSauce(Bytes(data));
      if (found) {
        // A record takes kRecordSize bytes at the end, so the content is at most what lies before
        // them. The sizes are unsigned: a record reported in fewer bytes than that would make the
        // difference wrap.
        EXPECT_LE(found->content_size, data.size() - sauce::kRecordSize);
      }
    }
  }
}

}  // namespace
