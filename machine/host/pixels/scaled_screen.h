// The PC's screen as a frontend with pixels of its own shows it (a window,
// a framebuffer): drawn as the VGA sent it to the monitor (720x400 in text
// mode, 320x200 in mode 13h) and shown with the monitor's 4:3 shape, as
// large as the target allows, centred on black: scaled by whole factors and
// then by area (MakeAreaTaps), so that it stays sharp and every row has the
// same height. Only what changed is drawn again.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "machine/host/pc/changes.h"
#include "machine/host/pc/pc.h"
#include "machine/host/pixels/screen.h"

namespace host::pixels {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The place of the picture on a target of `width` x `height`: the largest
// 4:3 rectangle that fits, centred.
Rect FitPicture(int width, int height);

// How `size` target pixels along one axis show `source` pixels: the source
// scaled by the largest whole factor that fits, by nearest neighbour, then
// to `size` by the share of each of those pixels in the target pixel's
// area. So a target pixel blends only where two source pixels meet inside
// it, every source pixel gets the same share of the picture (each text row
// and each VGA line the same height), and at a whole multiple it is nearest
// neighbour. Target pixel i takes `count[i]` source pixels from `first[i]`,
// with the weights from `weight[offset[i]]` on, in 1/kAreaOne, summing to
// kAreaOne.
constexpr int kAreaOne = 1024;
struct AreaTaps {
  std::vector<int> first, count, offset;
  std::vector<uint16_t> weight;
};
AreaTaps MakeAreaTaps(int source, int size);

// Pixels of 32 bits, `pitch` bytes from one row to the next. A pixel of
// 8-bit channels r, g, b is (r >> r_loss) << r_shift | (g >> g_loss) <<
// g_shift | (b >> b_loss) << b_shift | opaque.
struct Target {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  size_t pitch = 0;
  uint8_t r_shift = 16, g_shift = 8, b_shift = 0;
  uint8_t r_loss = 0, g_loss = 0, b_loss = 0;
  uint32_t opaque = 0;
};

class ScaledScreen {
 public:
  ScaledScreen();

  // Brings `target` up to date with the PC's screen at `frame` (the PC's
  // frame number: the blink phase). Draws everything when `all` (the
  // target's pixels are not those drawn last: a new or exposed target),
  // when the target's size or the mode changed; otherwise only the target
  // rows that show screen lines that changed. Adds the rectangles drawn to
  // `drawn`: the whole target when everything was.
  void Update(const Pc& pc, int64_t frame, const Target& target, bool all,
              std::vector<Rect>& drawn);

  // The picture's place on the target at the last Update.
  const Rect& picture() const { return picture_; }

 private:
  // The place and the taps for a target of this size and the screen `size`.
  void Fit(const Target& target, ScreenSize size);
  // Draws the target rows that show screen lines [first, end); returns
  // their rectangle.
  Rect Scale(int first, int end, ScreenSize size, const Target& target);

  std::vector<uint8_t> rgba_;  // the PC's screen, as last drawn
  std::vector<bool> dirty_;    // the screen lines to draw again
  int target_width_ = -1, target_height_ = -1;
  Rect picture_;
  AreaTaps columns_, lines_;  // target pixels from screen pixels, across and down
  int source_height_ = 0;     // the screen's height they were made for
  std::vector<uint32_t> across_;  // lines being drawn, scaled across

  // What the target shows.
  uint8_t mode_ = 0xFF;
  bool cursor_ = false, blink_ = false;
  uint8_t cursor_column_ = 0xFF, cursor_row_ = 0xFF;
  ScreenChanges changes_;  // what changed since the last Update
};

}  // namespace host::pixels
