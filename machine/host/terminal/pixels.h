// Where the 320x200 screen goes when the terminal draws real pixels (kitty
// graphics, sixel), and its colours.
//
// Each VGA pixel becomes an s x s square, s the largest whole number at
// which the picture fits the terminal. Square, not the 4:3 a monitor gave
// the screen: 320x200 at 4:3 needs pixels 1.2 times as high as wide, which
// whole numbers give exactly only at 5x6 (1600x1200 terminal pixels); any
// other scale would make rows of two heights. Square pixels keep every
// stroke of the font the same width, at every size.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "machine/host/text/colour.h"
#include "machine/host/pc/changes.h"
#include "machine/host/pc/pc.h"

namespace host {

// A cell larger than this is a wrong answer, taken as an unknown size.
inline constexpr int kMaxCellPixels = 512;
// The largest scale drawn: a picture 3840 pixels wide, a 4K screen's width.
// A larger terminal gets it centred.
inline constexpr int kMaxPixelScale = 12;

// Whether `width` x `height` can be a terminal's cell.
inline bool SaneCellSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxCellPixels && height <= kMaxCellPixels;
}

struct PixelGeometry {
  int scale = 0;                    // 0: the terminal is smaller than 320x200 pixels
  int width = 0, height = 0;        // the picture, in terminal pixels
  int column = 0, row = 0;          // 0-based cell of its top-left corner
  int x_offset = 0, y_offset = 0;   // pixels into that cell
  int cell_width = 0, cell_height = 0;
};

// The picture centred in `columns` x `rows` cells of `cell_width` x
// `cell_height` pixels. `cell_aligned`: the corner on a cell's corner (sixel
// draws from the cursor's cell). `spare_rows`: cell rows kept free at the
// bottom (a sixel image that touches the last row scrolls the screen).
inline PixelGeometry FitPixels(int columns, int rows, int cell_width, int cell_height,
                               bool cell_aligned, int spare_rows) {
  PixelGeometry g;
  if (columns <= 0 || rows <= spare_rows || !SaneCellSize(cell_width, cell_height)) return g;
  // Up to 65535 cells of kMaxCellPixels: more than an int holds.
  const int64_t area_width = int64_t(columns) * cell_width;
  const int64_t area_height = int64_t(rows - spare_rows) * cell_height;
  const int64_t sx = area_width / kGraphicsWidth, sy = area_height / kGraphicsHeight;
  const int scale = int(std::min<int64_t>({sx, sy, kMaxPixelScale}));
  if (scale <= 0) return g;
  g.scale = scale;
  g.width = kGraphicsWidth * scale;
  g.height = kGraphicsHeight * scale;
  g.cell_width = cell_width;
  g.cell_height = cell_height;
  int64_t left = (area_width - g.width) / 2, top = (area_height - g.height) / 2;
  if (cell_aligned) {
    left -= left % cell_width;
    top -= top % cell_height;
  }
  g.column = int(left / cell_width);
  g.row = int(top / cell_height);
  g.x_offset = int(left % cell_width);
  g.y_offset = int(top % cell_height);
  return g;
}

}  // namespace host
