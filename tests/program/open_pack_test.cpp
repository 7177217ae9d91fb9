// veltrix [PACK]: a pack file of any name, a folder or an archive of art, ./ansi.dat or the
// installed demo pack, run as installed (bin/veltrix beside share/veltrix/ansi.dat).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/data_archive.h"
#include "formats/ansi_convert/ansi_cells.h"
#include "formats/archive_writer/archive_writer.h"
#include "program/run_veltrix.h"
#include "program/test_pack.h"
#include "support/sanitizer.h"
#include "support/sauce_bytes.h"
#include "tools/release_writer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScratchDir;

// The menu once the intro is over, then its first entry opened, then the third entry of
// what that opened (in a release: the folder gallery/, then its picture).
const std::string kScript =
    "100 tap y\n4000 dump menu.txt\n4200 tap Enter\n5500 dump opened.txt\n"
    "5700 tap Down\n5900 tap Down\n6100 tap Enter\n7000 dump second.txt\n7200 tap Esc\n"
    "7700 tap Esc\n9700 tap Esc\n";

// A copy of the program as installed: ROOT/bin/veltrix and ROOT/share/veltrix/ansi.dat.
class OpenPackTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "bin");
    fs::create_directories(root_.path() / "share/veltrix");
    fs::copy_file(VELTRIX_BINARY_DIR "/veltrix", root_.path() / "bin/veltrix");
    fs::copy_file(VELTRIX_BINARY_DIR "/ansi.dat", demo_pack());
    fs::create_directories(work());
  }

  fs::path demo_pack() const { return root_.path() / "share/veltrix/ansi.dat"; }
  fs::path work() const { return root_.path() / "work"; }

  // Runs the installed veltrix headless in `dir` with `args` on kScript.
  // `env`: variables set for it ("NAME=value ...").
  RunResult Run(const fs::path& dir, const std::string& args, const std::string& env = "") const {
    std::ofstream(dir / "script.keys") << kScript;
    return testing_support::RunInFolder(
        dir, env + " '" + (root_.path() / "bin/veltrix").string() +
                 "' --display=headless --trace-opl=trace.log --keys=script.keys " + args);
  }

  // What a run showed and played: the three dumps and the chip's writes.
  static std::string Seen(const fs::path& dir) {
    return ReadFile(dir / "menu.txt") + ReadFile(dir / "opened.txt") +
           ReadFile(dir / "second.txt") + ReadFile(dir / "trace.log");
  }

  // A reference run in a fresh folder on `pack` as ./ansi.dat.
  std::string SeenWithPack(const std::vector<uint8_t>& pack) {
    const fs::path dir = root_.path() / ("reference" + std::to_string(++references_));
    fs::create_directories(dir);
    std::ofstream(dir / "ansi.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    const RunResult r = Run(dir, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Seen(dir);
  }

  static std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string text = ReadFile(path);
    return {text.begin(), text.end()};
  }

  void Write(const fs::path& path, const std::string& bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  ScratchDir root_;
  int references_ = 0;
};

// A SAUCE record (with the 0x1A in front of it) titled `title`.
std::string Sauce(const std::string& title) {
  return "\x1a" + testing_support::SauceRecordBytes({.title = title});
}

// Files of a release, by name under its top folder: nested folders, SAUCE titles, a
// picture drawn for standard ANSI viewers (cursor moves), a text and a module.
std::vector<release_test::Item> ReleaseFiles() {
  return {
      {"gallery/sunset.ans", "\x1b[2;10H\x1b[1;33mSun" + Sauce("Golden Sunset")},
      {"gallery/logos/logo.ans", "\x1b[35mLOGO\x1b[5CZ\r\n" + Sauce("The Logo")},
      {"gallery/logos/notes.png", "not art"},
      {"info.nfo", "Release notes\r\nline two"},
      {"tune.amd", testing_support::OneNoteSong()},
  };
}

