// Extended memory as the XMS driver hands it out: blocks named by handles, reached only by
// copying to and from conventional memory, within a limit like the PC's installed memory.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "pc/platform.h"

namespace machine {

class ExtendedMemory {
 public:
  static constexpr uint64_t kDefaultLimit = uint64_t{64} * 1024 * 1024;
  // The driver's handle table (HIMEM's default).
  static constexpr size_t kHandles = 32;

  uint8_t Allocate(uint32_t size_kb, platform::XmsHandle* handle);
  uint8_t Free(platform::XmsHandle handle);
  uint8_t Store(platform::XmsHandle handle, uint32_t offset, const void* from, uint32_t length);
  uint8_t Load(platform::XmsHandle handle, uint32_t offset, void* to, uint32_t length) const;
  void SetLimit(uint64_t bytes) { limit_ = bytes; }
  uint64_t InUse() const { return in_use_; }

 private:
  // The block's bytes for [offset, offset + length), or an error code.
  uint8_t Check(platform::XmsHandle handle, uint32_t offset, uint32_t length) const;

  std::map<platform::XmsHandle, std::vector<uint8_t>> blocks_;
  uint64_t in_use_ = 0;
  uint64_t limit_ = kDefaultLimit;
};

}  // namespace machine
