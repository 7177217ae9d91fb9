// DOS file services over the host's files, with DOS error codes. Only bare file names are
// accepted, looked up without regard to letter case: first among the files held in
// memory, then in the DOS current directory on the host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// A read-only file whose bytes the host makes as they are read, as a network drive's
// server would: the pack a folder or an archive is served as. Called on the program's
// thread, inside its DOS calls.
class ServedFile {
 public:
  virtual ~ServedFile() = default;
  // Up to `count` bytes from `position` into `buffer`; how many there are (0 at the end).
  virtual size_t Read(uint64_t position, uint8_t* buffer, size_t count) = 0;
};

class DosFiles {
 public:
  ~DosFiles();
  void SetDirectory(std::string directory) { directory_ = std::move(directory); }
  // A file held in memory under a bare name; it hides a host file of the same name and
  // replaces an earlier memory file of that name (handles open on the earlier one keep
  // reading it). There is no DOS write call, so every access mode opens it.
  void AddMemoryFile(std::string_view name, std::vector<uint8_t> bytes);
  void AddMemoryFile(std::string_view name, std::shared_ptr<const std::vector<uint8_t>> bytes);
  // A host file, by its path, under a bare name; it hides a host file of the same name in
  // the directory. It is opened read-only whatever the access mode: the program never
  // writes, and a read-only file must open.
  void MapHostFile(std::string_view name, std::string host_path);
  // A served file under a bare name; it hides the other kinds of that name.
  void AddServedFile(std::string_view name, std::shared_ptr<ServedFile> served);
  uint16_t Open(std::string_view name, uint8_t access, uint16_t* handle);
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* bytes_read);
  uint16_t Seek(uint16_t handle, uint32_t position);
  uint16_t Tell(uint16_t handle, uint32_t* position);
  uint16_t Close(uint16_t handle);

  // The nth read from now fails with `error`, or with error 0 returns `short_count` bytes.
  void FailReadAt(int nth, uint16_t error, uint16_t short_count);

 private:
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
  struct OpenFile {
    int fd = -1;                         // a host file
    Bytes memory;                        // or a memory file
    std::shared_ptr<ServedFile> served;  // or a served file
    uint32_t position = 0;               // of a memory or served file
  };

  uint16_t NewHandle(OpenFile file, uint16_t* handle);

  std::string directory_ = ".";
  std::map<std::string, Bytes> memory_files_;      // by name in capitals
  std::map<std::string, std::string> host_files_;  // by name in capitals: host paths
  std::map<std::string, std::shared_ptr<ServedFile>> served_files_;  // by name in capitals
  std::map<uint16_t, OpenFile> open_;                                // by DOS handle
  int fail_countdown_ = 0;
  uint16_t fail_error_ = 0;
  uint16_t fail_short_count_ = 0;
};

}  // namespace machine
