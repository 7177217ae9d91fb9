// DOS file services over the host's files, with DOS error codes. Only bare file names are
// accepted, looked up without regard to letter case in the DOS current directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace machine {

class DosFiles {
 public:
  ~DosFiles();
  void SetDirectory(std::string directory) { directory_ = std::move(directory); }
  uint16_t Open(std::string_view name, uint8_t access, uint16_t* handle);
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t* bytes_read);
  uint16_t Seek(uint16_t handle, uint32_t position);
  uint16_t Tell(uint16_t handle, uint32_t* position);
  uint16_t Close(uint16_t handle);

  // The nth read from now fails with `error`, or with error 0 returns `short_count` bytes.
  void FailReadAt(int nth, uint16_t error, uint16_t short_count);

 private:
  std::string directory_ = ".";
  std::map<uint16_t, int> open_;  // DOS handle -> host descriptor
  int fail_countdown_ = 0;
  uint16_t fail_error_ = 0;
  uint16_t fail_short_count_ = 0;
};

}  // namespace machine
