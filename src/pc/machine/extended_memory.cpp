/*
 * Keeps zero-filled blocks under numbered handles and copies bytes in and out of them. Allocate
 * adds a block's size to in_use_ and Free takes it off, so in_use_ stays the sum of the block
 * sizes. Store and Load go through Check before they copy.
 */
#include "pc/machine/extended_memory.h"

#include <cstring>

namespace machine {

uint8_t ExtendedMemory::Allocate(uint32_t size_kb, platform::XmsHandle* handle) {
  *handle = 0;
  // In 32 bits, 4194304 KB would wrap to 0 bytes and pass the limit.
  const uint64_t bytes = uint64_t{size_kb} * 1024;
  if (in_use_ + bytes > limit_) return platform::kXmsOutOfMemory;
  if (blocks_.size() >= kHandles) return platform::kXmsOutOfHandles;
  // Numbering starts at 1, since 0 is what a failed call leaves in *handle.
  platform::XmsHandle next = 1;
  while (blocks_.count(next) != 0) ++next;
  blocks_[next].assign(bytes, 0);
  in_use_ += bytes;
  *handle = next;
  return platform::kXmsOk;
}

uint8_t ExtendedMemory::Free(platform::XmsHandle handle) {
  const auto it = blocks_.find(handle);
  if (it == blocks_.end()) return platform::kXmsInvalidHandle;
  in_use_ -= it->second.size();
  blocks_.erase(it);
  return platform::kXmsOk;
}

uint8_t ExtendedMemory::Check(platform::XmsHandle handle, uint32_t offset, uint32_t length) const {
  const auto it = blocks_.find(handle);
  if (it == blocks_.end()) return platform::kXmsInvalidHandle;
  if (length % 2 != 0) return platform::kXmsInvalidLength;
  // The 64-bit sum stops offset 0xFFFFFFFE plus length 2 from wrapping to 0.
  if (uint64_t{offset} + length > it->second.size()) return platform::kXmsInvalidOffset;
  return platform::kXmsOk;
}

uint8_t ExtendedMemory::Store(platform::XmsHandle handle, uint32_t offset, const void* from,
                              uint32_t length) {
  if (const uint8_t error = Check(handle, offset, length); error != platform::kXmsOk) return error;
  if (length > 0) std::memcpy(blocks_[handle].data() + offset, from, length);
  return platform::kXmsOk;
}

uint8_t ExtendedMemory::Load(platform::XmsHandle handle, uint32_t offset, void* to,
                             uint32_t length) const {
  if (const uint8_t error = Check(handle, offset, length); error != platform::kXmsOk) return error;
  if (length > 0) std::memcpy(to, blocks_.at(handle).data() + offset, length);
  return platform::kXmsOk;
}

}  // namespace machine
