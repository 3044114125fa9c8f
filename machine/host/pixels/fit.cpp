/*
 * Places the screen in a frame of pixels and scales it there. Fit must run first: it works out the
 * rectangle and tabulates the source column of each picture column and the source line of each
 * picture row. RowsOf and Draw then work from those tables.
 */
#include "machine/host/pixels/fit.h"

#include <string.h>

#include <algorithm>

namespace host::pixels {

WindowPicture FitWindowPicture(int width, int height, int source_width) {
  if (width <= 0 || height <= 0 || source_width <= 0) return {};
  // The largest 4:3 that fits, then a whole multiple of the source width.
  int w = std::min(width, int(int64_t(height) * 4 / 3));
  // For a 1920x1080 frame and a source 320 wide, w is 1440, cut to 4 * 320 = 1280; h becomes 960
  // and the corner (320, 60).
  if (w >= source_width) w = w / source_width * source_width;
  int h = int(int64_t(w) * 3 / 4);
  if (w <= 0 || h <= 0) return {};
  return {(width - w) / 2, (height - h) / 2, w, h};
}

void ScaledScreen::Fit(int width, int height, ScreenSize size) {
  size_ = size;
  picture_ = FitWindowPicture(width, height, size.width);
  columns_.resize(size_t(picture_.width));
  for (int x = 0; x < picture_.width; ++x)
    columns_[size_t(x)] = SourceOf(x, picture_.width, size.width);
  lines_.resize(size_t(picture_.height));
  for (int y = 0; y < picture_.height; ++y)
    lines_[size_t(y)] = SourceOf(y, picture_.height, size.height);
}

ScaledScreen::Rows ScaledScreen::RowsOf(int first_line, int end_line) const {
  // lines_ never decreases, so binary search works; a line skipped when shrinking gives an empty
  // range.
  auto top = std::lower_bound(lines_.begin(), lines_.end(), first_line);
  auto bottom = std::lower_bound(lines_.begin(), lines_.end(), end_line);
  return {int(top - lines_.begin()), int(bottom - lines_.begin())};
}

void ScaledScreen::Draw(const uint8_t* rgba, Rows rows, const PixelFormat& f, uint8_t* frame,
                        size_t pitch) {
  packed_.resize(size_t(size_.width));
  int packed_line = -1;
  for (int y = rows.first; y < rows.end; ++y) {
    uint32_t* out = reinterpret_cast<uint32_t*>(frame + size_t(picture_.y + y) * pitch) + picture_.x;
    const int line = lines_[size_t(y)];
    // The row above was drawn in this same call from the same line, so its finished pixels can be
    // copied.
    if (y > rows.first && line == packed_line) {
      memcpy(out, reinterpret_cast<uint8_t*>(out) - pitch, size_t(picture_.width) * 4);
      continue;
    }
    const uint8_t* in = rgba + size_t(line) * size_.width * 4;
    for (int x = 0; x < size_.width; ++x, in += 4)
      packed_[size_t(x)] = (uint32_t(in[0]) >> f.red_loss) << f.red_shift |
                           (uint32_t(in[1]) >> f.green_loss) << f.green_shift |
                           (uint32_t(in[2]) >> f.blue_loss) << f.blue_shift | f.alpha;
    packed_line = line;
    for (int x = 0; x < picture_.width; ++x) out[x] = packed_[size_t(columns_[size_t(x)])];
  }
}

}  // namespace host::pixels
