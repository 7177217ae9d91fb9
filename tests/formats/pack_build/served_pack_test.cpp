// The pack the viewer serves for a release, read by the program's own archive reader: its
// directory names what the list loaded last opens, and an entry is made (converted) only
// when the program asks for it.
#include "formats/pack_build/served_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/data_archive.h"
#include "formats/pack_build/source_items.h"
#include "formats/picture_convert/picture_convert.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"
#include "support/sauce_bytes.h"

namespace {

using pack_build::ServedPack;
using pack_build::SourceItem;
using pack_test::File;
using pack_test::Folder;

// The pack as the machine's file "ansi.dat", as the viewer serves it.
class PackFile final : public machine::ServedFile {
 public:
  explicit PackFile(std::shared_ptr<ServedPack> pack) : pack_(std::move(pack)) {}
  size_t Read(uint64_t position, uint8_t* buffer, size_t count) override {
    return pack_->Read(position, buffer, count);
  }

 private:
  std::shared_ptr<ServedPack> pack_;
};

class ServedPackTest : public testing::Test {
 protected:
  void Serve(SourceItem top, int limit = pack_build::kListLimit) {
    pack_ = std::make_shared<ServedPack>(std::move(top),
                                         std::vector<archive_writer::SourceEntry>{
                                             {"KVO!PANEL.ANS", "panel"}, {"ZOVUZO.AMD", "song"}},
                                         limit);
    m_.AddServedFile("ansi.dat", std::make_shared<PackFile>(pack_));
    archive_.Open("ansi.dat");
  }

  // The entry's bytes as the program loads them; "-" when it is not found.
  std::string Load(const std::string& name) {
    uint8_t* data = nullptr;
    int32_t size = 0;
    if (archive_.LoadEntry(data, size, PString(name)) != 0) return "-";
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    if (data != nullptr) platform::FreeMem(data, static_cast<uint32_t>(size));
    return bytes;
  }

  // A list loaded as LoadMenuList loads it: then the directory is read again.
  std::string OpenList(const std::string& name) {
    const std::string text = Load(name);
    archive_.Reload();
    return text;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int32_t k = 0; k < archive_.EntryCount; ++k) {
      names.emplace_back(archive_.Directory[k].Name);
    }
    return names;
  }

  machine::Machine m_{machine::MachineConfig{}};
  machine::Machine::Binding bind_{m_};
  std::shared_ptr<ServedPack> pack_;
  DataArchive archive_;
};

std::string Converted(const std::string& ansi, picture_convert::PictureKind kind,
                      bool keep_ansi = false) {
  const std::vector<uint8_t> bytes(ansi.begin(), ansi.end());
  const picture_convert::ConvertedPicture converted =
      picture_convert::ConvertPicture(bytes, kind, keep_ansi);
  return {converted.bytes.begin(), converted.bytes.end()};
}