// The release's pack as veltrix-tool build --convert makes it, with the demo pack's title,
// panel and intro music: what opening the release must show.
std::vector<uint8_t> ExpectedPack(const fs::path& tree, const fs::path& demo,
                                  const fs::path& scratch) {
  const fs::path built = scratch / "built.dat";
  const std::string command = "'" VELTRIX_TOOL_PATH "' build --convert '" + tree.string() +
                              "' -o '" + built.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<archive_writer::SourceEntry> entries;
  for (const fs::path& pack : {built, demo}) {
    const std::string file = ReadFile(pack);
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    archive_format::Directory directory;
    std::string message;
    EXPECT_TRUE(archive_format::ReadDirectory(bytes, &directory, &message)) << message;
    for (const archive_format::DirectoryEntry& entry : directory.entries) {
      const bool intro = entry.name == "VELTRIX.ANS" || entry.name == "KVO!PANEL.ANS" ||
                         entry.name == "ZOVUZO.AMD";
      if ((pack == demo) != intro) continue;
      entries.push_back({entry.name, file.substr(directory.data_start + entry.offset,
                                                 static_cast<size_t>(entry.size))});
    }
  }
  return archive_writer::BuildArchive(entries);
}

TEST_F(OpenPackTest, AReleaseOpensAsTheToolWouldBuildItWithTheDemoIntro) {
  const fs::path tree = work() / "release";
  for (const release_test::Item& item : ReleaseFiles()) Write(tree / item.name, item.data);
  const std::string expected = SeenWithPack(ExpectedPack(tree, demo_pack(), root_.path()));
  ASSERT_NE(expected.find("Golden Sunset"), std::string::npos) << "a SAUCE title as caption";

  std::vector<release_test::Item> zipped = {{"release/", ""}, {"release/gallery/", ""}};
  for (const release_test::Item& item : ReleaseFiles()) {
    zipped.push_back({"release/" + item.name, item.data});
  }
  ASSERT_TRUE(release_test::WriteRelease((work() / "release.zip").string(),
                                         release_test::Format::kZip, zipped));
  ASSERT_TRUE(release_test::WriteRelease((work() / "release.tar.gz").string(),
                                         release_test::Format::kTarGz, zipped));
  Write(work() / "ansi.dat", "not this one");  // PACK wins over ./ansi.dat
  for (const char* pack : {"release", "release.zip", "release.tar.gz"}) {
    SCOPED_TRACE(pack);
    const RunResult r = Run(work(), pack);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Seen(work()), expected);
    EXPECT_NE(r.err.find(std::string("veltrix: showing ") + pack +
                         " (2 pictures, 1 texts, 1 modules) with VELTRIX.ANS, KVO!PANEL.ANS, "
                         "ZOVUZO.AMD from the demo pack\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("notes.png: not a picture, text or module; left out"), std::string::npos);
  }
  // One picture alone is a release of one file.
  const RunResult one = Run(work(), "release/gallery/sunset.ans");
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_NE(one.err.find("veltrix: showing release/gallery/sunset.ans (1 pictures, 0 texts, 0 "
                         "modules)"),
            std::string::npos)
      << one.err;
  EXPECT_NE(ReadFile(work() / "menu.txt").find("Golden Sunset"), std::string::npos);

  // Nothing was written beside the release but what the runs themselves write.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"ansi.dat", "menu.txt", "opened.txt", "release",
                                      "release.tar.gz", "release.zip", "script.keys", "second.txt",
                                      "stderr.txt", "stdout.txt", "trace.log"}));
}

TEST_F(OpenPackTest, APackFileOfAnyNameAPackInsideAndTheDemoPack) {
  const std::vector<uint8_t> demo = ReadBytes(demo_pack());
  const std::string expected = SeenWithPack(demo);
  const std::string demo_bytes(demo.begin(), demo.end());
  Write(work() / "mine.pak", demo_bytes);
  Write(work() / "folder/Ansi.Dat", demo_bytes);
  Write(work() / "folder/other.ans", "not used: the folder has its pack");
  ASSERT_TRUE(release_test::WriteRelease((work() / "packed.7z").string(),
                                         release_test::Format::kSevenZip,
                                         {{"ANSI.DAT", demo_bytes}, {"x.ans", "not used"}}));
  struct Case {
    std::string args;
    std::string message;  // on standard error; empty: nothing
  };
  const Case cases[] = {
      {"", "veltrix: no ansi.dat here; showing the demo pack " + demo_pack().string() + "\n"},
      {"mine.pak", ""},
      {"folder", "veltrix: showing the pack folder/Ansi.Dat\n"},
      {"packed.7z", "veltrix: showing the pack packed.7z:ANSI.DAT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Run(work(), c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(Seen(work()), expected);
  }
  // A pack is known by its directory: the archive library is loaded for archives only.
  for (const char* args : {"", "mine.pak", "folder", "packed.7z"}) {
    SCOPED_TRACE(args);
    const RunResult r = Run(work(), args, "LD_DEBUG=libs");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.err.find("calling init:"), std::string::npos) << "libraries are shown";
    EXPECT_EQ(r.err.find("libarchive") != std::string::npos, std::string(args) == "packed.7z");
  }
}

