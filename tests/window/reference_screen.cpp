/*
 * Computes the picture a test expects and compares it with the one it got. Screen goes pixel by
 * pixel: text passes through TextPixel and GlyphDot to the tables Load reads from disk, and mode
 * 13h goes through the DAC and Scale6. Scaled then resamples such an image by area, FromRgba wraps
 * a rendered buffer in the same type, and Compare reports how two images differ. Images are stored
 * row by row from the top left, which every function here relies on.
 */
#include <cstdlib>
#include "reference_screen.h"

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "machine/host/text/cp437.h"

namespace reference {
namespace {

struct Tables {
  std::map<uint32_t, std::vector<uint8_t>> glyphs;  // code point -> 16 rows
  Rgb text[16];
};

// The files are parsed on the first call and kept for the rest of the run. If either cannot be
// opened the exception leaves the tables unset, so the next call tries again.
const Tables& Load() {
  static const Tables tables = [] {
    Tables t;
    std::ifstream hex(NALVI_UNIFONT_HEX);
    if (!hex) throw std::runtime_error("cannot read " NALVI_UNIFONT_HEX);
    std::string line;
    while (std::getline(hex, line)) {
      size_t colon = line.find(':');
      // Only glyphs 8 dots wide are kept: 16 rows of two hex digits make 32. Lines of another
      // length are skipped, and asking for such a character later throws in GlyphDot.
      if (colon == std::string::npos || line.size() - colon - 1 != 32) continue;
      uint32_t code = uint32_t(std::stoul(line.substr(0, colon), nullptr, 16));
      std::vector<uint8_t> rows;
      for (int i = 0; i < 16; ++i)
        rows.push_back(uint8_t(std::stoul(line.substr(colon + 1 + 2 * i, 2), nullptr, 16)));
      t.glyphs[code] = rows;
    }
    std::ifstream colours(NALVI_SOURCE_DIR "/docs/reference/vga-text16.txt");
    if (!colours) throw std::runtime_error("cannot read the text colour table");
    int index, r, g, b;
    std::string hash;
    while (colours >> index >> r >> g >> b >> hash) {
      // The colour comes from the hex field after its first character; r, g and b are read only to
      // step past them.
      unsigned v = unsigned(std::stoul(hash.substr(1), nullptr, 16));
      t.text[index] = Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    return t;
  }();
  return tables;
}

bool GlyphDot(uint8_t character, int line, int dot) {
  const Tables& t = Load();
  auto it = t.glyphs.find(uint32_t(host::Cp437ToUnicode(character)));
  if (it == t.glyphs.end()) throw std::runtime_error("no glyph");
  if (dot == 8) {
    // The ninth dot: the eighth again for C0h..DFh, else background.
    if (character < 0xC0 || character > 0xDF) return false;
    dot = 7;
  }
  // Bit 7 is the leftmost dot, so dot 0 shifts by 7 and dot 7 by 0.
  return (it->second[size_t(line)] >> (7 - dot)) & 1;
}

Rgb TextPixel(const host::Pc& pc, int64_t frame, int x, int y) {
  int column = x / 9, row = y / 16, dot = x % 9, line = y % 16;
  uint16_t cell = pc.text_cell(column, row);
  uint8_t character = uint8_t(cell), attribute = uint8_t(cell >> 8);
  const Tables& t = Load();
  Rgb fg = t.text[attribute & 0x0F], bg = t.text[(attribute >> 4) & 0x07];
  bool on = GlyphDot(character, line, dot);
  // Blinking characters are hidden for 16 frames of every 32.
  if ((attribute & 0x80) && (frame % 32) >= 16) on = false;
  // The cursor: scan lines 13 and 14, shown for 8 frames of every 16.
  if (column == pc.cursor_column && row == pc.cursor_row && (line == 13 || line == 14) &&
      (frame % 16) < 8)
    on = true;
  // The cursor is tested after blinking, so at frame 16 it still shows over a hidden character,
  // across all nine dots.
  return on ? fg : bg;
}

// Adding 31 before dividing by 63 rounds to nearest: 32 gives 8191 / 63 = 130, and 63 gives 255.
// Input must stay within 0 to 63 or the result wraps.
uint8_t Scale6(uint8_t v) { return uint8_t((int(v) * 255 + 31) / 63); }

}  // namespace

Image Screen(const host::Pc& pc, int64_t frame) {
  Image image;
  if (pc.mode == 0x13) {
    image.width = 320;
    image.height = 200;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t* c = pc.dac[pc.video[y * 320 + x]];
        image.pixels.push_back(Rgb{Scale6(c[0]), Scale6(c[1]), Scale6(c[2])});
      }
  } else {
    image.width = 720;
    image.height = 400;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 720; ++x) image.pixels.push_back(TextPixel(pc, frame, x, y));
  }
  return image;
}

