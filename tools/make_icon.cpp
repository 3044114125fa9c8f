// Build tool: the desktop icon, from the program's own pictures: the
// finale's letter N in the shipped font and colours, on a clear ground
// (colour 0, the screen's background), as PNG files of the icon theme's
// sizes, each scaled by each glyph pixel's share of the icon pixel's area.
//
//   make_icon FONT PALETTE OUT_DIR SIZE...   writes OUT_DIR/SIZExSIZE/nalvi.png
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/host/pixels/png.h"

namespace {

constexpr int kGlyph = 16;
constexpr int kFirstCode = 32;
constexpr char kLetter = 'N';

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The share of source pixel s (of n) in the area of icon pixel i (of m).
double Share(int i, int m, int s, int n) {
  double a = double(i) * n / m, b = double(i + 1) * n / m;
  return std::max(0.0, std::min(b, s + 1.0) - std::max(a, double(s))) / (b - a);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: make_icon FONT PALETTE OUT_DIR SIZE...\n");
    return 2;
  }
  const std::string font = ReadAll(argv[1]), palette = ReadAll(argv[2]);
  if (font.size() < 15872 || palette.size() < 768) {
    fprintf(stderr, "make_icon: %s or %s is too short\n", argv[1], argv[2]);
    return 1;
  }
  // The glyph as RGBA, column by column in the font: byte col*16 + row.
  double rgba[kGlyph][kGlyph][4];
  const size_t glyph = size_t(kLetter - kFirstCode) * kGlyph * kGlyph;
  for (int col = 0; col < kGlyph; ++col)
    for (int row = 0; row < kGlyph; ++row) {
      uint8_t index = uint8_t(font[glyph + size_t(col) * kGlyph + size_t(row)]);
      double* p = rgba[row][col];
      for (int c = 0; c < 3; ++c) p[c] = (uint8_t(palette[index * 3u + c]) & 63) * 255.0 / 63;
      p[3] = index == 0 ? 0 : 255;
    }
  for (int a = 4; a < argc; ++a) {
    const int size = atoi(argv[a]);
    if (size <= 0 || size > 1024) {
      fprintf(stderr, "make_icon: bad size %s\n", argv[a]);
      return 2;
    }
    std::vector<uint8_t> out(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // Colours weighted by their cover, so the clear ground adds none.
        double sum[4] = {0, 0, 0, 0};
        for (int row = 0; row < kGlyph; ++row) {
          double wy = Share(y, size, row, kGlyph);
          if (wy == 0) continue;
          for (int col = 0; col < kGlyph; ++col) {
            double w = wy * Share(x, size, col, kGlyph);
            if (w == 0) continue;
            const double* p = rgba[row][col];
            for (int c = 0; c < 3; ++c) sum[c] += w * p[3] / 255 * p[c];
            sum[3] += w * p[3];
          }
        }
        uint8_t* o = &out[(size_t(y) * size + x) * 4];
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(sum[3] > 0 ? sum[c] * 255 / sum[3] + 0.5 : 0);
        o[3] = uint8_t(sum[3] + 0.5);
      }
    std::string folder = std::string(argv[3]) + "/" + argv[a] + "x" + argv[a];
    mkdir(argv[3], 0755);
    mkdir(folder.c_str(), 0755);
    std::string png = host::pixels::EncodePng(out.data(), size, size);
    std::ofstream file(folder + "/nalvi.png", std::ios::binary | std::ios::trunc);
    file.write(png.data(), std::streamsize(png.size()));
    if (!file) {
      fprintf(stderr, "make_icon: cannot write %s/nalvi.png\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}
