// veltrix RELEASE on a release of 10,000 files (40 folders of 250: ANSI pictures of about
// 3 KB with SAUCE titles, text pictures, other files), as a folder and as a zip: reading
// it, making its pack in memory (pictures converted), lending the demo pack's intro.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/open_pack.h"
#include "tools/release_writer.h"

namespace {

namespace fs = std::filesystem;

// The product, 10,000, is both the number of items Release makes and the "files" counter, so
// changing either constant keeps the two in step.
constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 250;

// An ANSI picture of about 3 KB, different for each `seed`: colours, blocks, cursor moves.
std::string Picture(int seed) {
  std::string text;
  // Unsigned arithmetic wraps, and the odd multiplier gives each 32-bit seed its own start state.
  // The same seed therefore yields the same picture on every run.
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  while (text.size() < 3000) {
    x = x * 1103515245 + 12345;
    text += "\x1b[" + std::to_string(30 + (x >> 8) % 8) + ";" + std::to_string(40 + (x >> 12) % 8) +
            "m";
    // Appends 1 to 12 copies of one byte from 0xB0 to 0xB3. Each choice takes different bits of x,
    // so a single generator step drives the whole round.
    text.append(1 + (x >> 16) % 12, static_cast<char>(0xB0 + (x >> 20) % 4));
    if ((x >> 24) % 5 == 0) text += "\x1b[" + std::to_string(1 + (x >> 4) % 9) + "C";
    if ((x >> 26) % 9 == 0) text += "\r\n";
  }
  std::string title = "Picture " + std::to_string(seed);
  title.resize(35, ' ');
  // The 0x1A byte ends the visible text. The SAUCE record after it must be exactly 128 bytes: 7
  // for the ID and version, 35 for the space-padded title, 86 zeros for the rest.
  return text + "\x1aSAUCE00" + title + std::string(128 - 7 - 35, '\0');
}

std::vector<release_test::Item> Release() {
  std::vector<release_test::Item> items;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string prefix = "group" + std::to_string(folder) + "/";
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const int n = folder * kFilesPerFolder + i;
      const std::string name = prefix + "art" + std::to_string(i);
      // Of every ten files, eight are pictures, one is text and one is other data: 200, 25 and 25
      // per folder.
      if (i % 10 < 8) {
        items.push_back({name + ".ans", Picture(n)});
      } else if (i % 10 == 8) {
        items.push_back({name + ".nfo", "Release notes " + std::to_string(n) + "\r\n"});
      } else {
        items.push_back({name + ".png", std::string(2000, 'p')});
      }
    }
  }
  return items;
}

const fs::path& ReleaseFolder() {
  // The static initializer runs once, on the first call, so both benchmarks share the same files
  // and writing them stays outside the timed loops. Clearing the path first keeps leftovers of an
  // earlier run out of the release.
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / "veltrix-open-pack-bench";
    fs::remove_all(path);
    const std::vector<release_test::Item> items = Release();
    for (const release_test::Item& item : items) {
      fs::create_directories((path / "release" / item.name).parent_path());
      std::ofstream(path / "release" / item.name, std::ios::binary) << item.data;
    }
    // The zip lies beside the release folder, not in it, so the folder benchmark doesn't read it
    // as another file.
    release_test::WriteRelease((path / "release.zip").string(), release_test::Format::kZip, items);
    return path;
  }();
  return folder;
}

void Open(benchmark::State& state, const fs::path& release) {
  open_pack::OpenedPack opened;
  std::string error;
  for (auto _ : state) {
    if (!open_pack::OpenPack(release.string(), VELTRIX_DEMO_PACK, &opened, &error)) {
      state.SkipWithError(error.c_str());
      // Returning here also skips the counters below, which read the opened pack.
      return;
    }
    benchmark::DoNotOptimize(opened.file.bytes->data());
  }
  state.counters["files"] = kFolders * kFilesPerFolder;
  state.counters["pack_MB"] = static_cast<double>(opened.file.bytes->size()) / 1e6;
}

void BM_OpenReleaseFolder(benchmark::State& state) { Open(state, ReleaseFolder() / "release"); }
void BM_OpenReleaseZip(benchmark::State& state) { Open(state, ReleaseFolder() / "release.zip"); }

BENCHMARK(BM_OpenReleaseFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenReleaseZip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
