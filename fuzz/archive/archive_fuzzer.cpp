// Opens an archive made of the input bytes and loads every entry of its directory,
// against a model of the format read straight from the bytes: the directory, the data
// area and every entry's bytes must be what the model says, and each run the archive
// ends must end with the run-time error the model expects (100 for a short read or a
// field out of range, 203 when the heap cannot hold a block). The companion tool's
// reader of the same bytes must find the same directory, or stop with the same message.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/data_archive.h"
#include "fuzz_support.h"
#include "pc/platform.h"

namespace {

struct ModelRecord {
  std::string name;  // capitals for a-z
  int32_t offset;
  int32_t size;
};

struct Model {
  int32_t entry_count = 0;
  std::vector<ModelRecord> records;
  uint32_t data_start = 10;
  std::optional<int> open_error;  // the run-time error Open ends with
};

int32_t Int32At(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
  return static_cast<int32_t>(value);
}

std::string Capitals(std::string name) {
  for (char& c : name) c = UpperCaseLetter(c);
  return name;
}

Model ModelOf(const uint8_t* data, size_t size, uint64_t heap_limit) {
  Model model;
  if (size < 10) {
    model.open_error = platform::kRunErrorDiskRead;
    return model;
  }
  model.entry_count = Int32At(data + 6);
  size_t at = 10;
  uint64_t name_bytes = 0;
  for (int32_t k = 0; k < model.entry_count; ++k) {
    if (size - at < 4) break;
    const int32_t length = Int32At(data + at);
    if (length < 0 || length > 255) break;
    if (size - at - 4 < static_cast<size_t>(length) + 8) break;
    ModelRecord record;
    record.name = Capitals(
        std::string(reinterpret_cast<const char*>(data + at + 4), static_cast<size_t>(length)));
    record.offset = Int32At(data + at + 4 + length);
    record.size = Int32At(data + at + 8 + length);
    at += 12 + static_cast<size_t>(length);
    name_bytes += static_cast<uint64_t>(length);
    model.records.push_back(record);
  }
  if (model.entry_count > 0 && model.records.size() < static_cast<size_t>(model.entry_count)) {
    model.open_error = platform::kRunErrorDiskRead;
    return model;
  }
  const uint64_t directory_bytes = model.records.size() * sizeof(ArchiveEntry);
  if (directory_bytes > heap_limit || directory_bytes + name_bytes > heap_limit) {
    model.open_error = platform::kRunErrorHeapOverflow;
  }
  model.data_start = static_cast<uint32_t>(at);
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::SharedMachine shared;
  machine::Machine& m = shared.Get();
  constexpr uint64_t kHeapLimit = uint64_t{256} * 1024;
  m.SetHeapLimit(kHeapLimit);
  m.AddMemoryFile("ansi.dat", std::vector<uint8_t>(data, data + size));
  const Model model = ModelOf(data, size, kHeapLimit);
  archive_format::Directory tool_directory;
  std::string tool_message;
  const bool tool_read =
      archive_format::ReadDirectory({data, size}, &tool_directory, &tool_message);
  // The heap's limit is the program's alone; the tool reads any directory the file holds.
  const bool directory_read = !model.open_error || *model.open_error != platform::kRunErrorDiskRead;
  fuzz::Check(tool_read == directory_read, "the tool reads the directories the program reads");
  if (tool_read) {
    fuzz::Check(tool_directory.entry_count == model.entry_count &&
                    tool_directory.data_start == model.data_start &&
                    tool_directory.entries.size() == model.records.size(),
                "the tool's directory");
    for (size_t k = 0; k < model.records.size(); ++k) {
      const archive_format::DirectoryEntry& entry = tool_directory.entries[k];
      fuzz::Check(Capitals(entry.name) == model.records[k].name &&
                      entry.offset == model.records[k].offset &&
                      entry.size == model.records[k].size,
                  "the tool's record");
    }
  }

  DataArchive archive;
  std::optional<int> expected_error = model.open_error;
  uint8_t* block = nullptr;  // the entry being loaded
  int32_t loaded = 0;
  try {
    archive.Open("ANSI.DAT");
    fuzz::Check(!model.open_error, "the archive opened, but the model says it cannot");
    fuzz::Check(archive.EntryCount == model.entry_count, "entry count");
    fuzz::Check(archive.DataStart == static_cast<int32_t>(model.data_start), "data start");
    for (size_t k = 0; k < model.records.size(); ++k) {
      const ArchiveEntry& entry = archive.Directory[k];
      fuzz::Check(entry.Name == model.records[k].name, "directory name");
      fuzz::Check(entry.Offset == model.records[k].offset, "directory offset");
      fuzz::Check(entry.Size == model.records[k].size, "directory size");
    }

    // Every entry by its name in small letters; a lookup gives the first record of a name.
    for (const ModelRecord& record : model.records) {
      std::string lower = record.name;
      for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      size_t first = 0;
      while (model.records[first].name != record.name) ++first;
      const ModelRecord& found = model.records[first];
      const uint64_t from = uint64_t{model.data_start} + static_cast<uint64_t>(found.offset);
      const uint64_t available = from < size ? size - from : 0;
      // An empty name is never looked up; a found entry needs room, then its bytes.
      expected_error.reset();
      if (!record.name.empty()) {
        if (found.offset < 0 || found.size < 0) {
          expected_error = platform::kRunErrorDiskRead;
        } else if (static_cast<uint64_t>(found.size) > kHeapLimit - m.Probe().HeapInUse()) {
          expected_error = platform::kRunErrorHeapOverflow;
        } else if (static_cast<uint64_t>(found.size) > available) {
          expected_error = platform::kRunErrorDiskRead;
        }
      }

      block = nullptr;
      loaded = -1;
      const int16_t result = archive.LoadEntry(block, loaded, PString(lower));
      fuzz::Check(!expected_error, "the entry loaded, but the model says it cannot");
      if (record.name.empty()) {
        fuzz::Check(result == -1 && block == nullptr && loaded == 0, "an empty name is not found");
        continue;
      }
      fuzz::Check(result == 0 && loaded == found.size, "a stored name is found with its size");
      fuzz::Check((block == nullptr) == (loaded == 0), "a block exactly when the entry has bytes");
      if (loaded > 0) {
        fuzz::Check(std::memcmp(block, data + from, static_cast<size_t>(loaded)) == 0,
                    "the entry's bytes");
        platform::FreeMem(block, static_cast<uint32_t>(loaded));
        block = nullptr;
      }
    }
    archive.Close();
    fuzz::Check(m.Probe().HeapInUse() == 0, "Close leaves no block behind");
  } catch (const machine::ProgramExit& exit) {
    if (!expected_error) fuzz::Fail("a run-time error the model does not expect");
    fuzz::CheckRunError(m, exit, {*expected_error});
    if (!tool_read) {
      fuzz::Check(m.LastRunError() == "Runtime error 100: ANSI.DAT: " + tool_message,
                  "the tool stops with the program's message");
    }
    // What the process would give back to DOS when it ends: the archive's blocks and
    // file, and the block of the entry whose read failed. Nothing else may be left.
    if (block != nullptr) platform::FreeMem(block, static_cast<uint32_t>(loaded));
    if (archive.Directory != nullptr) {
      platform::FreeMem(archive.Directory,
                        static_cast<uint32_t>(archive.EntryCount) * sizeof(ArchiveEntry));
    }
    if (archive.NameBlock != nullptr) platform::FreeMem(archive.NameBlock, archive.NameBlockSize);
    fuzz::Check(m.Probe().HeapInUse() == 0,
                "after a run-time error no block is left unaccounted for");
    if (platform::DosClose(archive.ArchiveFile) != platform::kDosOk) shared.Discard();
  }
  return 0;
}
