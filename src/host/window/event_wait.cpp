#include "host/window/event_wait.h"

#include <SDL_syswm.h>
#include <poll.h>

#include <cerrno>
#include <ctime>

namespace window {

EventWait::EventWait(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    x11_fd_ = ConnectionNumber(info.info.x11.display);
  }
#else
  (void)window;
#endif
}

bool EventWait::Wait(int64_t timeout_ns) const {
  if (timeout_ns <= 0) return false;
  if (x11_fd_ >= 0) {
    // SDL's pump has read every complete event off the connection, so anything new makes
    // it readable. A signal ends the poll early as well.
    pollfd fd{x11_fd_, POLLIN, 0};
    const timespec timeout{static_cast<time_t>(timeout_ns / 1'000'000'000),
                           static_cast<long>(timeout_ns % 1'000'000'000)};
    const int ready = ::ppoll(&fd, 1, &timeout, nullptr);
    return ready != 0;
  }
  const int64_t ms = (timeout_ns + 999'999) / 1'000'000;
  return SDL_WaitEventTimeout(nullptr, static_cast<int>(ms < 1000 ? ms : 1000)) != 0;
}

}  // namespace window
