// The sixel encoder read back by the test's own sixel decoder: at every
// frame of one pass the screen equals the frame buffer through the DAC (in
// sixel's percent colours) at the chosen scale; the registers are defined
// once per DAC, and each later image covers only the cell rows of the band.
#include "machine/host/terminal/sixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "finale_pass.h"
#include "pixel_screen.h"
#include "tests/support/pc_writes.h"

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
  int registers;          // the terminal's, as the probe read them; 0 unknown
  int scale, left, top;   // expected, in pixels: on a cell's corner
  int frames;
};

TEST(SixelPicture, EveryFrameOfAPassIsTheFrameBuffer) {
  const Size sizes[] = {
      {80, 25, 6, 13, 256, 1, 78, 52, graphics_test::kPassFrames},   // xterm's default font
      {160, 50, 6, 13, 1024, 3, 0, 13, graphics_test::kPassFrames},
      {80, 25, 10, 20, 256, 2, 80, 40, 100},
      // A VT340's 16 registers, unknown or said: each image its own.
      {80, 25, 6, 13, 0, 1, 78, 52, graphics_test::kPassFrames},
      {160, 50, 6, 13, 16, 3, 0, 13, 200},
      // mlterm's 10x22 cells: the picture ends inside a cell row.
      {80, 25, 10, 22, 256, 2, 80, 44, graphics_test::kPassFrames},
      {160, 50, 10, 22, 256, 5, 0, 22, 300},
      {80, 25, 10, 22, 0, 2, 80, 44, 300},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) + " cells of " +
                 std::to_string(size.cell_width) + "x" + std::to_string(size.cell_height) + ", " +
                 std::to_string(size.registers) + " registers");
    SixelPicture picture;
    picture.set_registers(size.registers);
    picture.Resize(size.columns, size.rows, size.cell_width, size.cell_height);
    ASSERT_EQ(picture.geometry().scale, size.scale);
    const bool shared = size.registers >= 256;
    EXPECT_EQ(picture.shared_registers(), shared);
    PixelScreen screen(size.columns, size.rows, size.cell_width, size.cell_height);
    screen.register_limit = std::min(256, size.registers > 0 ? size.registers : 16);
    std::string failure;
    size_t definitions_after_first = 0;
    // The band's cell rows, as pixel rows: what a later image must cover.
    const int band_top = size.top + 100 * size.scale, band_bottom = size.top + 116 * size.scale;
    const int want_top = band_top / size.cell_height * size.cell_height - size.top;
    const int want_height =
        (band_bottom + size.cell_height - 1) / size.cell_height * size.cell_height - size.top - want_top;
    // Whole cells wide: the picture's width out to its last cell's edge.
    const int want_width = (320 * size.scale + size.cell_width - 1) / size.cell_width * size.cell_width;
    const std::string raster = "\"1;1;" + std::to_string(want_width) + ";" +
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
    // Shared: defined once. Own: each image defines what it draws.
    if (shared) EXPECT_EQ(definitions_after_first, 0u);
    else EXPECT_GT(definitions_after_first, 0u);
    (void)want_top;
  }
}

