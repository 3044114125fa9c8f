// The window frontend: the emulated PC in a window of its own (SDL2), the
// screen exact to the dot, the PC's keyboard, the real clock.
//
// The screen is shown as large as the window allows, sharp, centred on
// black (pixels::ScaledScreen); only what changed is drawn again.
//
// Keys the frontend keeps for itself: Alt+Enter (full screen), Ctrl+F5
// (a PNG of the screen). Ctrl+Break, Ctrl+C and closing the window are the
// console's interrupt key.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "machine/host/pc/pc.h"
#include "machine/host/realtime/real_clock.h"

namespace host {

// The video drivers a window for a person may be opened with, as a list
// for SDL_VIDEODRIVER: of the list `requested` names (SDL_VIDEODRIVER's),
// only x11 and wayland; when it names none, x11 where `display` (DISPLAY)
// is set and wayland where `wayland` (WAYLAND_DISPLAY) is. Empty, with the
// reason in one line in `error`, when that leaves none: SDL's other drivers
// (offscreen, dummy, the console's) show nothing on a desktop.
std::string RealDisplayDrivers(const char* requested, const char* display, const char* wayland,
                               std::string& error);

// Opens the window and makes the frontend, on `clock` (the real one for a
// person's run); nullptr and a reason a person can read, in one line, in
// `error` when there is no display to open it on (what the video libraries
// said meanwhile on standard error is in it).
std::unique_ptr<Frontend> OpenWindowFrontend(Pc& pc, std::unique_ptr<const Clock> clock,
                                             std::string& error);

}  // namespace host
