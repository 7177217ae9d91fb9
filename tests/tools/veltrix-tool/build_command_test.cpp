// veltrix-tool build: menus from a folder tree, captions, entry names, SAUCE.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/ansi_convert/ansi_convert.h"
#include "music/module_format.h"
#include "test_pack.h"
#include "tool_fixture.h"
#include "tools/release_writer.h"

namespace {

using tool_test::Result;
namespace fs = std::filesystem;
using EntryList = std::vector<std::pair<std::string, std::string>>;

class BuildCommandTest : public tool_test::ToolTest {
 protected:
  const std::string module_ = testing_support::OneNoteSong();
  const std::string title_ = "\x1b[1;37mVeltrix\r\n";
  const std::string title_sauce_ = tool_test::SauceWithTitle("Title screen");
  const std::string sunset_ = "\x1b[33mSun\r\n";
  const std::string sunset_sauce_ = tool_test::SauceWithTitle("Sunset \"Gold\"");

  // The release's files, by their names under its top folder.
  std::vector<release_test::Item> Tree() const {
    return {
        {"VELTRIX.ANS", title_ + title_sauce_},
        {"kvo!panel.ans", "\x1b[44m\x1b[2J"},
        {"ZOVUZO.AMD", module_},
        {"sunset.ans", sunset_ + sunset_sauce_},
        {"read me.txt", "Read me\r\n"},
        {"song.amd", module_},
        {"notes.png", "not a picture"},
        {".hidden.ans", "hidden"},
        {"Gallery/Sunset.ANS", "another sunset"},
        {"Gallery/A very long file name for a picture.nfo", "long"},
        {"Gallery/deeper/x.diz", "deep"},
        {"main/caf\xC3\xA9.asc", "coffee"},
    };
  }

