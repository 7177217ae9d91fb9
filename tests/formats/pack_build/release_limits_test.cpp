// What reading a release and converting its pictures may cost, with the budgets lowered:
// unpacking counts every byte, passed over or kept; converting counts every cell drawn; a
// release and its pack are not held whole at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/pack_build/pack_build.h"
#include "formats/pack_build/release.h"
#include "support/scratch_dir.h"
#include "support/wide_ice_draw.h"
#include "tools/release_writer.h"

namespace {

using release_test::Format;
using testing_support::ScratchDir;

// A tar.gz of 20 MB holding a 20 GiB file that is no picture unpacked for 43 s in silence
// (only what was kept counted): passing over a file counts where it unpacks.
TEST(ReleaseLimitsTest, UnpackingCountsWhatIsPassedOverAgainstItsBudget) {
  const ScratchDir dir;
  const std::vector<release_test::Item> items = {{"TOOL.EXE", std::string(24u << 20, '\0')},
                                                 {"A.ANS", "art"}};
  pack_build::ReleaseLimits limits;
  limits.max_unpacked_bytes = 8u << 20;
  uint64_t told_bytes = 0;
  limits.on_unpacked = [&](uint64_t bytes) { told_bytes = bytes; };
  const struct {
    const char* name;
    Format format;
    bool stops;  // passing over TOOL.EXE unpacks it
  } cases[] = {
      {"release.zip", Format::kZip, false},  // each file on its own: passed over unread
      {"release.tar.gz", Format::kTarGz, true},
      {"release.7z", Format::kSevenZip, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / c.name).string();
    ASSERT_TRUE(release_test::WriteRelease(path, c.format, items));
    pack_build::SourceItem top;
    std::vector<std::string> warnings;
    std::string error;
    told_bytes = 0;
    const pack_build::ArchiveRead read =
        pack_build::ReadArchiveTree(path, &top, &warnings, &error, false, limits);
    if (c.stops) {
      EXPECT_EQ(read, pack_build::ArchiveRead::kFailed);
      EXPECT_EQ(error, path +
                           ": stopped after unpacking 8 MiB, the most opening an archive may "
                           "unpack; unpack it yourself and open the folder");
      EXPECT_GT(told_bytes, limits.max_unpacked_bytes) << "progress is told as it goes";
    } else {
      EXPECT_EQ(read, pack_build::ArchiveRead::kRead) << error;
      EXPECT_EQ(told_bytes, 3u) << "the picture alone was unpacked";
    }
  }
}

// 152 bytes of .ANS that draw a canvas 65,534 rows tall took 1.1 s each to convert (60 of
// them: 65 s): what converting draws counts against a budget that grows with what it reads.
// An iCE Draw picture counted only its XBin entry, which packs rows alike to a few bytes:
// 7 KB of runs drew 300 MB of cells each, and a release of them went on for minutes.
TEST(ReleaseLimitsTest, ConvertingStopsWhenItsBudgetIsSpent) {
  const std::string tall = "\x1b[65534Bx\r\n";  // 80 columns x 65,535 rows: 10 MiB of cells
  const std::string small = "\x1b[31mhi\r\n";   // 80 x 1: 160 bytes
  // 65,535 columns (the widest an XBin holds) x 5 rows (640 KiB of cells) from 4,186 bytes.
  const std::string wide = testing_support::WideIceDraw(65535, 5);
  const std::string budget_passed =
      "converting stopped: it would pass the budget of 1 MiB for the pictures converted so far "
      "(1 MiB and 64 bytes a byte of them)";
  const struct {
    const char* name;
    const char* extension;
    std::vector<std::string> pictures;
    int stops_at;  // -1: built
  } cases[] = {
      {"small ones", ".ANS", std::vector<std::string>(100, small), -1},
      {"a tall one", ".ANS", {small, tall, small}, 1},
      // 1 MiB and 262 KiB a picture read: the third passes it.
      {"wide iCE Draw ones", ".IDF", std::vector<std::string>(4, wide), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pack_build::SourceItem top;
    top.folder = true;
    top.where = "art";
    for (size_t i = 0; i < c.pictures.size(); ++i) {
      pack_build::SourceItem file;
      file.name = "P" + std::to_string(i) + c.extension;
      file.where = "art/" + file.name;
      file.bytes.assign(c.pictures[i].begin(), c.pictures[i].end());
      top.children.push_back(std::move(file));
    }
    pack_build::BuildOptions options;
    options.convert = true;
    options.convert_budget_bytes = 1u << 20;
    int files_told = 0;
    options.on_file = [&](int files) { files_told = files; };
    pack_build::BuiltPack pack;
    std::string error;
    const bool built = pack_build::BuildPack(top, options, &pack, &error);
    if (c.stops_at < 0) {
      EXPECT_TRUE(built) << error;
      EXPECT_EQ(files_told, static_cast<int>(c.pictures.size()));
    } else {
      EXPECT_FALSE(built);
      EXPECT_EQ(error, "art/P" + std::to_string(c.stops_at) + c.extension + ": " + budget_passed);
      EXPECT_EQ(files_told, c.stops_at);
    }
  }
}

// A zip of 1.99 GB of texts peaked at 7.3 GB in build: the tree and the entries made of it
// were held at once. Building from a tree it is given takes each file's bytes out once its
// entry is made.
TEST(ReleaseLimitsTest, TheReleaseAndItsPackAreNotHeldWholeAtOnce) {
  pack_build::SourceItem top;
  top.folder = true;
  top.where = "art";
  for (const char* name : {"a.asc", "b.ans", "c.xb"}) {
    pack_build::SourceItem file;
    file.name = name;
    file.where = std::string("art/") + name;
    const std::string bytes = std::string(name) + " " + std::string(1000, 'x');
    file.bytes.assign(bytes.begin(), bytes.end());
    top.children.push_back(std::move(file));
  }
  for (const bool convert : {false, true}) {
    SCOPED_TRACE(convert ? "converted" : "as they are");
    pack_build::BuildOptions options;
    options.convert = convert;
    pack_build::BuiltPack kept, taken;
    std::string error;
    ASSERT_TRUE(pack_build::BuildPack(top, options, &kept, &error)) << error;
    pack_build::SourceItem given = top;
    ASSERT_TRUE(pack_build::BuildPack(std::move(given), options, &taken, &error)) << error;
    ASSERT_EQ(taken.entries.size(), kept.entries.size());
    for (size_t k = 0; k < kept.entries.size(); ++k) {
      EXPECT_EQ(taken.entries[k].name, kept.entries[k].name);
      EXPECT_EQ(taken.entries[k].data, kept.entries[k].data);
    }
    for (const pack_build::SourceItem& file : given.children) {
      EXPECT_TRUE(file.bytes.empty()) << file.name;
    }
  }
}

}  // namespace
