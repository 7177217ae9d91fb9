// The lists a folder tree becomes: a folder over the list limit is split into pages reached
// from an index of them, each entry a few keys from the top.
#include "formats/pack_build/pack_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/pack_build/source_items.h"

namespace {

using pack_build::SourceItem;
using pack_test::Folder;

struct Line {
  std::string caption, target;
  bool operator==(const Line&) const = default;
};

// The lines of a list the build wrote: caption, quote, target, CR LF between lines.
std::vector<Line> LinesOf(const std::string& text) {
  std::vector<Line> lines;
  for (size_t at = 0; at <= text.size() && !text.empty();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t quote = line.find('"');
    lines.push_back({line.substr(0, quote), line.substr(quote + 1)});
    at = end + 2;
  }
  return lines;
}

// `count` text pictures "<prefix>000.asc", ... in a folder.
std::vector<SourceItem> Texts(const std::string& prefix, int count) {
  std::vector<SourceItem> files;
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, count > 1000 ? "%04d" : "%03d", i % 100000);
    files.push_back(pack_test::File(prefix + number + ".asc", "x"));
  }
  return files;
}

std::map<std::string, std::vector<Line>> Build(const SourceItem& top, int limit) {
  pack_build::BuildOptions options;
  options.list_limit = limit;
  pack_build::BuiltPack pack;
  std::string error;
  EXPECT_TRUE(pack_build::BuildPack(top, options, &pack, &error)) << error;
  EXPECT_EQ(pack.entries.front().name, "MAIN.AL");
  std::map<std::string, std::vector<Line>> lists;
  for (const auto& entry : pack.entries) {
    if (entry.name.ends_with(".AL")) lists[entry.name] = LinesOf(entry.data);
  }
  return lists;
}

TEST(PackBuild, AFolderOverTheLimitIsSplitIntoPagesOfAnIndex) {
  // A limit of 6: pages of 4 entries between ".." and "more".
  const auto lists = Build(Folder("top", {Folder("big", Texts("art_", 10))}), 6);
  EXPECT_EQ(lists.at("MAIN.AL"), (std::vector<Line>{{"big/", "BIG.AL"}}));
  EXPECT_EQ(lists.at("BIG.AL"), (std::vector<Line>{{"..", "MAIN.AL"},
                                                   {"art_000-art_003", "BIG~2.AL"},
                                                   {"art_004-art_007", "BIG~3.AL"},
                                                   {"art_008-art_009", "BIG~4.AL"}}));
  // Names alike far into them: the captions show them from as late as the pages' first and
  // last names still differ from their neighbours'.
  EXPECT_EQ(
      Build(Folder("top", Texts("collected_art_", 7)), 6).at("MAIN.AL"),
      (std::vector<Line>{{"_art_000-_art_003", "MAIN~2.AL"}, {"_art_004-_art_006", "MAIN~3.AL"}}));
  EXPECT_EQ(Build(Folder("top", Texts("group0", 900)), 256).at("MAIN.AL"),
            (std::vector<Line>{{"roup0000-roup0253", "MAIN~2.AL"},
                               {"roup0254-roup0507", "MAIN~3.AL"},
                               {"roup0508-roup0761", "MAIN~4.AL"},
                               {"roup0762-roup0899", "MAIN~5.AL"}}));
  EXPECT_EQ(lists.at("BIG~2.AL"), (std::vector<Line>{{"..", "BIG.AL"},
                                                     {"art_000", "ART_000.ASC"},
                                                     {"art_001", "ART_001.ASC"},
                                                     {"art_002", "ART_002.ASC"},
                                                     {"art_003", "ART_003.ASC"},
                                                     {"more \xAF", "BIG~3.AL"}}));
  EXPECT_EQ(lists.at("BIG~4.AL"),
            (std::vector<Line>{
                {"..", "BIG.AL"}, {"art_008", "ART_008.ASC"}, {"art_009", "ART_009.ASC"}}));
  // At the limit, one list as before.
  EXPECT_EQ(Build(Folder("top", Texts("a", 6)), 6).size(), 1u);
}

// However many entries: every list within the limit, every picture once on a page, the
// pages one "more" chain in name order, each ".." back to the list that shows the page,
// and few lists from the top to any picture.
TEST(PackBuild, PagesOfAnyFolderReachEveryEntryInAFewSteps) {
  struct Case {
    int limit, files, deepest;
  } cases[] = {{4, 10, 2}, {4, 40, 4}, {6, 200, 3}, {256, 10000, 1}, {256, 70000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, limit " + std::to_string(c.limit));
    const auto lists = Build(Folder("top", Texts("p", c.files)), c.limit);
    std::map<std::string, std::string> shown_by;  // list -> the list that names it
    std::map<std::string, int> depth = {{"MAIN.AL", 0}};
    std::vector<std::string> order = {"MAIN.AL"}, pictures;
    for (size_t i = 0; i < order.size(); ++i) {
      const std::vector<Line>& lines = lists.at(order[i]);
      EXPECT_LE(lines.size(), static_cast<size_t>(c.limit)) << order[i];
      for (const Line& line : lines) {
        if (line.caption == ".." || line.caption == "more \xAF") continue;
        if (!line.target.ends_with(".AL")) continue;
        EXPECT_EQ(shown_by.count(line.target), 0u) << line.target << " shown twice";
        shown_by[line.target] = order[i];
        depth[line.target] = depth[order[i]] + 1;
        order.push_back(line.target);
      }
    }
    EXPECT_EQ(order.size(), lists.size()) << "every list reached from the top";
    std::string page;  // the first page: the first list that shows pictures
    for (const std::string& name : order) {
      if (!lists.at(name).empty() && lists.at(name)[1].target.ends_with(".ASC")) {
        page = name;
        break;
      }
    }
    int deepest = 0;
    while (!page.empty()) {
      const std::vector<Line>& lines = lists.at(page);
      EXPECT_EQ(lines.front(), (Line{"..", shown_by.at(page)}));
      deepest = std::max(deepest, depth.at(page));
      std::string next;
      for (const Line& line : lines) {
        if (line.caption == "more \xAF") {
          next = line.target;
        } else if (line.target.ends_with(".ASC")) {
          pictures.push_back(line.caption);
        }
      }
      page = next;
    }
    std::vector<std::string> names;
    for (const SourceItem& file : Texts("p", c.files)) names.push_back(file.name.substr(0, 6));
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = name.substr(0, name.find('.'));
    EXPECT_EQ(pictures, names) << "each picture once, in name order";
    EXPECT_EQ(deepest, c.deepest);
  }
}

}  // namespace
