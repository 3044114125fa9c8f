// The PC's screen in a frame of pixels (a window, a console's frame
// buffer): where it goes, the largest 4:3 that fits, and its pixels scaled
// there by nearest neighbour, as 32-bit pixels of the frame's format.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "machine/host/pixels/screen.h"

namespace host::pixels {

// The geometry of the picture in a frame of `width` x `height`: the largest
// 4:3 rectangle that fits, its width brought down to a whole multiple of the
// screen's `source_width` when at least one fits; centred.
struct WindowPicture {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowPicture&, const WindowPicture&) = default;
};
WindowPicture FitWindowPicture(int width, int height, int source_width);

// The source pixel that frame pixel `i` (0-based inside the picture) of
// `size` shows, out of `source` pixels: nearest neighbour.
inline int SourceOf(int i, int size, int source) {
  return int((int64_t(i) * source) / size);
}

// A frame's 32-bit pixel: each 8-bit component shifted right by its loss,
// then left by its shift; `alpha` set in every pixel.
struct PixelFormat {
  int red_shift = 16, green_shift = 8, blue_shift = 0;
  int red_loss = 0, green_loss = 0, blue_loss = 0;
  uint32_t alpha = 0;
};

class ScaledScreen {
 public:
  // A frame of `width` x `height` showing a screen of `size`.
  void Fit(int width, int height, ScreenSize size);
  const WindowPicture& picture() const { return picture_; }

  // The frame rows [first, end), relative to the picture's top, that show
  // screen lines [first_line, end_line).
  struct Rows {
    int first = 0, end = 0;
  };
  Rows RowsOf(int first_line, int end_line) const;
  // Draws `rows` from the screen's `rgba` (4 bytes a pixel) into `frame`
  // (`pitch` bytes a row, the picture's corner at picture()'s x, y).
  void Draw(const uint8_t* rgba, Rows rows, const PixelFormat& format, uint8_t* frame,
            size_t pitch);

 private:
  ScreenSize size_{};
  WindowPicture picture_;
  std::vector<int> columns_, lines_;
  std::vector<uint32_t> packed_;
};

}  // namespace host::pixels
