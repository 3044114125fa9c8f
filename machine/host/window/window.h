// The window frontend: the emulated PC in a window of its own (SDL2), the
// screen exact to the dot, the PC's keyboard, the real clock.
//
// The screen is drawn as the VGA sent it to the monitor (720x400 in text
// mode, 320x200 in mode 13h) and shown with the monitor's 4:3 shape, as
// large as the window allows, centred on black: scaled by whole factors and
// then by area (MakeAreaTaps), so that it stays sharp and every row has the
// same height. Only what changed is drawn again.
//
// Keys the frontend keeps for itself: Alt+Enter (full screen), Ctrl+F5
// (a PNG of the screen). Ctrl+Break, Ctrl+C and closing the window are the
// console's interrupt key.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/host/pc/pc.h"

namespace host {

// The geometry of the picture in a window of `width` x `height`: the
// largest 4:3 rectangle that fits, centred.
struct WindowPicture {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowPicture&, const WindowPicture&) = default;
};
WindowPicture FitWindowPicture(int width, int height);

// How `size` window pixels along one axis show `source` pixels: the source
// scaled by the largest whole factor that fits, by nearest neighbour, then
// to `size` by the share of each of those pixels in the window pixel's
// area. So a window pixel blends only where two source pixels meet inside
// it, every source pixel gets the same share of the picture (each text row
// and each VGA line the same height), and at a whole multiple it is nearest
// neighbour. Window pixel i takes `count[i]` source pixels from `first[i]`,
// with the weights from `weight[offset[i]]` on, in 1/kAreaOne, summing to
// kAreaOne.
constexpr int kAreaOne = 1024;
struct AreaTaps {
  std::vector<int> first, count, offset;
  std::vector<uint16_t> weight;
};
AreaTaps MakeAreaTaps(int source, int size);

// The next free "nalvi_NNNN.png" in `directory`, written with the PC's
// screen; returns the path written, or "" and a reason in `error`.
std::string SaveScreenshot(const Pc& pc, int64_t frame, const std::string& directory,
                           std::string& error);

struct WindowOptions {
  // The PC's time in nanoseconds; empty: the real monotonic clock. Tests
  // give a clock of their own so the blink phase is theirs.
  std::function<int64_t()> clock;
};

// The video drivers a window for a person may be opened with, as a list
// for SDL_VIDEODRIVER: of the list `requested` names (SDL_VIDEODRIVER's),
// only x11 and wayland; when it names none, x11 where `display` (DISPLAY)
// is set and wayland where `wayland` (WAYLAND_DISPLAY) is. Empty, with the
// reason in one line in `error`, when that leaves none: SDL's other drivers
// (offscreen, dummy, the console's) show nothing on a desktop.
std::string RealDisplayDrivers(const char* requested, const char* display, const char* wayland,
                               std::string& error);

// Opens the window and makes the frontend; nullptr and a reason a person
// can read, in one line, in `error` when there is no display to open it on
// (what the video libraries said meanwhile on standard error is in it).
std::unique_ptr<Frontend> OpenWindowFrontend(Pc& pc, std::string& error,
                                             const WindowOptions& options = {});

// For tests: the frontend's SDL_Window, nullptr once the window is closed.
void* WindowHandle(Frontend& window_frontend);

}  // namespace host
