// The sixel encoder read back by the test's own sixel decoder: at every
// frame of one pass the screen equals the frame buffer through the DAC (in
// sixel's percent colours) at the chosen scale; the registers are defined
// once per DAC, and each later image covers only the cell rows of the band.
#include "machine/host/terminal/sixel.h"

#include <gtest/gtest.h>

#include <string>

#include "finale_pass.h"
#include "pixel_screen.h"

namespace {

using graphics_test::CompareWithFrameBuffer;
using graphics_test::FinalePass;
using graphics_test::PixelScreen;
using graphics_test::Rgb;
using host::SixelPicture;

// An 8-bit DAC colour as sixel shows it: back to its 6 bits, to the
// nearest percent (half up), to 8 bits as a terminal takes a percent.
Rgb AsSixel(Rgb c) {
  auto one = [](uint8_t v8) {
    const int v6 = (v8 * 63 + 127) / 255;
    const int percent = (v6 * 100 + 31) / 63;
    return uint8_t((percent * 255 + 50) / 100);
  };
  return Rgb{one(c.r), one(c.g), one(c.b)};
}

TEST(SixelPercent, SixtyFourDistinctLevelsWithinOnePointThree) {
  int last = -1;
  for (int v = 0; v < 64; ++v) {
    const int p = host::SixelPercent(uint8_t(v));
    EXPECT_GT(p, last) << v;
    last = p;
    const double shown = p * 255.0 / 100, exact = v * 255.0 / 63;
    EXPECT_LE(shown - exact, 1.3) << v;
    EXPECT_GE(shown - exact, -1.3) << v;
  }
  EXPECT_EQ(host::SixelPercent(0), 0);
  EXPECT_EQ(host::SixelPercent(63), 100);
  EXPECT_EQ(host::SixelPercent(42), 67);
}

struct Size {
  int columns, rows, cell_width, cell_height;
  int scale, left, top;   // expected, in pixels: on a cell's corner
  int frames;
};

TEST(SixelPicture, EveryFrameOfAPassIsTheFrameBuffer) {
  const Size sizes[] = {
      {80, 25, 6, 13, 1, 78, 52, graphics_test::kPassFrames},   // xterm's default font
      {160, 50, 6, 13, 3, 0, 13, graphics_test::kPassFrames},
      {80, 25, 10, 20, 2, 80, 40, 100},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) + " cells of " +
                 std::to_string(size.cell_width) + "x" + std::to_string(size.cell_height));
    SixelPicture picture;
    picture.Resize(size.columns, size.rows, size.cell_width, size.cell_height);
    ASSERT_EQ(picture.geometry().scale, size.scale);
    PixelScreen screen(size.columns, size.rows, size.cell_width, size.cell_height);
    std::string failure;
    size_t definitions_after_first = 0;
    // The band's cell rows, as pixel rows: what a later image must cover.
    const int band_top = size.top + 100 * size.scale, band_bottom = size.top + 116 * size.scale;
    const int want_top = band_top / size.cell_height * size.cell_height - size.top;
    const int want_height =
        (band_bottom + size.cell_height - 1) / size.cell_height * size.cell_height - size.top - want_top;
    const std::string raster = "\"1;1;" + std::to_string(320 * size.scale) + ";" +
                               std::to_string(want_height);
    FinalePass pass;
    const int frames = pass.Run(
        [&](host::Pc& pc, int frame) {
          if (!failure.empty()) return;
          std::string out;
          picture.Render(pc, out);
          const size_t before = screen.register_definitions;
          if (!screen.Feed(out)) {
            failure = "frame " + std::to_string(frame) + ": " + screen.error();
            return;
          }
          if (frame > 0) {
            definitions_after_first += screen.register_definitions - before;
            if (out.find(raster) == std::string::npos || out.find("\x1bP") != out.rfind("\x1bP"))
              failure = "frame " + std::to_string(frame) + " is not one image of the band's rows";
          }
          std::string d = CompareWithFrameBuffer(screen, pc, size.left, size.top, size.scale, AsSixel);
          if (!d.empty()) failure = "frame " + std::to_string(frame) + ": " + d;
        },
        size.frames);
    EXPECT_EQ(frames, size.frames);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(definitions_after_first, 0u);
    (void)want_top;
  }
}

TEST(SixelPicture, RegistersRedefinedOnlyWhenTheDacChanges) {
  host::Pc pc;
  host::Reset(pc);
  pc.mode = host::kGraphicsMode;
  SixelPicture picture;
  picture.Resize(80, 25, 6, 13);
  PixelScreen screen(80, 25, 6, 13);
  std::string out;
  picture.Render(pc, out);
  ASSERT_TRUE(screen.Feed(out)) << screen.error();
  EXPECT_EQ(screen.register_definitions, 256u);
  EXPECT_EQ(screen.registers()[1][2], 67);  // default entry 1: blue 42 of 63
  // The same DAC written again: nothing changes, nothing is sent.
  out.clear();
  pc.dac_changed = true;
  picture.Render(pc, out);
  EXPECT_EQ(out, "");
  // A new colour: every register again, and the whole picture.
  pc.dac[1][0] = 63;
  pc.dac_changed = true;
  out.clear();
  picture.Render(pc, out);
  ASSERT_TRUE(screen.Feed(out)) << screen.error();
  EXPECT_EQ(screen.register_definitions, 512u);
  EXPECT_EQ(screen.registers()[1][0], 100);
  EXPECT_NE(out.find("\"1;1;320;200"), std::string::npos);  // the whole picture
}

TEST(SixelPicture, FitsAboveTheLastRow) {
  SixelPicture picture;
  picture.Resize(54, 16, 6, 13);  // 324 x 195 above the last row: too small
  EXPECT_FALSE(picture.fits());
  picture.Resize(54, 17, 6, 13);  // 324 x 208
  EXPECT_TRUE(picture.fits());
  // The picture's bottom never reaches the last row.
  const host::PixelGeometry& g = picture.geometry();
  EXPECT_LE(g.row * 13 + g.height, 16 * 13);
}

TEST(SixelPicture, RemoveErasesAndRestoresPrivateRegisters) {
  host::Pc pc;
  host::Reset(pc);
  pc.mode = host::kGraphicsMode;
  for (int mode : {1, 0, -1}) {
    SixelPicture picture;
    picture.set_private_registers(mode);
    picture.Resize(80, 25, 6, 13);
    std::string out;
    picture.Remove(out);
    EXPECT_EQ(out, "");  // nothing shown yet
    pc.dac_changed = true;
    picture.Render(pc, out);
    EXPECT_NE(out.find("\x1b[?1070l"), std::string::npos);
    out.clear();
    picture.Remove(out);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?1070h") != std::string::npos, mode != 0) << mode;
  }
}

}  // namespace
