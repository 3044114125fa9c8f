// What the window tests do to an X11 window besides typing into it:
//
//   x11_window close WINDOW-ID   ask it to close, as a window manager's close
//                                button does (a WM_DELETE_WINDOW message)
//   x11_window grab WINDOW-ID    its pixels as the X server has them, as a
//                                binary PPM (P6) on standard output
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// An X error (a window gone, one reaching off the screen) fails the call
// that made it, with a message of ours, instead of ending the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

int Close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

// One colour channel of `pixel` under `mask`, as 8 bits.
unsigned Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long top = mask >> shift;
  unsigned long value = (pixel & mask) >> shift;
  return unsigned(value * 255 / top);
}

int Grab(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    fprintf(stderr, "x11_window: no window %#lx\n", window);
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                            unsigned(attributes.height), AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "x11_window: cannot read the pixels of %#lx (is all of it on the screen?)\n",
            window);
    return 1;
  }
  std::string out = "P6\n" + std::to_string(image->width) + " " + std::to_string(image->height) +
                    "\n255\n";
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      out += char(Channel(pixel, image->red_mask));
      out += char(Channel(pixel, image->green_mask));
      out += char(Channel(pixel, image->blue_mask));
    }
  XDestroyImage(image);
  return fwrite(out.data(), 1, out.size(), stdout) == out.size() && fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "grab") != 0)) {
    fprintf(stderr, "usage: x11_window close|grab WINDOW-ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "x11_window: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreError);
  Window window = Window(strtoul(argv[2], nullptr, 0));
  int status = strcmp(argv[1], "close") == 0 ? Close(display, window) : Grab(display, window);
  XCloseDisplay(display);
  return status;
}
