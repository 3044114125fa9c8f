// The PC's screen worked out pixel by pixel, independently of the frontends:
// the glyphs read straight from the font's .hex file, the text colours from
// the measured table in docs/reference/, the DAC's 6 bits scaled to 8 with
// rounding. Tests compare what the frontends show against this.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine/host/pc/pc.h"

namespace reference {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The screen `pc` shows at frame `frame` (blink phase), at its own size.
Image Screen(const host::Pc& pc, int64_t frame);

// What a frontend that scales shows on a `width` x `height` target: the
// screen scaled into the rectangle at (x, y) of size w x h by each pixel's
// share of the target pixel's area (worked out here in floating point),
// black around.
Image Scaled(const Image& screen, int width, int height, int x, int y, int w, int h);

// An RGBA buffer as an Image.
Image FromRgba(const uint8_t* rgba, int width, int height);

// "" when equal (each channel within `tolerance`); else where they first
// differ and how many pixels do.
std::string Compare(const Image& want, const Image& got, int tolerance = 0);

}  // namespace reference
