#include "machine/host/window/x11_connection.h"

#include <SDL_syswm.h>
#include <signal.h>

namespace host {
namespace {

volatile sig_atomic_t connection_lost = 0;

#if defined(SDL_VIDEO_DRIVER_X11) && defined(NALVI_HAVE_XLIB)
#define NALVI_KEEP_GOING 1
// Xlib's own answer to a lost connection prints a line and ends the
// process; these return instead, and Xlib then treats the display as dead,
// so every later call on it does nothing.
int QuietIoError(Display*) { return 0; }
void KeepGoing(Display*, void*) { connection_lost = 1; }
#endif

}  // namespace

int X11ConnectionFd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display) {
#ifdef NALVI_KEEP_GOING
    XSetIOErrorHandler(QuietIoError);
    XSetIOErrorExitHandler(info.info.x11.display, KeepGoing, nullptr);
#endif
    return ConnectionNumber(info.info.x11.display);
  }
#else
  (void)window;
#endif
  return -1;
}

bool X11ConnectionLost() { return connection_lost != 0; }

}  // namespace host