TEST_F(OpenPackTest, InputThatCannotBeShownEndsWithAReasonAndExitCode2) {
  ASSERT_TRUE(release_test::WriteRelease((work() / "good.zip").string(), release_test::Format::kZip,
                                         {{"a.ans", std::string(5000, 'x')}}));
  const std::string good = ReadFile(work() / "good.zip");
  Write(work() / "cut.zip", good.substr(0, 60));
  ASSERT_TRUE(release_test::WriteRelease((work() / "locked.zip").string(),
                                         release_test::Format::kZip, {{"a.ans", "secret art"}},
                                         "password"));
  ASSERT_TRUE(release_test::WriteRelease(
      (work() / "empty.zip").string(), release_test::Format::kZip,
      {{"cover.png", "png"}, {"tune.amd", testing_support::OneNoteSong()}}));
  fs::create_directories(work() / "nothing");
  Write(work() / "cover.png", "\x89PNG\r\n");
  Write(work() / "packs/ansi.dat", "VLT");
  // More entries than the viewer's memory holds the directory of (32 bytes each).
  std::vector<archive_writer::SourceEntry> many;
  for (int i = 0; i < 30000; ++i) many.push_back({"P" + std::to_string(100000 + i) + ".A", ""});
  const std::vector<uint8_t> many_bytes = archive_writer::BuildArchive(many);
  Write(work() / "many.dat", std::string(many_bytes.begin(), many_bytes.end()));
  struct Case {
    std::string pack, err_start;
  };
  const Case cases[] = {
      {"cut.zip", "veltrix: cut.zip:a.ans: damaged: "},
      {"locked.zip",
       "veltrix: locked.zip: a.ans is encrypted; open a release without a password\n"},
      {"empty.zip", "veltrix: empty.zip: no picture in it (.ANS, .ASC, .TXT, .NFO, .DIZ)\n"},
      {"nothing", "veltrix: nothing: no picture in it (.ANS, .ASC, .TXT, .NFO, .DIZ)\n"},
      {"gone.zip", "veltrix: gone.zip: no such file or folder\n"},
      {"cover.png",
       "veltrix: cover.png: not an art pack (the file ends inside the entry count), "
       "a folder or an archive\n"},
      {"packs",
       "veltrix: packs/ansi.dat: not an art pack (the file ends inside the header), a "
       "folder or an archive\n"},
      {"many.dat", "veltrix: many.dat: the viewer cannot hold the directory of 30000 entries (" +
                       std::to_string(30000 * (sizeof(ArchiveEntry) + 9)) +
                       " bytes; its memory holds " + "614400)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack);
    const RunResult r = Run(work(), c.pack);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "") << "the program never started";
    const size_t at = r.err.rfind("veltrix: " + c.pack);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(at, c.err_start.size()), c.err_start);
  }
}

// A picture 20,000 folders down crashed the viewer (the walks over the tree recursed):
// folders below the depth limit are left out with one warning, the rest opens.
TEST_F(OpenPackTest, AReleaseOfAnyDepthOpensWithItsDeepestFoldersLeftOut) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "d/";
  ASSERT_TRUE(release_test::WriteRelease((work() / "deep.zip").string(), release_test::Format::kZip,
                                         {{"top.ans", "top"}, {deep + "P.ANS", "deep"}}));
  const RunResult r = Run(work(), "deep.zip");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "veltrix: warning: deep.zip:" + deep.substr(0, 63) +
                ": folders nested more than 32 deep; the folders in it are left out\n");
  EXPECT_NE(r.err.find("veltrix: showing deep.zip (1 pictures, 0 texts, 0 modules)"),
            std::string::npos)
      << r.err;
}

