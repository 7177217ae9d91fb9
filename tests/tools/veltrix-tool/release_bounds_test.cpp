// What a release may cost `build` and `pack`: folders of any depth walked without
// recursion and cut at the depth limit with one warning; files too large for a pack refused
// by their size before they are read, and running out of memory a message naming the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tool_fixture.h"
#include "tools/release_writer.h"

namespace tool_test {
namespace {

constexpr int kMaxDepth = 32;  // the README's depth limit

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

using ReleaseBoundsTest = ToolTest;

// A zip of 80 KB whose one picture lies 20,000 folders down crashed every reader of it
// (the walks recursed) and took memory growing with the square of the depth.
TEST_F(ReleaseBoundsTest, FoldersDeeperThanTheLimitAreLeftOutWithOneWarning) {
  ASSERT_TRUE(release_test::WriteRelease(
      (dir_ / "deep.zip").string(), release_test::Format::kZip,
      {{"A.ANS", "top"}, {Repeat("d/", 20000) + "P.ANS", "deep"}, {"d/B.ANS", "one down"}}));
  const std::string chain = Repeat("d/", kMaxDepth + 8);
  Write("deep/A.ANS", "top");
  Write("deep/d/B.ANS", "one down");
  Write("deep/" + chain + "P.ANS", "deep");
  const std::string cut_at = Repeat("d/", kMaxDepth - 1) + "d";
  const struct {
    std::string release, warning;
  } cases[] = {
      {"deep.zip", "deep.zip:" + cut_at},
      {"deep", "deep/" + cut_at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    const std::string warning =
        ": warning: " + c.warning +
        ": folders nested more than 32 deep; the folders in it are left out\n";
    Result r = Run({"build", c.release, "-o", "built.dat"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "veltrix-tool build" + warning);
    EXPECT_EQ(r.out.substr(0, r.out.find(')') + 1),
              "built.dat: 35 entries (33 lists, 2 pictures, 0 texts, 0 modules)");
    const auto entries = Entries("built.dat");
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>("MAIN.AL", "d/\"D.AL\r\nA\"A.ANS")));
    EXPECT_EQ(entries[1].first, "D.AL");
    EXPECT_EQ(entries[1].second, "..\"MAIN.AL\r\nd/\"D~2.AL\r\nB\"B.ANS");

    r = Run({"pack", "packed.dat", c.release});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "veltrix-tool pack" + warning);
    EXPECT_EQ(Entries("packed.dat"), (std::vector<std::pair<std::string, std::string>>{
                                         {"A.ANS", "top"}, {"B.ANS", "one down"}}));
  }
  // Memory stays near the size of the input (it grew with the square of the depth: 887 MB).
  if (!kSanitized) {  // an address-space limit and the sanitizer do not mix
    const Result r = Run({"build", "deep.zip", "-o", "built.dat"}, WithMemoryLimit(128u << 20));
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

// A sparse file of `size` bytes: large by its size, nothing on the disk.
void WriteSparse(const fs::path& path, uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "text";
  fs::resize_file(path, size);
}

// Files of 3 GB and 100 GB were read whole (11.8 s and 3.1 GB for the first, an abort for
// the second) before being found too large; their sizes are known before they are read.
TEST_F(ReleaseBoundsTest, FilesTooLargeForAPackAreRefusedByTheirSize) {
  WriteSparse(dir_ / "three/BIG.ASC", 3000000000);
  WriteSparse(dir_ / "hundred/BIG.ASC", 100000000000);
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"build", "three", "-o", "out.dat"},
       "veltrix-tool build: three/BIG.ASC: too large for an archive (3000000000 bytes; an entry "
       "holds at most 2147483647)\n"},
      {{"build", "hundred", "-o", "out.dat"},
       "veltrix-tool build: hundred/BIG.ASC: too large for an archive (100000000000 bytes; an "
       "entry holds at most 2147483647)\n"},
      {{"pack", "out.dat", "three/BIG.ASC"},
       "veltrix-tool pack: three/BIG.ASC: too large: 3000000000 bytes, more than 2147483647\n"},
      {{"pack", "out.dat", "hundred"},
       "veltrix-tool pack: hundred/BIG.ASC: too large: 100000000000 bytes, more than "
       "2147483647\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words[2]);
    // Too little memory to read them: only their sizes are looked at.
    const Result r = Run(c.words, kSanitized ? ChildSetup() : WithMemoryLimit(256u << 20));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "out.dat"));
  }
}

// Running out of memory names the file that needed it, and nothing is written.
TEST_F(ReleaseBoundsTest, RunningOutOfMemoryNamesTheFile) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit and the sanitizer do not mix";
  WriteSparse(dir_ / "art/BIG.ASC", 1500000000);  // fits a pack, not 128 MB
  Write("art/small.asc", "small");
  ASSERT_TRUE(release_test::WriteRelease(
      (dir_ / "art.tar.gz").string(), release_test::Format::kTarGz,
      {{"small.asc", "small"}, {"BIG.ASC", std::string(160u << 20, ' ')}}));
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"build", "art", "-o", "out.dat"}, "veltrix-tool build: art/BIG.ASC: out of memory\n"},
      {{"pack", "out.dat", "art"}, "veltrix-tool pack: art/BIG.ASC: out of memory\n"},
      {{"build", "art.tar.gz", "-o", "out.dat"},
       "veltrix-tool build: art.tar.gz:BIG.ASC: out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words[2]);
    const Result r = Run(c.words, WithMemoryLimit(128u << 20));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "out.dat"));
  }
}

}  // namespace
}  // namespace tool_test
