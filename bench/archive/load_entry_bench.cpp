// LoadEntry of a 64 KB entry from an archive in a temporary DOS directory: lookup, seek,
// allocation, chunked read and the caller's free.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/data_archive.h"
#include "formats/archive_writer/archive_writer.h"
#include "pc/machine/machine.h"
#include "pc/platform.h"

namespace {

void BM_LoadEntry(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "veltrix-archive-bench";
  std::filesystem::create_directories(folder);
  std::vector<archive_writer::SourceEntry> entries;
  for (int i = 0; i < 100; ++i) entries.push_back({"E" + std::to_string(i) + ".ANS", "small"});
  entries.push_back({"BIG.ANS", std::string(64 * 1024, 'x')});
  const std::vector<uint8_t> bytes = archive_writer::BuildArchive(entries);
  std::ofstream(folder / "ansi.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  machine::MachineConfig config;
  config.dos_directory = folder.string();
  machine::Machine m(config);
  machine::Machine::Binding bind(m);
  DataArchive archive;
  archive.Open("ansi.dat");
  const PString name("big.ans");  // the last record: the whole directory is scanned
  for (auto _ : state) {
    uint8_t* data = nullptr;
    int32_t size = 0;
    archive.LoadEntry(data, size, name);
    benchmark::DoNotOptimize(data[size - 1]);
    platform::FreeMem(data, static_cast<uint32_t>(size));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 1024);
  archive.Close();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadEntry);

}  // namespace