TEST(SixelPicture, RegistersRedefinedOnlyWhenTheDacChanges) {
  host::Pc pc;
  host::Reset(pc);
  pc.mode = host::kGraphicsMode;
  SixelPicture picture;
  picture.set_registers(256);
  picture.Resize(80, 25, 6, 13);
  PixelScreen screen(80, 25, 6, 13);
  std::string out;
  picture.Render(pc, out);
  ASSERT_TRUE(screen.Feed(out)) << screen.error();
  EXPECT_EQ(screen.register_definitions, 256u);
  EXPECT_EQ(screen.registers()[1][2], 67);  // default entry 1: blue 42 of 63
  // The same DAC written again: nothing changes, nothing is sent.
  out.clear();
  pc_writes::DacWritten(pc);
  picture.Render(pc, out);
  EXPECT_EQ(out, "");
  // A new colour: every register again, and the whole picture.
  pc.dac[1][0] = 63;
  pc_writes::DacWritten(pc);
  out.clear();
  picture.Render(pc, out);
  ASSERT_TRUE(screen.Feed(out)) << screen.error();
  EXPECT_EQ(screen.register_definitions, 512u);
  EXPECT_EQ(screen.registers()[1][0], 100);
  // The whole picture, in whole cells: 320x200 out to 324x208.
  EXPECT_NE(out.find("\"1;1;324;208"), std::string::npos);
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
    for (int registers : {256, 16}) {
      SixelPicture picture;
      picture.set_private_registers(mode);
      picture.set_registers(registers);
      picture.Resize(80, 25, 6, 13);
      std::string out;
      picture.Remove(out);
      EXPECT_EQ(out, "");  // nothing shown yet
      pc_writes::DacWritten(pc);
      picture.Render(pc, out);
      EXPECT_NE(out.find(registers >= 256 ? "\x1b[?1070l" : "\x1b[?1070h"), std::string::npos);
      out.clear();
      picture.Remove(out);
      EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
      // Left as the probe found it; set where it did not say.
      EXPECT_EQ(out.substr(out.rfind("\x1b[?1070")), mode == 0 ? "\x1b[?1070l" : "\x1b[?1070h")
          << mode;
    }
  }
}

// A screen of many colours on a terminal of 16 registers: a picture with
// at most 16 colours a cell row is exact, one image a row; a cell row of
// more shows its 16 most used exactly and the rest as the nearest.
TEST(SixelPicture, MoreColoursThanRegisters) {
  host::Pc pc;
  host::Reset(pc);
  pc.mode = host::kGraphicsMode;
  for (int i = 0; i < 256; ++i) {
    pc.dac[i][0] = uint8_t(i & 63);
    pc.dac[i][1] = uint8_t((i >> 2) & 63);
    pc.dac[i][2] = uint8_t(63 - (i & 63));
  }
  // Each cell row's first colour black, the surround's: the images' cells
  // are padded in it without a seventeenth register.
  for (int i = 0; i < 256; i += 16) pc.dac[i][0] = pc.dac[i][1] = pc.dac[i][2] = 0;
  pc_writes::DacWritten(pc);
  uint8_t* fb = pc.video + (host::kGraphicsBase - host::kVideoBase);
  // Cell rows of 13 pixels; row r's colours are 16r .. 16r+15, in stripes.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) fb[y * 320 + x] = uint8_t(((y / 13) * 16 + x / 20) & 255);
  SixelPicture picture;
  picture.set_registers(16);
  picture.Resize(80, 25, 6, 13);
  ASSERT_EQ(picture.geometry().scale, 1);
  PixelScreen screen(80, 25, 6, 13);
  screen.register_limit = 16;
  std::string out;
  picture.Render(pc, out);
  ASSERT_TRUE(screen.Feed(out)) << screen.error();
  EXPECT_EQ(screen.sixel_images, 16u);  // 200 rows from row 4 of 13 pixels
  EXPECT_EQ(CompareWithFrameBuffer(screen, pc, 78, 52, 1, AsSixel), "");

  // Row 0 of the picture now holds 20 colours; 4 of them drawn in one
  // column each, the rest in wide stripes.
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 320; ++x) fb[y * 320 + x] = uint8_t(x < 4 ? 200 + x : x / 20);
  for (int y = 0; y < 13; ++y) pc_writes::RowsWritten(pc, y, y);
  out.clear();
  picture.Render(pc, out);
  ASSERT_TRUE(screen.Feed(out)) << screen.error();
  for (int x = 0; x < 320; ++x) {
    const Rgb got = screen.At(78 + x, 52 + 6);
    const Rgb exact = AsSixel(graphics_test::VgaPixel(pc, x, 6));
    if (x >= 4) EXPECT_EQ(got, exact) << x;
    else EXPECT_FALSE(got == Rgb{}) << x;  // the nearest, never a hole
  }
}

}  // namespace