namespace {

// The share of source pixel `s` (of `source`) in the area of target pixel
// `i` (of `size`).
double Share(int i, int size, int s, int source) {
  // Scaling 400 to 540, target pixel 1 spans 0.741 to 1.481 in source pixels, so source 0 gets
  // 0.35 and source 1 gets 0.65. Without overlap the share is 0.
  double a = double(i) * source / size, b = double(i + 1) * source / size;
  return std::max(0.0, std::min(b, s + 1.0) - std::max(a, double(s))) / (b - a);
}

}  // namespace

Image Scaled(const Image& screen, int width, int height, int x, int y, int w, int h) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(size_t(width) * height, Rgb{});
  // The source pixels target pixel i of `size` covers, in part or whole.
  auto first = [](int i, int size, int source) { return int(int64_t(i) * source / size); };
  // One past the last source pixel, rounded up so that a partly covered one is included.
  auto end = [](int i, int size, int source) {
    return int((int64_t(i + 1) * source + size - 1) / size);
  };
  for (int ty = 0; ty < h; ++ty) {
    for (int tx = 0; tx < w; ++tx) {
      double r = 0, g = 0, b = 0;
      for (int sy = first(ty, h, screen.height); sy < end(ty, h, screen.height); ++sy) {
        double wy = Share(ty, h, sy, screen.height);
        for (int sx = first(tx, w, screen.width); sx < end(tx, w, screen.width); ++sx) {
          double weight = wy * Share(tx, w, sx, screen.width);
          if (weight == 0) continue;
          Rgb p = screen.at(sx, sy);
          r += weight * p.r;
          g += weight * p.g;
          b += weight * p.b;
        }
      }
      // The weights add up to one, so adding 0.5 rounds without passing 255. The rectangle must
      // lie inside the target, as the index is unchecked.
      image.pixels[size_t(y + ty) * width + x + tx] =
          Rgb{uint8_t(r + 0.5), uint8_t(g + 0.5), uint8_t(b + 0.5)};
    }
  }
  return image;
}

Image FromRgba(const uint8_t* rgba, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
    image.pixels.push_back(Rgb{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]});
  return image;
}

std::string Compare(const Image& want, const Image& got, int tolerance) {
  char text[160];
  // Sizes must match before the loops below, which index both images by want's dimensions.
  if (want.width != got.width || want.height != got.height) {
    snprintf(text, sizeof text, "size %dx%d, want %dx%d", got.width, got.height, want.width,
             want.height);
    return text;
  }
  long differ = 0;
  int fx = -1, fy = -1;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      if (std::abs(want.at(x, y).r - got.at(x, y).r) > tolerance ||
          std::abs(want.at(x, y).g - got.at(x, y).g) > tolerance ||
          std::abs(want.at(x, y).b - got.at(x, y).b) > tolerance) {
        if (differ++ == 0) {
          fx = x;
          fy = y;
        }
      }
  if (!differ) return "";
  Rgb w = want.at(fx, fy), g = got.at(fx, fy);
  snprintf(text, sizeof text, "%ld pixels differ; first at (%d,%d): got %d,%d,%d want %d,%d,%d",
           differ, fx, fy, g.r, g.g, g.b, w.r, w.g, w.b);
  return text;
}

}  // namespace reference
