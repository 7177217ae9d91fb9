/*
 * Hands out zeroed blocks and records the size of each, so that the total in use stays within a
 * limit and leftover blocks are freed with the heap.
 */
#include "pc/machine/heap.h"

#include <cassert>
#include <cstdlib>

namespace machine {

Heap::~Heap() {
  for (auto& [block, size] : blocks_) std::free(block);
}

bool Heap::Allocate(uint32_t size, void** block) {
  *block = nullptr;
  // Counts zero-size requests too: set to 2, the second call from now fails.
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) return false;
  // Succeeds with a null block, which Free ignores.
  if (size == 0) return true;
  if (in_use_ + size > limit_) return false;
  void* p = std::calloc(size, 1);
  if (!p) return false;
  blocks_.emplace(p, size);
  in_use_ += size;
  *block = p;
  return true;
}

void Heap::Free(void* block, uint32_t size) {
  if (!block) return;
  auto it = blocks_.find(block);
  assert(it != blocks_.end() && "freeing a block that is not allocated");
  assert(it->second == size && "freeing a block with another size than it was allocated with");
  if (it == blocks_.end()) return;
  (void)size;
  in_use_ -= it->second;
  blocks_.erase(it);
  std::free(block);
}

}  // namespace machine