  void WriteTree() {
    for (const release_test::Item& item : Tree()) Write("pack/" + item.name, item.data);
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

// A link that leads out of the tree would pack a file the user never put there (a link to
// /etc/hostname): such links are left out unless --follow-links asks for them.
TEST_F(BuildCommandTest, LinksToFilesOutsideTheTreeAreLeftOutUnlessAskedFor) {
  Write("pack/here.ans", std::string("here"));
  Write("outside.ans", std::string("outside"));
  fs::create_symlink("here.ans", dir_ / "pack" / "near.ans");
  fs::create_symlink("../outside.ans", dir_ / "pack" / "out.ans");
  fs::create_symlink("/etc/hostname", dir_ / "pack" / "host.ans");
  const std::string warning = "a link to a file outside the folder; left out\n";
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> left_out;
    std::vector<std::string> names;
  } cases[] = {
      {{"build", "pack", "-o", "a.dat"},
       {"host.ans", "out.ans"},
       {"MAIN.AL", "HERE.ANS", "NEAR.ANS"}},
      {{"build", "pack", "-o", "b.dat", "--follow-links"},
       {},
       {"MAIN.AL", "HERE.ANS", "HOST.ANS", "NEAR.ANS", "OUT.ANS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const Result r = Run(c.words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& name : c.left_out) {
      EXPECT_NE(r.err.find("warning: pack/" + name + ": " + warning), std::string::npos) << r.err;
    }
    if (c.left_out.empty()) {
      EXPECT_EQ(r.err.find(warning), std::string::npos) << r.err;
    }
    std::vector<std::string> names;
    std::string near;
    for (const auto& [name, data] : Entries(c.words[3])) {
      names.push_back(name);
      if (name == "NEAR.ANS") near = data;
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(near, "here") << "a link inside the tree gives the file's bytes";
  }
}

// An archive of the tree makes the same pack, whatever its format; one folder alone at its
// top is the top folder, and folder records may be there or not.
// Names of files in a folder reach the terminal escaped, as names inside archives do: no
// control byte of a hostile name is printed (here a FIFO whose name sets a colour and a
// window title, and a file that is no picture).
TEST_F(BuildCommandTest, NamesInWarningsAreEscaped) {
  Write("pack/A.ANS", std::string("A"));
  const std::string fifo = "\x1b[31mRED \x1b]0;pwned\x07 F.ANS";
  ASSERT_EQ(::mkfifo((dir_ / "pack" / fifo).c_str(), 0600), 0);
  Write("pack/N\x1bO\\.png", std::string("N"));
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"build", "pack", "-o", "a.dat"},
        std::vector<std::string>{"pack", "b.dat", "pack"}}) {
    SCOPED_TRACE(words[0]);
    const Result r = Run(words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("pack/\\x1B[31mRED \\x1B]0;pwned\\x07 F.ANS: not a file or folder; "
                         "left out\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
    if (words[0] == std::string("build")) {
      EXPECT_NE(r.err.find("pack/N\\x1BO\\\\.png: not a picture, text or module; left out\n"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST_F(BuildCommandTest, AnArchiveOfTheTreeMakesTheSamePack) {
  struct Case {
    const char* file;
    release_test::Format format;
    std::string prefix;  // of every name in the archive
    bool folder_records;
  };
  const Case cases[] = {
      {"release.zip", release_test::Format::kZip, "release/", true},
      {"flat.zip", release_test::Format::kZip, "", false},
      {"release.7z", release_test::Format::kSevenZip, "./release/", false},
      {"release.tar.gz", release_test::Format::kTarGz, "release/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<release_test::Item> items;
    if (c.folder_records) {
      items.push_back({c.prefix, ""});
      items.push_back({c.prefix + "Gallery/", ""});
    }
    for (const release_test::Item& item : Tree())
      items.push_back({c.prefix + item.name, item.data});
    ASSERT_TRUE(release_test::WriteRelease((dir_ / c.file).string(), c.format, items));
    const Result r = Run({"build", c.file, "-o", "out.dat"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string top = c.prefix.empty() ? "" : "release/";
    EXPECT_EQ(r.err, std::string("veltrix-tool build: warning: ") + c.file + ":" + top +
                         "notes.png: not a picture, text or module; left out\n");
    EXPECT_EQ(Entries("out.dat"), Expected(title_ + title_sauce_, sunset_ + sunset_sauce_));
  }
}

// A zip name without the UTF-8 flag is in the PC character set, as DOS zips wrote it: its
// caption keeps the letter.
TEST_F(BuildCommandTest, ZipNamesWithoutTheUtf8FlagAreInThePcCharacterSet) {
  ASSERT_TRUE(release_test::WriteRelease((dir_ / "dos.zip").string(), release_test::Format::kZip,
                                         {{"caf#.asc", "coffee"}}));
  std::string zip = tool_test::ReadFile(dir_ / "dos.zip");
  for (size_t at = zip.find("caf#"); at != std::string::npos; at = zip.find("caf#", at)) {
    zip[at + 3] = '\x82';  // e acute in the PC character set, in both headers
  }
  Write("dos.zip", zip);
  const Result r = Run({"build", "dos.zip", "-o", "out.dat"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Entries("out.dat")[0],
            (std::pair<std::string, std::string>{"MAIN.AL", "caf\x82\"CAF__.ASC"}));
}

// An archive whose top holds one folder and a file beside it (a FILE_ID.DIZ next to art/)
// has its own top as the pack's: the file is kept. One folder alone is the top itself.
TEST_F(BuildCommandTest, AFolderIsTheTopOnlyWhenItIsAloneThere) {
  ASSERT_TRUE(
      release_test::WriteRelease((dir_ / "beside.zip").string(), release_test::Format::kZip,
                                 {{"art/", ""}, {"art/a.ans", "A"}, {"FILE_ID.DIZ", "hi"}}));
  ASSERT_TRUE(release_test::WriteRelease((dir_ / "alone.zip").string(), release_test::Format::kZip,
                                         {{"art/", ""}, {"art/a.ans", "A"}}));
  ASSERT_EQ(Run({"build", "beside.zip", "-o", "beside.dat"}).exit_code, 0);
  ASSERT_EQ(Run({"build", "alone.zip", "-o", "alone.dat"}).exit_code, 0);
  EXPECT_EQ(Entries("beside.dat"), (std::vector<std::pair<std::string, std::string>>{
                                       {"MAIN.AL", "art/\"ART.AL\r\nFILE_ID\"FILE_ID.ASC"},
                                       {"ART.AL", "..\"MAIN.AL\r\na\"A.ANS"},
                                       {"A.ANS", "A"},
                                       {"FILE_ID.ASC", "hi"}}));
  EXPECT_EQ(Entries("alone.dat"), (std::vector<std::pair<std::string, std::string>>{
                                      {"MAIN.AL", "a\"A.ANS"}, {"A.ANS", "A"}}));
}

// A zip name flagged as UTF-8 that is not: left out with a warning that says so and names
// the entry by its place, never as one that leads outside.
TEST_F(BuildCommandTest, AZipNameThatIsNotUtf8IsLeftOutAsSuch) {
  ASSERT_TRUE(release_test::WriteRelease((dir_ / "bad.zip").string(), release_test::Format::kZip,
                                         {{"caf\xc3\xa9.asc", "coffee"}, {"ok.asc", "fine"}}));
  std::string zip = tool_test::ReadFile(dir_ / "bad.zip");
  for (size_t at = zip.find("caf\xc3\xa9"); at != std::string::npos;
       at = zip.find("caf\xc3\xa9", at)) {
    zip[at + 4] = '(';  // a lead byte without its continuation, in both headers
  }
  Write("bad.zip", zip);
  const Result r = Run({"build", "bad.zip", "-o", "out.dat"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "veltrix-tool build: warning: bad.zip: entry 1: a name that is not valid UTF-8; left "
            "out\n");
  EXPECT_EQ(Entries("out.dat")[0], (std::pair<std::string, std::string>{"MAIN.AL", "ok\"OK.ASC"}));
}

// Nothing of an archive is written to disk, and a name that would lead outside it does not
// reach the pack either.
TEST_F(BuildCommandTest, ArchiveNamesLeadingOutsideAreLeftOut) {
  ASSERT_TRUE(release_test::WriteRelease((dir_ / "evil.zip").string(), release_test::Format::kZip,
                                         {{"art/good.asc", "good"},
                                          {"../up.asc", "up"},
                                          {"art/../../up2.asc", "up"},
                                          {"/etc/abs.asc", "abs"},
                                          {"C:drive.asc", "drive"}}));
  fs::create_directories(dir_ / "in");
  const fs::path before = dir_ / "in";
  Result r;
  {
    // Run from a folder below the test's, so that ../up.asc would land in the test's folder.
    const fs::path outer = dir_;
    dir_ = before;
    r = Run({"build", "../evil.zip", "-o", "out.dat"});
    dir_ = outer;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find("veltrix-tool build: warning: no VELTRIX")),
            "veltrix-tool build: warning: ../evil.zip:../up.asc: a name that leads outside "
            "the archive; left out\n"
            "veltrix-tool build: warning: ../evil.zip:art/../../up2.asc: a name that leads "
            "outside the archive; left out\n"
            "veltrix-tool build: warning: ../evil.zip:/etc/abs.asc: a name that leads outside "
            "the archive; left out\n"
            "veltrix-tool build: warning: ../evil.zip:C:drive.asc: a name that leads outside "
            "the archive; left out\n");
  // art/ is all that is left, so it is the top folder.
  EXPECT_EQ(Entries("in/out.dat"),
            (EntryList{{"MAIN.AL", "good\"GOOD.ASC"}, {"GOOD.ASC", "good"}}));
  EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"evil.zip", "in"}));
  EXPECT_EQ(FilesIn("in"), (std::vector<std::string>{"out.dat"}));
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

// Names cut to the same 32 characters are numbered in order, the stem giving way to the
// number as it grows; a numbered name some file already took is passed over, and a name
// that arrives after its number was handed out is numbered in turn.
TEST_F(BuildCommandTest, NamesThatShareTheirStartAreNumberedInOrder) {
  const std::string start = "THE_SAME_FIRST_THIRTY_TWO_CHARACTERS";  // 36
  const std::string cut = start.substr(0, 26);
  Write("pack/a/" + cut + "~3.ans", "taken first");  // folders come first
  for (int i = 0; i < 101; ++i)
    Write("pack/" + start + "-" + std::to_string(1000 + i) + ".ans", "x");
  Write("pack/" + cut + "~5.ans", "comes last");  // '~' sorts after the letters
  const Result r = Run({"build", "pack", "-o", "out.dat"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& [name, data] : Entries("out.dat")) {
    if (name.find(".ANS") != std::string::npos) names.push_back(name);
  }
  ASSERT_EQ(names.size(), 103u);
  const std::vector<std::pair<size_t, std::string>> expected = {
      {0, start.substr(0, 26) + "~3.ANS"},  // cut~3 itself: fits as it is
      {1, start.substr(0, 28) + ".ANS"},    // the first of the many
      {2, start.substr(0, 26) + "~2.ANS"},
      {3, start.substr(0, 26) + "~4.ANS"},  // ~3 was taken
      {8, start.substr(0, 26) + "~9.ANS"},
      {9, start.substr(0, 25) + "~10.ANS"},
      {99, start.substr(0, 24) + "~100.ANS"},
      {101, start.substr(0, 24) + "~102.ANS"},  // the last of the many
      {102, start.substr(0, 24) + "~103.ANS"},  // cut~5: taken, numbered after all the rest
  };
  for (const auto& [index, name] : expected) EXPECT_EQ(names[index], name) << "entry " << index;
}

TEST_F(BuildCommandTest, FailuresWriteNothing) {
  const std::string bad_module = module_.substr(0, 0x300);
  std::string module_message;
  ASSERT_FALSE(music::CheckModule(reinterpret_cast<const uint8_t*>(bad_module.data()),
                                  bad_module.size(), &module_message));
  Write("bad/sub/BROKEN.AMD", bad_module);
  Write("file.txt", "not a folder");
  // Zeros read as a tar of no entries: a text of them, or of a tar's two end blocks, is a
  // single file all the same.
  Write("zeros.asc", std::string(3000, '\0'));
  Write("ends.tar", std::string(1024, '\0'));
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
      {{"build", "none", "-o", "out.dat"}, "veltrix-tool build: none: no such file or folder\n"},
      {{"build", "file.txt", "-o", "out.dat"},
       "veltrix-tool build: file.txt: neither a folder nor an archive (zip, 7z, rar, lha, tar, "
       "...)\n"},
      {{"build", "zeros.asc", "-o", "out.dat"},
       "veltrix-tool build: zeros.asc: neither a folder nor an archive (zip, 7z, rar, lha, tar, "
       "...)\n"},
      {{"build", "ends.tar", "-o", "out.dat"},
       "veltrix-tool build: ends.tar: neither a folder nor an archive (zip, 7z, rar, lha, tar, "
       "...)\n"},
      {{"build", "ok", "-o", "nowhere/out.dat"},
       "veltrix-tool build: nowhere/out.dat: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(tool_test::ReadFile(dir_ / "out.dat"), "old archive");
  }
  EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"bad", "ends.tar", "file.txt", "ok", "out.dat",
                                                   "zeros.asc"}));
}

// A damaged or encrypted archive: the reason, and nothing written. Damage is told in
// libarchive's words after "damaged: ".
TEST_F(BuildCommandTest, DamagedAndEncryptedArchivesWriteNothing) {
  std::string noise;  // what does not shrink when compressed
  for (uint32_t x = 1; noise.size() < 3000;) {
    x = x * 1103515245 + 12345;
    noise += static_cast<char>(x >> 24);
  }
  const std::vector<release_test::Item> items = {{"art/a.ans", noise}, {"art/b.ans", noise}};
  ASSERT_TRUE(
      release_test::WriteRelease((dir_ / "good.zip").string(), release_test::Format::kZip, items));
  const std::string good = tool_test::ReadFile(dir_ / "good.zip");
  Write("cut.zip", good.substr(0, good.size() / 3));
  ASSERT_TRUE(release_test::WriteRelease((dir_ / "good.7z").string(),
                                         release_test::Format::kSevenZip, items));
  const std::string good_7z = tool_test::ReadFile(dir_ / "good.7z");
  Write("cut.7z", good_7z.substr(0, good_7z.size() / 2));
  std::string flipped = good;
  flipped[good.find("art/a.ans") + 1500] ^= 0x55;  // a byte of the first file's data
  Write("flipped.zip", flipped);
  Write("out.dat", "old archive");
  struct Case {
    std::string file, err_start;
  };
  std::vector<Case> cases = {
      {"cut.zip", "veltrix-tool build: cut.zip:art/a.ans: damaged: "},
      {"flipped.zip", "veltrix-tool build: flipped.zip:art/a.ans: damaged: "},
      {"cut.7z", "veltrix-tool build: cut.7z: damaged: "},
  };
  if (release_test::WriteRelease((dir_ / "locked.zip").string(), release_test::Format::kZip, items,
                                 "secret")) {
    cases.push_back({"locked.zip",
                     "veltrix-tool build: locked.zip: a.ans is encrypted; open a release without "
                     "a password\n"});
  } else {
    ADD_FAILURE() << "this libarchive writes no encrypted zip";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = Run({"build", c.file, "-o", "out.dat"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
    EXPECT_GT(r.err.size(), c.err_start.size() - 1);
    EXPECT_EQ(r.err.find("unknown error"), std::string::npos) << r.err;
    EXPECT_TRUE(tool_test::ReadFile(dir_ / "out.dat") == "old archive");
  }
}

// A pack whose directory the viewer's memory cannot hold beside its menu is refused before
// anything is written, with the run-time error the viewer would stop with; one a little
// smaller is built, and check finds the viewer can show it.
TEST_F(BuildCommandTest, APackTheViewerCannotHoldIsRefusedBeforeItIsWritten) {
  for (const char* folder : {"fits", "too-many"}) {
    Write(std::string(folder) + "/VELTRIX.ANS", title_);
    Write(std::string(folder) + "/KVO!PANEL.ANS", "panel");
    Write(std::string(folder) + "/ZOVUZO.AMD", module_);
  }
  // 56 bytes of the viewer's memory an entry (its record and a name of 32 characters); 12,000
  // pictures make 12,053 entries with the intro's, the lists and 48 pages.
  for (int i = 0; i < 12000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "a-picture-with-a-long-name-%05d.asc", i);
    if (i < 4000) Write(std::string("fits/part/") + name, "x");
    Write(std::string("too-many/part/") + name, "x");
  }
  Write("out.dat", "old archive");
  const Result refused = Run({"build", "too-many", "-o", "out.dat"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(
      refused.err.rfind("veltrix-tool build: out.dat: the viewer cannot hold the directory of "
                        "12053 entries beside its menu (Runtime error 203: heap overflow: ",
                        0),
      0u)
      << refused.err;
  EXPECT_NE(refused.err.find("it shows the folder itself, whatever its size: veltrix too-many\n"),
            std::string::npos);
  EXPECT_EQ(tool_test::ReadFile(dir_ / "out.dat"), "old archive");

  const Result built = Run({"build", "fits", "-o", "out.dat"});
  EXPECT_EQ(built.exit_code, 0) << built.err;
  const Result checked = Run({"check", "out.dat"});
  EXPECT_EQ(checked.err.find("memory"), std::string::npos) << checked.out << checked.err;
  EXPECT_EQ(checked.out.find("memory"), std::string::npos) << checked.out;
}

}  // namespace
