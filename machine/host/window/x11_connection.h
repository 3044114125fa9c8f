// The window's connection to the X server, for waiting on it directly.
// (Apart from window.cpp so that Xlib's names stay out of it.)
#pragma once

#include <SDL.h>

namespace host {

// The file descriptor of the X server connection `window` lives on, or -1
// when it is not an X11 window (Wayland, SDL's offscreen driver). From then
// on a lost connection no longer ends the process: X11ConnectionLost().
int X11ConnectionFd(SDL_Window* window);

// The X server went away (it ended, the network dropped): nothing more can
// be shown, and no call into SDL's video may be made again.
bool X11ConnectionLost();

}  // namespace host
