// The kitty graphics encoder read back by the test's own decoder: at every
// frame of one pass of the finale the screen equals the frame buffer through
// the DAC at the chosen scale; one image, updated in place; only the band's
// rows sent after the first frame; deleted on Remove.
#include "machine/host/terminal/kitty.h"

#include <gtest/gtest.h>

#include <string>

#include "finale_pass.h"
#include "pixel_screen.h"
#include "tests/support/pc_writes.h"

namespace {

using graphics_test::CompareWithFrameBuffer;
using graphics_test::FinalePass;
using graphics_test::PixelScreen;
using graphics_test::Rgb;
using host::KittyPicture;

struct Size {
  int columns, rows, cell_width, cell_height;
  int scale, left, top;  // expected: centred in pixels
  int frames;            // of the pass to look at
};

TEST(KittyPicture, EveryFrameOfAPassIsTheFrameBuffer) {
  const Size sizes[] = {
      {80, 25, 9, 20, 2, 40, 50, graphics_test::kPassFrames},    // kitty's default cell: 720x500
      {160, 50, 9, 20, 4, 80, 100, graphics_test::kPassFrames},  // 1440x1000
      {80, 24, 6, 13, 1, 80, 56, 100},                           // a small font: 480x312
      {100, 30, 10, 21, 3, 20, 15, 100},                         // 1000x630: offsets inside a cell
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    KittyPicture picture;
    picture.Resize(size.columns, size.rows, size.cell_width, size.cell_height);
    ASSERT_EQ(picture.geometry().scale, size.scale);
    PixelScreen screen(size.columns, size.rows, size.cell_width, size.cell_height);
    std::string failure;
    // After the first frame, each frame edits the band's rows and no others.
    const std::string band = ",y=" + std::to_string(100 * size.scale) + ",s=" +
                             std::to_string(320 * size.scale) + ",v=" +
                             std::to_string(16 * size.scale) + ",";
    FinalePass pass;
    const int frames = pass.Run(
        [&](host::Pc& pc, int frame) {
      if (!failure.empty()) return;
      std::string out;
      picture.Render(pc, out);
      if (frame > 0 && (out.find(band) == std::string::npos || out.find("a=T") != std::string::npos ||
                        out.find("a=f,r=1,f=24") != out.rfind("a=f,r=1,f=24")))
        failure = "frame " + std::to_string(frame) + " sends more than the band: " + out.substr(0, 80);
      if (!screen.Feed(out)) {
        failure = "frame " + std::to_string(frame) + ": " + screen.error();
        return;
      }
      if (screen.images() != 1 || screen.placements() != 1) {
        failure = "frame " + std::to_string(frame) + ": " + std::to_string(screen.images()) +
                  " images";
        return;
      }
      std::string d = CompareWithFrameBuffer(screen, pc, size.left, size.top, size.scale);
      if (!d.empty()) failure = "frame " + std::to_string(frame) + ": " + d;
    }, size.frames);
    EXPECT_EQ(frames, size.frames);
    EXPECT_EQ(failure, "");

    std::string out;
    picture.Remove(out);
    ASSERT_TRUE(screen.Feed(out)) << screen.error();
    EXPECT_EQ(screen.images(), 0u);
    out.clear();
    picture.Remove(out);  // nothing left to delete
    EXPECT_EQ(out, "");
  }
}

TEST(KittyPicture, OnlyChangedRowsAreSent) {
  // A frame where only rows 100 to 115 changed edits exactly those rows.
  host::Pc pc;
  host::Reset(pc);
  pc.mode = host::kGraphicsMode;
  KittyPicture picture;
  picture.Resize(80, 25, 9, 20);
  std::string out;
  picture.Render(pc, out);
  ASSERT_NE(out.find("a=T"), std::string::npos);
  out.clear();
  picture.Render(pc, out);
  EXPECT_EQ(out, "");  // nothing changed: nothing sent
  for (int y = 100; y <= 115; ++y) pc_writes::RowsWritten(pc, y, y);
  picture.Render(pc, out);
  EXPECT_EQ(out.find("a=T"), std::string::npos);
  EXPECT_NE(out.find("a=f,r=1,f=24,i=20033,x=0,y=200,s=640,v=32,"), std::string::npos) << out.substr(0, 80);
  // A new DAC sends the whole picture again, still as an edit of the image.
  out.clear();
  pc.dac[5][0] = 63;
  pc_writes::DacWritten(pc);
  picture.Render(pc, out);
  EXPECT_NE(out.find("y=0,s=640,v=400,"), std::string::npos);
}

TEST(KittyPicture, TooSmallDoesNotFit) {
  KittyPicture picture;
  picture.Resize(40, 12, 8, 16);  // 320x192 pixels
  EXPECT_FALSE(picture.fits());
  picture.Resize(40, 13, 8, 16);  // 320x208
  EXPECT_TRUE(picture.fits());
  picture.Resize(80, 25, 0, 0);   // cell size unknown
  EXPECT_FALSE(picture.fits());
}

TEST(Base64, KnownValues) {
  struct Case { std::string in, out; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\x00\x10", 3), "/wAQ"},
  };
  for (const Case& c : cases) {
    std::string out;
    host::AppendBase64(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
