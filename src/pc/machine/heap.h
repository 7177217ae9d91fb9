// The DOS heap: blocks without a size of their own, a limit like conventional memory's,
// and fault injection for tests. Every block's size is checked when it is freed.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace machine {

class Heap {
 public:
  static constexpr uint64_t kDefaultLimit = 600 * 1024;

  ~Heap();
  // False when the heap is exhausted (or an injected failure is due).
  bool Allocate(uint32_t size, void** block);
  void Free(void* block, uint32_t size);
  void SetLimit(uint64_t bytes) { limit_ = bytes; }
  void FailAllocationAt(int nth) { fail_countdown_ = nth; }
  uint64_t InUse() const { return in_use_; }

 private:
  std::unordered_map<void*, uint32_t> blocks_;
  uint64_t in_use_ = 0;
  uint64_t limit_ = kDefaultLimit;
  int fail_countdown_ = 0;
};

}  // namespace machine
