// The window's connection to the X server, for waiting on it directly.
// (Apart from window.cpp so that Xlib's names stay out of it.)
#pragma once

#include <SDL.h>

namespace host {

// The file descriptor of the X server connection `window` lives on, or -1
// when it is not an X11 window (Wayland, SDL's offscreen driver).
int X11ConnectionFd(SDL_Window* window);

}  // namespace host