// A name in a folder reaches the terminal escaped, as a name in an archive does.
TEST_F(OpenPackTest, NamesInWarningsAreEscaped) {
  Write(work() / "hostile" / "A.ANS", "A");
  ASSERT_EQ(::mkfifo((work() / "hostile" / "\x1b[31mRED \x1b]0;pwned\x07 F.ANS").c_str(), 0600), 0);
  const RunResult r = Run(work(), "hostile");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("veltrix: warning: hostile/\\x1B[31mRED \\x1B]0;pwned\\x07 F.ANS: not a "
                       "file or folder; left out\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
}

// A sparse text of 100 GB aborted the viewer (an uncaught failed allocation), in a folder
// and given alone: its size is known before it is read. Running out of memory on a file
// that fits a pack names that file.
// A file far too large for the viewer (100 GB, sparse) or for its memory (1.5 GB under a
// 256 MB address space) in a release: the release opens, the file is never read, and the
// entry shows the loader's error line when it is opened.
TEST_F(OpenPackTest, FilesTooLargeForTheViewerShowAnErrorLineWhenOpened) {
  for (const auto& [path, size] : {std::pair<const char*, uint64_t>{"huge/BIG.ASC", 100000000000},
                                   {"large/BIG.ASC", 1500000000}}) {
    Write(work() / path, "text");
    fs::resize_file(work() / path, size);
  }
  struct Case {
    std::string pack, limit;
  };
  std::vector<Case> cases = {{"huge", ""}, {"huge/BIG.ASC", ""}};
  if (!testing_support::kAddressSanitizer) {  // the sanitizer takes no address-space limit
    cases.push_back({"large", "ulimit -v 262144 &&"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack);
    const RunResult r = Run(work(), c.pack, c.limit);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "veltrix: showing " + c.pack +
                         " (0 pictures, 1 texts, 0 modules) with VELTRIX.ANS, KVO!PANEL.ANS, "
                         "ZOVUZO.AMD from the demo pack\n");
    EXPECT_EQ(testing_support::DumpRow(ReadFile(work() / "opened.txt"), "text", 0).substr(0, 20),
              "Error reading ASC...");
  }
}

// No PACK named, but ./ansi.dat is there and is no regular file: neither waited on nor
// passed over for the demo pack.
TEST_F(OpenPackTest, AnAnsiDatHereThatIsNoRegularFileIsRefused) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = work() / c.name;
    fs::create_directories(dir);
    c.make(dir / "ansi.dat");
    const RunResult r = Run(dir, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "veltrix: ansi.dat: not a regular file\n");
  }
}

// The program where the build leaves it, with the demo pack beside it and nothing
// installed: the demo pack lends a release its intro and stands in for a missing pack, as
// the installed one does; ./ansi.dat still comes first.
TEST_F(OpenPackTest, TheBuildTreesDemoPackBesideTheProgramServesAsTheInstalledOne) {
  const fs::path build = root_.path() / "build";
  fs::create_directories(build);
  fs::copy_file(VELTRIX_BINARY_DIR "/veltrix", build / "veltrix");
  fs::copy_file(demo_pack(), build / "ansi.dat");
  fs::remove_all(root_.path() / "share");
  const fs::path tree = work() / "release";
  for (const release_test::Item& item : ReleaseFiles()) Write(tree / item.name, item.data);
  const std::string expected = SeenWithPack(ExpectedPack(tree, build / "ansi.dat", root_.path()));
  const auto run = [&](const std::string& args) {
    std::ofstream(work() / "script.keys") << kScript;
    return testing_support::RunInFolder(
        work(), "'" + (build / "veltrix").string() +
                    "' --display=headless --trace-opl=trace.log --keys=script.keys " + args);
  };
  RunResult r = run("release");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("ZOVUZO.AMD from the demo pack"), std::string::npos) << r.err;
  EXPECT_EQ(Seen(work()), expected);
  r = run("");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "veltrix: no ansi.dat here; showing the demo pack " +
                       (build / "ansi.dat").string() + "\n");
  Write(work() / "ansi.dat", "VLT");
  r = run("");
  EXPECT_EQ(r.exit_code, 100) << "./ansi.dat comes first, even a broken one";
}

