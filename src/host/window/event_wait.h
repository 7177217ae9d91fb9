// Sleeping until SDL has input or a deadline passes, with nanosecond deadlines.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace window {

class EventWait {
 public:
  // On X11 the wait is a poll of the display connection; elsewhere SDL's own wait, which
  // counts in whole milliseconds (rounded up).
  explicit EventWait(SDL_Window* window);
  // Call when SDL's event queue has just been emptied (SDL_PollEvent returned 0). Returns
  // true when input may be waiting, false when timeout_ns passed without any.
  bool Wait(int64_t timeout_ns) const;

 private:
  int x11_fd_ = -1;
};

}  // namespace window
