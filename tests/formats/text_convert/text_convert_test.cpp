// ConvertText case by case: line ends, tabs, the character set, SAUCE.
#include "formats/text_convert/text_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sauce_bytes.h"

namespace {

using text_convert::ConvertText;

// The SAUCE row puts this after a 0x1A byte and expects both gone, while the line end before them
// stays.
std::string SauceRecord() { return testing_support::SauceRecordBytes({}); }

TEST(ConvertText, TableOfCases) {
  struct Case {
    const char* name;
    // A std::string keeps zero bytes in joined parts, but a row given as a plain literal ends at
    // its first zero byte.
    std::string input;
    std::string output;
    // Compared whole, so an empty list demands that the conversion gives no warnings.
    std::vector<std::string> warnings;
  };
  // Tabs: "ab" ends at column 2, so six spaces reach column 8. Warnings count occurrences but list
  // each code point once: U+20AC comes twice, giving 4 characters and three names. In the
  // not-UTF-8 rows even the valid C3 A9 stays two bytes instead of becoming 82.
  const Case cases[] = {
      {"Unix line ends", "one\ntwo\n", "one\r\ntwo\r\n", {}},
      {"DOS line ends stay", "one\r\ntwo\r\n", "one\r\ntwo\r\n", {}},
      {"mixed, and a lone CR stays", "a\r\nb\nc\rd", "a\r\nb\r\nc\rd", {}},
      {"a tab to the next multiple of 8", "ab\tc\n\td", "ab      c\r\n        d", {}},
      {"a tab right on a stop moves a whole stop", "12345678\tx", "12345678        x", {}},
      {"tabs count columns of the wrapped screen row",
       std::string(84, 'x') + "\ty",
       std::string(84, 'x') + "    y",
       {}},
      {"UTF-8 into the PC character set",
       "\xE2\x95\x94\xE2\x95\x90 caf\xC3\xA9 \xC2\xBD",
       "\xC9\xCD caf\x82 \xAB",
       {}},
      {"a byte order mark is dropped", "\xEF\xBB\xBFhi\n", "hi\r\n", {}},
      {"characters without a glyph",
       "\xE2\x80\x94 \xE2\x82\xAC\xE2\x82\xAC \xE2\x98\xBA",
       "? ?? ?",
       {"4 characters without a glyph in the PC character set shown as '?': U+2014, U+20AC, "
        "U+263A"}},
      {"PC character set bytes stay (not UTF-8)", "\xDB\xB1\xB0 \x82", "\xDB\xB1\xB0 \x82", {}},
      // Overlong forms and surrogates are no UTF-8: the text is taken as PC characters.
      {"an overlong form is not UTF-8", "caf\xC3\xA9 \xC1\x81", "caf\xC3\xA9 \xC1\x81", {}},
      {"a surrogate is not UTF-8", "caf\xC3\xA9 \xED\xA0\x80", "caf\xC3\xA9 \xED\xA0\x80", {}},
      {"plain ASCII is not touched", "ascii only", "ascii only", {}},
      {"SAUCE left out", "text\r\n\x1A" + SauceRecord(), "text\r\n", {}},
      {"empty", "", "", {}},
  };
  for (const Case& c : cases) {
    // The checks below are shared by all rows, so only this name tells which one failed.
    SCOPED_TRACE(c.name);
    const text_convert::TextResult result = ConvertText(c.input);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

}  // namespace