TEST_F(ServedPackTest, TheDirectoryNamesWhatTheLastListOpensAndEntriesAreMadeWhenLoaded) {
  const std::string alpha =
      "\x1b[2;3HAlpha\r\n\x1a" + testing_support::SauceRecordBytes({.title = "The Alpha"});
  const std::string wide = "\x1b[?33h\x1b[5;47mbright\r\n";  // needs bright backgrounds
  const std::string title = "\x1b[1;1HTitle";
  Serve(Folder("top", {File("VELTRIX.ANS", title),
                       Folder("gallery", {File("a.ans", alpha), File("b.asc", "text\tb")}),
                       File("wide.ans", wide), File("tune.amd", "not checked"),
                       File("notes.png", "left out")}));
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"VELTRIX.ANS", "KVO!PANEL.ANS", "ZOVUZO.AMD", "MAIN.AL"}));
  EXPECT_EQ(pack_->KeptBytes(), 0u) << "nothing made before it is loaded";

  const std::string main = OpenList("main.al");
  EXPECT_EQ(main, "gallery/\"GALLERY.AL\r\ntune\"TUNE.AMD\r\nwide\"WIDE.ANS");
  EXPECT_EQ(pack_->KeptBytes(), main.size()) << "only the list made";
  EXPECT_EQ(Names(), (std::vector<std::string>{"VELTRIX.ANS", "KVO!PANEL.ANS", "ZOVUZO.AMD",
                                               "GALLERY.AL", "TUNE.AMD", "WIDE.ANS"}));
  // A picture that needs more than the dialect: its final screen as an XBin, named .ANS.
  const std::string wide_entry = Load("WIDE.ANS");
  EXPECT_EQ(wide_entry.substr(0, 5), "XBIN\x1a");
  EXPECT_EQ(wide_entry, Converted(wide, picture_convert::PictureKind::kAnsi));
  EXPECT_EQ(Load("TUNE.AMD"), "not checked");
  EXPECT_EQ(Load("VELTRIX.ANS"), Converted(title, picture_convert::PictureKind::kAnsi, true));
  EXPECT_EQ(Load("KVO!PANEL.ANS"), "panel");

  EXPECT_EQ(Load("A.ANS"), "-") << "named by a list not yet loaded";
  EXPECT_EQ(OpenList("GALLERY.AL"), "..\"MAIN.AL\r\nThe Alpha\"A.ANS\r\nb\"B.ASC");
  EXPECT_EQ(Load("A.ANS"), Converted(alpha, picture_convert::PictureKind::kAnsi));
  EXPECT_EQ(Load("B.ASC"), "text    b");
  EXPECT_EQ(pack_->SourceOf("A.ANS")->name, "a.ans") << "the way back to the file's own bytes";
  EXPECT_EQ(Load("WIDE.ANS"), "-") << "no longer named";
  EXPECT_EQ(OpenList("MAIN.AL"), main) << "back up: the same list, its entries named again";
  EXPECT_EQ(Load("WIDE.ANS"), wide_entry);
}

// A scene picture larger than the viewer reads whole ("too large for conventional memory"
// in a folder, although build --convert made it an XBin) is served as that XBin, under its
// own name; one of 256 KiB is served as it is.
TEST_F(ServedPackTest, AScenePictureTooLargeToReadWholeIsServedAsItsXBin) {
  const std::string tundra_head("\x18TUNDRA24", 9);
  std::string large = tundra_head;
  while (large.size() <= 256 * 1024)
    large +=
        "\x06"
        "A\x00\xff\x00\x00\x00\x00\x10\x20";
  const std::string fits = tundra_head + std::string(256 * 1024 - 9, 'B');
  Serve(Folder("top", {File("large.tnd", large), File("fits.tnd", fits)}));
  OpenList("MAIN.AL");
  const std::string served = Load("LARGE.TND");
  EXPECT_EQ(served.substr(0, 5), "XBIN\x1a");
  EXPECT_EQ(served, Converted(large, picture_convert::PictureKind::kTundra));
  EXPECT_EQ(Load("FITS.TND"), fits);
}

// However large the collection, the program's directory holds one list's entries and the
// intro's: its memory stays that of a few hundred entries, and so does the pack's.
TEST_F(ServedPackTest, ACollectionOfAnySizeKeepsTheDirectorySmall) {
  std::vector<SourceItem> folders;
  for (int f = 0; f < 20; ++f) {
    std::vector<SourceItem> files;
    for (int i = 0; i < 600; ++i) {
      files.push_back(File("a picture with a long name " + std::to_string(i) + ".ans",
                           "\x1b[1;33mpicture " + std::to_string(i)));
    }
    folders.push_back(Folder("folder " + std::to_string(f), std::move(files)));
  }
  Serve(Folder("top", std::move(folders)));
  const uint64_t before = m_.Probe().HeapInUse();
  OpenList("MAIN.AL");
  const std::string index = OpenList("FOLDER_0.AL");  // 600 pictures: an index of 3 pages
  ASSERT_EQ(std::count(index.begin(), index.end(), '\n'), 3) << index;
  const std::string page = OpenList(Names()[3]);  // behind the intro's two and ".."
  EXPECT_NE(page.find("\"A_PICTURE_WITH_A_LONG_NAME_0.ANS"), std::string::npos) << page;
  EXPECT_EQ(archive_.EntryCount, 2 + 256) << "the intro's, \"..\", 254 pictures, \"more\"";
  EXPECT_LT(m_.Probe().HeapInUse() - before, 256u * (sizeof(ArchiveEntry) + 32));
  EXPECT_EQ(Load(Names()[3]),
            Converted("\x1b[1;33mpicture 0", picture_convert::PictureKind::kAnsi));
  EXPECT_LT(pack_->KeptBytes(), 64u * 1024);
}

}  // namespace
