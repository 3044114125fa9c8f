// One pass of the finale (both messages) on the headless PC, with the
// shipped font (or another) and palette, calling back at every frame the program waits
// for in mode 13h. And what a pixel-drawing terminal must show for it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <cstring>
#include <vector>

#include "machine/host/text/colour.h"
#include "machine/host/headless/headless.h"
#include "pixel_screen.h"
#include "tests/support/scratch_dir.h"

namespace graphics_test {

// Frames of one pass: two messages of 31 characters, 17 frames each.
constexpr int kPassFrames = 2 * 31 * 17;

class FinalePass {
 public:
  // `font`: the bytes of another softrock.fnt; empty, the shipped one.
  explicit FinalePass(const std::string& font = std::string()) {
    for (const char* name : {"softrock.fnt", "pallette.col"})
      if (font.empty() || std::string(name) != "softrock.fnt")
        std::filesystem::copy_file(std::filesystem::path(NALVI_ASSETS_DIR) / name, dir_ / name);
    if (!font.empty()) std::ofstream(dir_ / "softrock.fnt", std::ios::binary) << font;
  }

  // Runs the program through the form to one pass of the finale; `frame`
  // gets the PC at each of its frames (counted from 0). Returns the frames seen.
  int Run(const std::function<void(host::Pc&, int)>& frame, int frames = kPassFrames) {
    host::Headless h(dir_.string());
    h.Type("Jo\rjo\r18\rnowhere\rnone\r\r\r\r\r\r");
    h.Key(host::key::kEnter);
    int seen = 0;
    h.on_frame = [&](int64_t) {
      if (h.pc.mode != host::kGraphicsMode) return;
      frame(h.pc, seen);
      if (++seen == frames) h.exit(0);
    };
    h.Run();
    return seen;
  }

 private:
  test::ScratchDir scratch_;
  const std::filesystem::path& dir_ = scratch_.path();
};

// The VGA pixel (x, y) of `pc` through its DAC, as 8 bits.
inline Rgb VgaPixel(const host::Pc& pc, int x, int y) {
  const uint8_t* c = pc.dac[pc.frame_buffer()[y * host::kGraphicsWidth + x]];
  return Rgb{host::Expand6(c[0] & 63), host::Expand6(c[1] & 63), host::Expand6(c[2] & 63)};
}

// Compares the screen with the PC's frame buffer shown at `scale` from
// screen pixel (left, top), `colour` mapping the DAC's 8-bit colours to
// what the method can show; outside the picture, black. The first
// difference, or "".
inline std::string CompareWithFrameBuffer(const PixelScreen& screen, const host::Pc& pc, int left,
                                          int top, int scale, Rgb (*colour)(Rgb) = nullptr) {
  Rgb palette[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = pc.dac[i];
    palette[i] = Rgb{host::Expand6(c[0] & 63), host::Expand6(c[1] & 63), host::Expand6(c[2] & 63)};
    if (colour) palette[i] = colour(palette[i]);
  }
  const int w = screen.width(), h = screen.height();
  // Kept from call to call: a pass compares a thousand screens.
  static thread_local std::vector<Rgb> want, got;
  want.assign(size_t(w) * h, Rgb{});
  for (int y = 0; y < host::kGraphicsHeight * scale; ++y) {
    const uint8_t* line = pc.frame_buffer() + (y / scale) * host::kGraphicsWidth;
    Rgb* row = &want[size_t(top + y) * w + left];
    for (int x = 0; x < host::kGraphicsWidth * scale; ++x) row[x] = palette[line[x / scale]];
  }
  screen.Composite(got);
  if (memcmp(got.data(), want.data(), got.size() * sizeof(Rgb)) == 0) return "";
  size_t i = 0;
  while (got[i] == want[i]) ++i;
  const int x = int(i % size_t(w)), y = int(i / size_t(w));
  const bool inside = x >= left && x < left + host::kGraphicsWidth * scale && y >= top &&
                      y < top + host::kGraphicsHeight * scale;
  auto text = [](Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  };
  return "screen pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + text(got[i]) +
         " not " + text(want[i]) +
         (inside ? " (VGA pixel " + std::to_string((x - left) / scale) + "," +
                       std::to_string((y - top) / scale) + ")"
                 : " (surround)");
}

}  // namespace graphics_test
