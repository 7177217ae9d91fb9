// Waiting on a condition that another process or thread makes true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Waits up to `timeout` for `done`, checking every 40 ms. False when time ran out.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return true;
}

}  // namespace testing_support
