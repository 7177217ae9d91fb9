// What a release may cost `build` and `pack`: folders of any depth walked without
// recursion and cut at the depth limit with one warning.
#include <gtest/gtest.h>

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
  if (kSanitized) GTEST_SKIP() << "an address-space limit and the sanitizer do not mix";
  const Result r = Run({"build", "deep.zip", "-o", "built.dat"}, WithMemoryLimit(128u << 20));
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
}  // namespace tool_test
