// The window front-end: the program in real time in an SDL2 window, with live sound.
//
// The machine and SDL share the program's thread. Frames are drawn when they look different
// from the last one drawn; in between, the thread sleeps in SDL's event wait until the next
// machine event or input. Keys become scan codes of set 1; Alt+Enter toggles full screen
// and is kept from the program; closing the window ends the program with exit code 0.
#pragma once

#include <functional>
#include <string>

#include "host/run/run.h"

namespace window {

// The launcher's entry (--display=window): available when a display is named and opens.
bool Available(const run::Options& options, std::string* error);
// Opens SDL's video on a driver that shows a window to a person: X11 when DISPLAY is set,
// then Wayland when WAYLAND_DISPLAY is; SDL_VIDEODRIVER, when set, chooses instead. False
// with the reason when none opens. Already open: true. RunWindowFrontEnd opens it itself.
bool OpenDisplay(std::string* error);
int RunWindowFrontEnd(const run::Options& options, const run::Program& program);

}  // namespace window