// A folder of 300 pictures, more than a list holds: the menu shows its two pages by their
// first and last pictures; the second page begins with ".." and shows picture 254 on.
TEST_F(OpenPackTest, AFolderOverTheListLimitOpensAsPages) {
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/pic%03d.asc", i);
    Write(work() / name, "Text picture " + std::to_string(i));
  }
  std::ofstream(work() / "script.keys")
      << "100 tap y\n4000 dump menu.txt\n4200 tap Down\n4400 tap Enter\n4800 dump page.txt\n"
         "5000 tap Down\n5200 tap Enter\n5800 dump picture.txt\n6000 tap Esc\n6500 tap Esc\n";
  const RunResult r =
      testing_support::RunInFolder(work(), "'" + (root_.path() / "bin/veltrix").string() +
                                               "' --display=headless --keys=script.keys many");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The window's row holds the caption (the panel's drawing, UTF-8, stands left of it).
  const auto shows = [&](const char* dump, int row, const std::string& caption) {
    const std::string line = testing_support::DumpRow(ReadFile(work() / dump), "text", row);
    return line.find(caption + "  ") != std::string::npos;
  };
  EXPECT_TRUE(shows("menu.txt", 1, "pic000-pic253"));
  EXPECT_TRUE(shows("menu.txt", 2, "pic254-pic299"));
  EXPECT_TRUE(shows("page.txt", 1, ".."));
  EXPECT_TRUE(shows("page.txt", 2, "pic254"));
  EXPECT_TRUE(shows("page.txt", 23, "pic275"));
  EXPECT_EQ(testing_support::DumpRow(ReadFile(work() / "picture.txt"), "text", 0).substr(0, 16),
            "Text picture 254");
}

// Pictures a folder's pack converts when they are opened: an animation of 2 MB, made with
// the demo pack's drawing kit, far more than the viewer holds at once, shows its final
// screen; a picture that needs bright backgrounds shows them, from an XBin under its .ANS
// name. Both as the cells that the conversion draws.
TEST_F(OpenPackTest, PicturesBeyondTheDialectAndTheViewersMemoryShowTheirFinalScreen) {
  const fs::path art = work() / "art";
  fs::create_directories(art);
  ASSERT_EQ(std::system(("python3 '" VELTRIX_SOURCE_DIR "/tests/program/make_long_animation.py' '" +
                         (art / "anim.ans").string() + "'")
                            .c_str()),
            0);
  ASSERT_GT(fs::file_size(art / "anim.ans"), 2000000u);
  Write(art / "wide.ans", "\x1b[?33h\x1b[1;5;31;47mbright\x1b[0m back\r\n");
  std::ofstream(work() / "script.keys")
      << "100 tap y\n4000 tap Enter\n5500 dump anim.txt\n5600 tap Esc\n6000 tap Down\n"
         "6200 tap Enter\n7000 dump wide.txt\n7100 tap Esc\n7600 tap Esc\n";
  const RunResult r =
      testing_support::RunInFolder(work(), "'" + (root_.path() / "bin/veltrix").string() +
                                               "' --display=headless --keys=script.keys art");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos) << r.out;
  for (const char* name : {"anim", "wide"}) {
    SCOPED_TRACE(name);
    const std::string source = ReadFile(art / (std::string(name) + ".ans"));
    const ansi_convert::AnsiCells cells = ansi_convert::DrawAnsiCells(source);
    const std::string dump = ReadFile(work() / (std::string(name) + ".txt"));
    for (int y = 0; y < 25 && y < cells.height; ++y) {
      std::string text, attr;
      for (int x = 0; x < 80; ++x) {
        const uint8_t ch = cells.cells[static_cast<size_t>(2 * (y * cells.width + x))];
        text += static_cast<char>(ch == 0 ? ' ' : ch);  // ASCII text only in both
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X",
                      cells.cells[static_cast<size_t>(2 * (y * cells.width + x) + 1)]);
        attr += hex;
      }
      EXPECT_EQ(testing_support::DumpRow(dump, "text", y), text) << "row " << y;
      EXPECT_EQ(testing_support::DumpRow(dump, "attr", y), attr) << "row " << y;
    }
  }
  EXPECT_EQ(testing_support::DumpRow(ReadFile(work() / "wide.txt"), "attr", 0).substr(0, 2), "FC")
      << "bright red on bright white: the background's bright bit kept";
}

}  // namespace
