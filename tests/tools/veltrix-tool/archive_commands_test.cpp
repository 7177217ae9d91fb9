// veltrix-tool pack, list and extract: round trips, names that must not become paths,
// existing files and links, and bad usage.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "formats/ansi_convert/ansi_convert.h"
#include "formats/archive_writer/archive_writer.h"
#include "support/byte_pattern.h"
#include "tool_fixture.h"
#include "tools/release_writer.h"

namespace {

using tool_test::Bytes;
using tool_test::ReadFile;
using tool_test::Result;
namespace fs = std::filesystem;

using testing_support::BytePattern;

// Drives the command-line tool end to end: a test puts input files into its folder, runs a command
// there and compares exit code, output text and the files left behind. Packs come from the pack
// command itself or, where a test needs entry names or damage that pack would not produce,
// straight from archive_writer. Exit codes follow one scheme throughout: 0 for success, 1 when the
// work is refused or fails, 2 for bad usage. Messages are compared in full or by their first line,
// so a change of wording in the tool has to be made here too. Paths given to the tool are relative
// to the test's folder.
class ArchiveCommandsTest : public tool_test::ToolTest {};

TEST_F(ArchiveCommandsTest, PackListExtractGiveBackTheSameBytes) {
  // The order matters: it is the expected directory order, it fixes the offsets in the listing
  // below, and files[1] is used later as Pic.Ans. The empty file checks that an entry of size 0
  // survives the round trip.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"MAIN.AL", "Pictures\"Pic.Ans\r\nSong\"SONG.AMD"},
      {"Pic.Ans", "\x1b[1;31mRed\r\n"},
      {"EMPTY.ASC", ""},
      {"BIG.AMD", BytePattern(70000, 1)},  // more than 64 KB: read whole
      {"data.bin", BytePattern(300, 2)},
  };
  std::vector<std::string> args = {"pack", "out.dat"};
  for (const auto& [name, bytes] : files) {
    Write("in/" + name, bytes);
    args.push_back("in/" + name);
  }
  Result r = Run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Entries("out.dat"), files);  // names kept as written, in the order given

  r = Run({"list", "out.dat"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The directory takes 10 fixed bytes, 12 for each of the 5 entries, and the bytes of the names:
  // 10 + 60 + 38 = 108. Renaming or adding a file above changes this sum.
  const size_t directory_end = 10 + 5 * 12 + 7 + 7 + 9 + 7 + 8;
  // Offsets count from the start of the data area, not of the file, and each is the sum of the
  // sizes before it: 31, then 31 + 12 = 43. EMPTY.ASC adds nothing, so BIG.AMD starts at 43 as
  // well, and data.bin at 43 + 70000 = 70043.
  EXPECT_EQ(r.out,
            "NAME                                   SIZE     OFFSET  KIND\n"
            "MAIN.AL                                  31          0  list\n"
            "Pic.Ans                                  12         31  ansi\n"
            "EMPTY.ASC                                 0         43  text\n"
            "BIG.AMD                               70000         43  module\n"
            "data.bin                                300      70043  cells\n"
            "5 entries, data area at byte " +
                std::to_string(directory_end) + "\n");

  r = Run({"extract", "out.dat", "-C", "all"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The expected names are in byte order, where capitals sort before small letters, so data.bin
  // comes last.
  EXPECT_EQ(FilesIn("all"),
            (std::vector<std::string>{"BIG.AMD", "EMPTY.ASC", "MAIN.AL", "Pic.Ans", "data.bin"}));
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(dir_ / "all" / name), bytes);
  }

  // Names are looked up as the viewer does: any letter case.
  r = Run({"extract", "out.dat", "pic.ans", "main.al", "-C", "some"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The files get the spelling stored in the pack, not the one typed on the command line: asking
  // for pic.ans writes Pic.Ans.
  EXPECT_EQ(FilesIn("some"), (std::vector<std::string>{"MAIN.AL", "Pic.Ans"}));
  EXPECT_EQ(ReadFile(dir_ / "some" / "Pic.Ans"), files[1].second);

  // A name that is not there stops everything before a file is written.
  r = Run({"extract", "out.dat", "MAIN.AL", "NOPE.ANS", "-C", "none"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "veltrix-tool extract: out.dat: no entry \"NOPE.ANS\"\n");
  // Even the target folder is missing, so the names are looked up before the folder is made.
  // MAIN.AL, which does exist, is not written either.
  EXPECT_FALSE(fs::exists(dir_ / "none"));
}

TEST_F(ArchiveCommandsTest, PackRefusesWhatTheArchiveCannotHold) {
  Write("a/PIC.ANS", "one");
  Write("b/pic.ans", "two");
  // 33 letters and the 4 of the extension make 37 characters, over the limit of 32 that the
  // warning at the end of this test names.
  Write("c/" + std::string(33, 'N') + ".ANS", "long");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // Only the last part of a path becomes the entry name, so files from different folders can
  // clash. The third case has the clash between a file found in a folder and one found inside a
  // zip; the message gives the latter as archive:name.
  const Case cases[] = {
      {{"pack", "x.dat", "a/PIC.ANS", "b/pic.ans"},
       1,
       "veltrix-tool pack: b/pic.ans: the name \"pic.ans\" is taken by a/PIC.ANS (letter case "
       "does not count)\n"},
      {{"pack", "x.dat", "a/PIC.ANS", "missing.ans"},
       1,
       "veltrix-tool pack: missing.ans: No such file or directory\n"},
      {{"pack", "x.dat", "a", "clash.zip"},
       1,
       "veltrix-tool pack: clash.zip:art/pic.ANS: the name \"pic.ANS\" is taken by a/PIC.ANS "
       "(letter case does not count)\n"},
  };
  // Has to exist before the loop runs the third case, and it also counts in the folder listing
  // after the loop.
  ASSERT_TRUE(release_test::WriteRelease((dir_ / "clash.zip").string(), release_test::Format::kZip,
                                         {{"art/pic.ANS", "three"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    // Holds for each case only because no earlier run made x.dat; the pack that succeeds must
    // therefore stay after this loop.
    EXPECT_FALSE(fs::exists(dir_ / "x.dat"));
  }
  // no temporary file left
  EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"a", "b", "c", "clash.zip"}));

  // A name longer than a list's target field is stored, with a warning.
  const std::string long_name = "c/" + std::string(33, 'N') + ".ANS";
  const Result r = Run({"pack", "x.dat", long_name});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "veltrix-tool pack: warning: " + long_name +
                       ": the name is longer than 32 characters; no list can open it\n");
}

// A folder or an archive among the files gives all of its files, depth first and by name
// in each folder, hidden ones left out.
TEST_F(ArchiveCommandsTest, PackTakesTheFilesOfFoldersAndArchives) {
  Write("art/PIC.ANS", "one");
  Write("art/sub/SONG.AMD", "song");
  Write("art/.hidden", "no");
  Write("NOTE.ASC", "note");
  // The zip stores zeta.asc ahead of deep/B.ANS, so the expected order below can only come from
  // sorting, not from the order of its records. The name starting with "._" is hidden by its
  // leading dot, like .hidden above.
  ASSERT_TRUE(release_test::WriteRelease(
      (dir_ / "more.zip").string(), release_test::Format::kZip,
      {{"x/zeta.asc", "zeta"}, {"x/deep/B.ANS", "b"}, {"x/._B.ANS", "fork"}}));
  const Result r = Run({"pack", "x.dat", "art", "NOTE.ASC", "more.zip"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The arguments keep their order and sorting happens within each one. Folders do not go first as
  // a group: PIC.ANS comes before sub, and deep before zeta.asc, by name alone.
  EXPECT_EQ(Entries("x.dat"),
            (std::vector<std::pair<std::string, std::string>>{{"PIC.ANS", "one"},
                                                              {"SONG.AMD", "song"},
                                                              {"NOTE.ASC", "note"},
                                                              {"B.ANS", "b"},
                                                              {"zeta.asc", "zeta"}}));
}

TEST_F(ArchiveCommandsTest, PackConvertsAnsiPicturesOnRequest) {
  // ESC[5;10H is row 5, column 10 counted from 1 for a standard viewer.
  const std::string picture = "\x1b[5;10HX";
  Write("PIC.ANS", picture);
  // The same bytes under a text extension: the name, not the content, decides what is converted.
  Write("NOTE.ASC", picture);
  const Result r = Run({"pack", "--convert", "x.dat", "PIC.ANS", "NOTE.ASC"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto entries = Entries("x.dat");
  ASSERT_EQ(entries.size(), 2u);
  // The expected bytes come from the converter itself, so this checks that pack uses it, not that
  // its result is right. The next check makes sure the conversion changes this picture at all;
  // without it, a pack that ignored --convert could pass.
  EXPECT_EQ(entries[0].second, ansi_convert::ConvertAnsi(picture).output);
  EXPECT_NE(entries[0].second, picture);
  EXPECT_EQ(entries[1].second, picture);  // text pictures are not ANSI
}

TEST_F(ArchiveCommandsTest, ExtractMakesEveryNameASafeFileName) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // the entries, in directory order
    std::vector<std::string> files;  // what extract writes, sorted
  };
  // Separators, control bytes, bytes above ASCII and a leading dot each turn into '_', so
  // "../../evil.ans" gives "_._.._evil.ans" and the empty name gives "_". A name already taken,
  // letter case aside, gets the first free number before its extension: pic.ans becomes pic~2.ans,
  // Pic.Ans finds 2 taken and becomes Pic~3.Ans, and the entry really called pic~2.ans becomes
  // pic~2~2.ans. Long names are cut to 200 characters before the number is added, so the second
  // one has 202.
  const Case cases[] = {
      {"separators",
       {"../../evil.ans", "/etc/passwd", "a\\b.asc"},
       {"_._.._evil.ans", "_etc_passwd", "a_b.asc"}},
      {"dot names and the empty name", {".", "..", "", ".hidden"}, {"_", "_.", "_hidden", "_~2"}},
      {"control and code-page bytes",
       {std::string("a\x01\x1b[2Jb\n.ANS"),
        "\x84"
        "BER.TXT",
        std::string("nul\0x", 5)},
       {"_BER.TXT", "a__[2Jb_.ANS", "nul_x"}},
      {"letter case collisions",
       {"PIC.ANS", "pic.ans", "Pic.Ans", "pic~2.ans"},
       {"PIC.ANS", "Pic~3.Ans", "pic~2.ans", "pic~2~2.ans"}},
      {"collisions made by the replacement", {"a/b", "a_b", "a\\b"}, {"a_b", "a_b~2", "a_b~3"}},
      {"a name without an extension", {"README", "readme"}, {"README", "readme~2"}},
      {"a long name is cut",
       {std::string(255, 'x'), std::string(255, 'X')},
       {std::string(200, 'X') + "~2", std::string(200, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<archive_writer::SourceEntry> entries;
    for (size_t k = 0; k < c.names.size(); ++k)
      entries.push_back({c.names[k], BytePattern(k + 3, 7)});
    // Each case starts from an empty box; files left by the case before would show up in the
    // listings or be kept as existing files.
    fs::remove_all(dir_ / "box");
    // Built directly, because pack takes its names from real files and refuses those that differ
    // only in letter case.
    Write("box/in.dat", archive_writer::BuildArchive(entries));

    const Result r = Run({"extract", "box/in.dat", "-C", "box/out"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Nothing outside the target folder, nothing but the files in it.
    EXPECT_EQ(FilesIn("box"), (std::vector<std::string>{"in.dat", "out"}));
    // The target is two levels down, so "../../evil.ans" taken as a path would land right here,
    // beside box.
    EXPECT_EQ(FilesIn(""), (std::vector<std::string>{"box"}));
    EXPECT_EQ(FilesIn("box/out"), c.files);
  }
}

TEST_F(ArchiveCommandsTest, ExtractKeepsExistingFilesAndNeverFollowsLinks) {
  Write("PIC.ANS", "new picture");
  Write("SONG.AMD", "new song");
  ASSERT_EQ(Run({"pack", "in.dat", "PIC.ANS", "SONG.AMD"}).exit_code, 0);
  Write("outside.txt", "precious");
  Write("out/SONG.AMD", "old song");
  fs::create_directories(dir_ / "out");
  // The link bears the name of an entry. Writing through it would overwrite outside.txt, which is
  // what the checks on that file detect.
  fs::create_symlink(dir_ / "outside.txt", dir_ / "out" / "PIC.ANS");

  Result r = Run({"extract", "in.dat", "-C", "out"});
  EXPECT_EQ(r.exit_code, 1);
  // Both files are reported: the first one kept does not stop the run, though the exit code is
  // still 1.
  EXPECT_EQ(r.err,
            "veltrix-tool extract: out/PIC.ANS exists; kept (--force replaces it)\n"
            "veltrix-tool extract: out/SONG.AMD exists; kept (--force replaces it)\n");
  // is_symlink looks at the link itself, where a plain existence check would follow it to
  // outside.txt.
  EXPECT_TRUE(fs::is_symlink(dir_ / "out" / "PIC.ANS"));
  EXPECT_EQ(ReadFile(dir_ / "outside.txt"), "precious");
  EXPECT_EQ(ReadFile(dir_ / "out" / "SONG.AMD"), "old song");
  EXPECT_EQ(FilesIn("out"), (std::vector<std::string>{"PIC.ANS", "SONG.AMD"}));  // no leftovers

  // Runs on the folder as the first extract left it, with the link and the old song still in
  // place.
  r = Run({"extract", "in.dat", "-C", "out", "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "PIC.ANS"));  // the link is replaced, not followed
  EXPECT_EQ(ReadFile(dir_ / "out" / "PIC.ANS"), "new picture");
  EXPECT_EQ(ReadFile(dir_ / "out" / "SONG.AMD"), "new song");
  EXPECT_EQ(ReadFile(dir_ / "outside.txt"), "precious");
}

TEST_F(ArchiveCommandsTest, ListAndExtractReportBrokenArchives) {
  std::vector<uint8_t> cut = archive_writer::BuildArchive({{"A.ANS", "abc"}});
  // With 10 fixed bytes and a record of 12, 14 bytes end 4 bytes into the first record.
  cut.resize(14);
  Write("cut.dat", cut);
  std::vector<uint8_t> past_end = archive_writer::BuildArchive({{"A.ANS", "abcdef"}});
  // Takes 2 of the 6 data bytes away and leaves the directory whole, so the pack still reads but
  // its entry claims more than the file has.
  past_end.resize(past_end.size() - 2);
  Write("short.dat", past_end);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"list", "none.dat"}, "veltrix-tool list: none.dat: No such file or directory\n"},
      {{"list", "cut.dat"},
       "veltrix-tool list: cut.dat: the directory claims 1 entries, but the file ends inside "
       "record 1\n"},
      {{"extract", "cut.dat"},
       "veltrix-tool extract: cut.dat: the directory claims 1 entries, but the file ends "
       "inside record 1\n"},
      {{"extract", "short.dat", "-C", "x"},
       "veltrix-tool extract: short.dat: entry \"A.ANS\" (offset 0, size 6) reaches past the "
       "end of the file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The entry's range is checked before the target folder is made.
  EXPECT_FALSE(fs::exists(dir_ / "x"));

  // An archive of art is no pack: said so, with what opens it.
  for (const auto& [file, format, kind] :
       {std::tuple{"art.zip", release_test::Format::kZip, "zip"},
        std::tuple{"art.7z", release_test::Format::kSevenZip, "7z"}}) {
    ASSERT_TRUE(release_test::WriteRelease((dir_ / file).string(), format, {{"A.ANS", "A"}}));
    // The three commands share this text: list and extract put their own name before it on the
    // error stream, while check reports it as an error on standard output and adds its count.
    const std::string what = std::string(file) + ": a " + kind +
                             " archive, not a pack (veltrix opens it directly; veltrix-tool build "
                             "makes a pack of it)\n";
    for (const char* command : {"list", "extract"}) {
      SCOPED_TRACE(std::string(command) + " " + file);
      // Only extract is given a target folder. Comparing with a std::string compares the letters;
      // two plain char pointers would compare addresses.
      const Result r =
          Run(command == std::string("list") ? std::vector<std::string>{command, file}
                                             : std::vector<std::string>{command, file, "-C", "x"});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "veltrix-tool " + std::string(command) + ": " + what);
    }
    const Result r = Run({"check", file});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "error: " + what + file + ": 1 error\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));

  // The same damage that stops extract is only a note in the listing, and the exit code stays 0.
  const Result r = Run({"list", "short.dat"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("A.ANS                                     6          0  ansi  (reaches "
                       "past the end of the file)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ArchiveCommandsTest, HelpAndBadUsage) {
  for (const char* command : {"pack", "list", "extract", "check", "build", "render"}) {
    SCOPED_TRACE(command);
    const Result r = Run({command, "--help"});
    EXPECT_EQ(r.exit_code, 0);
    // Searching backwards from position 0 can match only at the start, so the result is 0 exactly
    // when the output begins with this text.
    EXPECT_EQ(r.out.rfind(std::string("Usage: veltrix-tool ") + command + " ", 0), 0u) << r.out;
  }
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // None of the files named here exist. The arguments must be checked before anything is opened,
  // or a missing file would be reported instead; a.gif is refused by its extension alone.
  const Case cases[] = {
      {{"pack"}, "veltrix-tool pack: no archive given"},
      {{"pack", "x.dat"}, "veltrix-tool pack: no files given"},
      {{"pack", "--frob", "x.dat", "a"}, "veltrix-tool pack: unknown option '--frob'"},
      {{"list"}, "veltrix-tool list: no archive given"},
      {{"list", "a.dat", "b.dat"}, "veltrix-tool list: more than one archive given"},
      {{"extract"}, "veltrix-tool extract: no archive given"},
      {{"extract", "a.dat", "-C"}, "veltrix-tool extract: option '-C' needs a folder"},
      {{"check"}, "veltrix-tool check: no archive given"},
      {{"check", "-x", "a.dat"}, "veltrix-tool check: unknown option '-x'"},
      {{"build", "dir"}, "veltrix-tool build: no output file given (-o OUT.dat)"},
      {{"build", "-o", "x.dat"}, "veltrix-tool build: no folder given"},
      {{"build", "dir", "-o"}, "veltrix-tool build: option '-o' needs a file name"},
      {{"render", "a.ans"}, "veltrix-tool render: no output file given (-o OUT.png)"},
      {{"render", "-o", "a.png"}, "veltrix-tool render: no picture given"},
      {{"render", "a.ans", "-o", "a.png", "--cell-width=10"},
       "veltrix-tool render: --cell-width takes 8 or 9, not '10'"},
      {{"render", "a.ans", "-o", "a.png", "--font"},
       "veltrix-tool render: option '--font' needs a value"},
      {{"render", "a.gif", "-o", "a.png"},
       "veltrix-tool render: a.gif: not a picture by its extension (.ANS, .ASC, .TXT, .NFO, "
       ".DIZ, .XB, .BIN, .ADF, .IDF, .PCB, .TND, .AVT); --kind says what it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2);
    // Only the first line is compared, so text after it is free to change. Without a line break,
    // find gives npos and the whole output is compared.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
  }
}

}  // namespace
