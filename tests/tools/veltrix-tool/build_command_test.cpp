// veltrix-tool build: menus from a folder tree, captions, entry names, SAUCE.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ansi_convert/ansi_convert.h"
#include "music/module_format.h"
#include "test_pack.h"
#include "tool_fixture.h"

namespace {

using tool_test::Result;
namespace fs = std::filesystem;
using EntryList = std::vector<std::pair<std::string, std::string>>;

class BuildCommandTest : public tool_test::ToolTest {
 protected:
  const std::string module_ = tool_test::GoodModule();
  const std::string title_ = "\x1b[1;37mVeltrix\r\n";
  const std::string title_sauce_ = tool_test::SauceWithTitle("Title screen");
  const std::string sunset_ = "\x1b[33mSun\r\n";
  const std::string sunset_sauce_ = tool_test::SauceWithTitle("Sunset \"Gold\"");

  void WriteTree() {
    Write("pack/VELTRIX.ANS", title_ + title_sauce_);
    Write("pack/kvo!panel.ans", "\x1b[44m\x1b[2J");
    Write("pack/ZOVUZO.AMD", module_);
    Write("pack/sunset.ans", sunset_ + sunset_sauce_);
    Write("pack/read me.txt", "Read me\r\n");
    Write("pack/song.amd", module_);
    Write("pack/notes.png", "not a picture");
    Write("pack/.hidden.ans", "hidden");
    Write("pack/Gallery/Sunset.ANS", "another sunset");
    Write("pack/Gallery/A very long file name for a picture.nfo", "long");
    Write("pack/Gallery/deeper/x.diz", "deep");
    Write("pack/main/caf\xC3\xA9.asc", "coffee");
  }

  // What the tree becomes; the two SAUCE pictures' bytes as given.
  EntryList Expected(const std::string& title, const std::string& sunset) const {
    return {
        {"MAIN.AL",
         "Gallery/\"GALLERY.AL\r\n"
         "main/\"MAIN~2.AL\r\n"
         "read me\"READ_ME.ASC\r\n"
         "song\"SONG.AMD\r\n"
         "Sunset 'Gold'\"SUNSET~2.ANS"},
        {"GALLERY.AL",
         "..\"MAIN.AL\r\n"
         "deeper/\"DEEPER.AL\r\n"
         "A very long file name for a pict\"A_VERY_LONG_FILE_NAME_FOR_A_.ASC\r\n"
         "Sunset\"SUNSET.ANS"},
        {"DEEPER.AL", "..\"GALLERY.AL\r\nx\"X.ASC"},
        {"X.ASC", "deep"},
        {"A_VERY_LONG_FILE_NAME_FOR_A_.ASC", "long"},
        {"SUNSET.ANS", "another sunset"},
        {"MAIN~2.AL", "..\"MAIN.AL\r\ncaf\x82\"CAF__.ASC"},
        {"CAF__.ASC", "coffee"},
        {"KVO!PANEL.ANS", "\x1b[44m\x1b[2J"},
        {"READ_ME.ASC", "Read me\r\n"},
        {"SONG.AMD", module_},
        {"SUNSET~2.ANS", sunset},
        {"VELTRIX.ANS", title},
        {"ZOVUZO.AMD", module_},
    };
  }
};

TEST_F(BuildCommandTest, MakesAListPerFolderWithCaptionsAndUniqueNames) {
  WriteTree();
  Result r = Run({"build", "pack", "-o", "out.dat"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "veltrix-tool build: warning: pack/notes.png: not a picture, text or module; "
            "left out\n");
  EXPECT_EQ(r.out.substr(0, r.out.find(',', r.out.find(')'))),
            "out.dat: 14 entries (4 lists, 4 pictures, 4 texts, 2 modules)");
  EXPECT_EQ(Entries("out.dat"), Expected(title_ + title_sauce_, sunset_ + sunset_sauce_));

  // The viewer can use all of it; only the SAUCE records are worth a word.
  r = Run({"check", "out.dat"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "warning: SUNSET~2.ANS: ends with a SAUCE record, which the viewer shows as text "
            "(build --strip-sauce leaves it out)\n"
            "warning: VELTRIX.ANS: ends with a SAUCE record, which the viewer shows as text "
            "(build --strip-sauce leaves it out)\n"
            "out.dat: 0 errors, 2 warnings\n");
}

TEST_F(BuildCommandTest, StripSauceLeavesTheRecordsOutAndKeepsTheirTitles) {
  WriteTree();
  Result r = Run({"build", "--strip-sauce", "pack", "--output=out.dat"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Entries("out.dat"), Expected(title_, sunset_));
  r = Run({"check", "out.dat"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "out.dat: no problems found\n");
}

TEST_F(BuildCommandTest, ConvertRewritesAnsiPicturesAfterTakingTheirTitles) {
  const std::string picture = "\x1b[3;5HStar" + tool_test::SauceWithTitle("Star");
  Write("pack/star.ans", picture);
  Write("pack/star.txt", "\x1b[3;5HText");
  const Result r = Run({"build", "pack", "-o", "out.dat", "--convert"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const EntryList entries = Entries("out.dat");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0],
            (std::pair<std::string, std::string>{"MAIN.AL", "Star\"STAR.ANS\r\nstar\"STAR.ASC"}));
  EXPECT_EQ(entries[1].second, ansi_convert::ConvertAnsi(picture).output);
  EXPECT_EQ(entries[2].second, "\x1b[3;5HText");  // text pictures are left alone
}

TEST_F(BuildCommandTest, FailuresWriteNothing) {
  const std::string bad_module = module_.substr(0, 0x300);
  std::string module_message;
  ASSERT_FALSE(music::CheckModule(reinterpret_cast<const uint8_t*>(bad_module.data()),
                                  bad_module.size(), &module_message));
  Write("bad/sub/BROKEN.AMD", bad_module);
  for (int i = 0; i < 256; ++i) Write("many/sub/" + std::to_string(i) + ".asc", "x");
  Write("file.txt", "not a folder");
  Write("ok/VELTRIX.ANS", "title");
  Write("ok/KVO!PANEL.ANS", "panel");
  Write("ok/ZOVUZO.AMD", module_);
  Write("ok/a.asc", "a picture");
  Write("out.dat", "old archive");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"build", "bad", "-o", "out.dat"},
       "veltrix-tool build: bad/sub/BROKEN.AMD: the player refuses the module: " + module_message +
           "\n"},
      {{"build", "many", "-o", "out.dat"},
       "veltrix-tool build: many/sub: 257 entries, but a list holds at most 256\n"},
      {{"build", "none", "-o", "out.dat"}, "veltrix-tool build: none: no such folder\n"},
      {{"build", "file.txt", "-o", "out.dat"}, "veltrix-tool build: file.txt: not a folder\n"},
      {{"build", "ok", "-o", "nowhere/out.dat"},
       "veltrix-tool build: nowhere/out.dat: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(tool_test::ReadText(dir_ / "out.dat"), "old archive");
  }
  EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"bad", "file.txt", "many", "ok", "out.dat"}));
}

}  // namespace
