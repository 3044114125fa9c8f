// The screen scaled to a pixel frontend's target: the picture's place, the
// area weights, the pixels against the reference worked out in floating
// point (in the target's own pixel layout, its rows' padding untouched), and
// updates after a change: the same pixels as drawing everything again, with
// every pixel that changed inside the rectangles said to be drawn.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "machine/host/pc/pc.h"
#include "machine/host/pixels/scaled_screen.h"
#include "reference_screen.h"
#include "tests/support/pc_writes.h"

namespace {

using host::pixels::Rect;

// ---------------------------------------------------------------- geometry

struct FitCase {
  int width, height;
  Rect want;
};

// The largest 4:3 that fits, centred, whatever the screen's own size.
const FitCase kFitCases[] = {
    {720, 540, {0, 0, 720, 540}},
    {1000, 700, {33, 0, 933, 699}},
    {1024, 768, {0, 0, 1024, 768}},
    {1440, 1080, {0, 0, 1440, 1080}},
    {1920, 1080, {240, 0, 1440, 1080}},
    {2000, 2000, {0, 250, 2000, 1500}},
    {640, 480, {0, 0, 640, 480}},
    {400, 600, {0, 150, 400, 300}},
    {300, 240, {0, 7, 300, 225}},
    {1, 1, {0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0}},
};

TEST(ScaledScreenGeometry, LargestFourToThreeCentred) {
  for (const FitCase& c : kFitCases) {
    Rect got = host::pixels::FitPicture(c.width, c.height);
    EXPECT_EQ(got, c.want) << c.width << "x" << c.height << ": got " << got.x << "," << got.y
                           << " " << got.width << "x" << got.height;
  }
}

// Along each axis: every target pixel's weights add up to one; every source
// pixel gets the same share (size/source of a pixel: each text row and each
// VGA line equally high); a target pixel blends at most the two source
// pixels that meet inside it when the picture is larger; at a whole
// multiple it is nearest neighbour, one source pixel with all the weight.
TEST(ScaledScreenTaps, EverySourcePixelTheSameShare) {
  using host::pixels::kAreaOne;
  const int sizes[][2] = {{400, 540}, {400, 768}, {400, 400}, {400, 800}, {400, 1080},
                          {720, 720}, {720, 1024}, {720, 1440}, {720, 933},
                          {200, 480}, {200, 540}, {200, 768}, {320, 720}, {320, 1024},
                          {320, 960}, {400, 300}, {720, 640}, {200, 7}};
  for (const auto& [source, size] : sizes) {
    SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(size));
    host::pixels::AreaTaps taps = host::pixels::MakeAreaTaps(source, size);
    ASSERT_EQ(taps.first.size(), size_t(size));
    std::vector<double> share(size_t(source), 0.0);
    for (int i = 0; i < size; ++i) {
      int sum = 0;
      for (int t = 0; t < taps.count[size_t(i)]; ++t) {
        int s = taps.first[size_t(i)] + t;
        ASSERT_GE(s, 0);
        ASSERT_LT(s, source);
        int w = taps.weight[size_t(taps.offset[size_t(i)] + t)];
        sum += w;
        share[size_t(s)] += double(w) / kAreaOne;
      }
      EXPECT_EQ(sum, kAreaOne) << "target pixel " << i;
      if (size >= source) {
        EXPECT_LE(taps.count[size_t(i)], 2) << "target pixel " << i;
      }
      if (size % source == 0) {
        EXPECT_EQ(taps.count[size_t(i)], 1) << "target pixel " << i;
        EXPECT_EQ(taps.first[size_t(i)], i * source / size) << "target pixel " << i;
      }
    }
    // Rounding each weight to 1/1024 moves a share by at most half of that
    // per target pixel it touches.
    const double want = double(size) / source;
    const double slack = (want + 2) * 0.5 / kAreaOne;
    for (int s = 0; s < source; ++s) EXPECT_NEAR(share[size_t(s)], want, slack) << "source " << s;
  }
}

// ---------------------------------------------------------------- pixels

// A target in memory: rows `pad` bytes longer than the pixels, the padding
// filled with a byte no pixel is made of.
constexpr uint8_t kPadding = 0xA5;

struct Layout {
  const char* name;
  uint8_t r_shift, g_shift, b_shift, r_loss, g_loss, b_loss;
  uint32_t opaque;
};

const Layout kLayouts[] = {
    {"XRGB8888", 16, 8, 0, 0, 0, 0, 0},
    {"ABGR8888", 0, 8, 16, 0, 0, 0, 0xFF000000u},
    {"RGB565 in 32 bits", 11, 5, 0, 3, 2, 3, 0},
};

class Buffer {
 public:
  Buffer(int width, int height, const Layout& layout, int pad = 12)
      : layout_(layout), pad_(pad),
        bytes_(size_t(width * 4 + pad) * size_t(height), kPadding) {
    target_.pixels = bytes_.data();
    target_.width = width;
    target_.height = height;
    target_.pitch = size_t(width * 4 + pad);
    target_.r_shift = layout.r_shift;
    target_.g_shift = layout.g_shift;
    target_.b_shift = layout.b_shift;
    target_.r_loss = layout.r_loss;
    target_.g_loss = layout.g_loss;
    target_.b_loss = layout.b_loss;
    target_.opaque = layout.opaque;
  }
  const host::pixels::Target& target() const { return target_; }

  uint32_t At(int x, int y) const {
    uint32_t v;
    memcpy(&v, bytes_.data() + size_t(y) * target_.pitch + size_t(x) * 4, 4);
    return v;
  }

  // The pixels as 8-bit RGB, each channel's lost bits zero; "" when every
  // pixel has the opaque bits and the padding is untouched, else why not.
  std::string Read(reference::Image& image) const {
    image = {};
    image.width = target_.width;
    image.height = target_.height;
    for (int y = 0; y < target_.height; ++y) {
      for (int x = 0; x < target_.width; ++x) {
        uint32_t v = At(x, y);
        if ((v & layout_.opaque) != layout_.opaque)
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " not opaque";
        auto channel = [&](uint8_t shift, uint8_t loss) {
          return uint8_t(((v >> shift) & (0xFFu >> loss)) << loss);
        };
        image.pixels.push_back(reference::Rgb{channel(layout_.r_shift, layout_.r_loss),
                                              channel(layout_.g_shift, layout_.g_loss),
                                              channel(layout_.b_shift, layout_.b_loss)});
      }
      for (int i = 0; i < pad_; ++i)
        if (bytes_[size_t(y) * target_.pitch + size_t(target_.width) * 4 + size_t(i)] != kPadding)
          return "the padding of row " + std::to_string(y) + " written";
    }
    return "";
  }

  // An image quantised as this layout keeps it.
  reference::Image Quantised(reference::Image image) const {
    for (reference::Rgb& p : image.pixels) {
      p.r = uint8_t(p.r >> layout_.r_loss << layout_.r_loss);
      p.g = uint8_t(p.g >> layout_.g_loss << layout_.g_loss);
      p.b = uint8_t(p.b >> layout_.b_loss << layout_.b_loss);
    }
    return image;
  }
  int Tolerance() const {
    return 1 << std::max({layout_.r_loss, layout_.g_loss, layout_.b_loss});
  }

  bool operator==(const Buffer& other) const { return bytes_ == other.bytes_; }

 private:
  host::pixels::Target target_;
  Layout layout_;
  int pad_;
  std::vector<uint8_t> bytes_;
};

void PutCell(host::Pc& pc, int column, int row, uint8_t c, uint8_t attribute) {
  uint32_t at = host::kTextBase - host::kVideoBase + 2u * (row * host::kTextColumns + column);
  pc.video[at] = c;
  pc.video[at + 1] = attribute;
}

// A text screen of every character and colour, none blinking, the cursor
// on it.
host::Pc TextScreen() {
  host::Pc pc;
  host::Reset(pc);
  for (int row = 0; row < host::kTextRows; ++row)
    for (int column = 0; column < host::kTextColumns; ++column)
      PutCell(pc, column, row, uint8_t(row * 80 + column), uint8_t((row * 11 + column * 3) & 0x7F));
  pc.cursor_column = 7;
  pc.cursor_row = 4;
  return pc;
}

// Mode 13h with stripes, checks and a ramp of the DAC.
host::Pc GraphicsScreen() {
  host::Pc pc;
  host::Reset(pc);
  pc.mode = host::kGraphicsMode;
  uint8_t* fb = pc.video + (host::kGraphicsBase - host::kVideoBase);
  for (int y = 0; y < host::kGraphicsHeight; ++y)
    for (int x = 0; x < host::kGraphicsWidth; ++x)
      fb[y * host::kGraphicsWidth + x] = uint8_t(y < 100 ? (x / 3 + y) : ((x ^ y) & 1) * 15 + 40);
  for (int i = 0; i < 256; ++i) {
    pc.dac[i][0] = uint8_t(i % 64);
    pc.dac[i][1] = uint8_t((i * 5) % 64);
    pc.dac[i][2] = uint8_t(63 - i % 64);
  }
  return pc;
}

TEST(ScaledScreenPixels, TheReferenceScaledInEveryLayout) {
  const int sizes[][2] = {{720, 540}, {1000, 700}, {1440, 1080}, {400, 600}, {300, 240}};
  const int64_t frame = 3;  // the cursor shown
  for (bool graphics : {false, true}) {
    const host::Pc from = graphics ? GraphicsScreen() : TextScreen();
    host::Pc pc;
    host::Reset(pc);
    pc_writes::CopyScreen(pc, from);
    const reference::Image screen = reference::Screen(pc, frame);
    for (const auto& [width, height] : sizes) {
      for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(std::string(graphics ? "mode 13h" : "text") + " at " + std::to_string(width) +
                     "x" + std::to_string(height) + " in " + layout.name);
        Buffer buffer(width, height, layout);
        host::pixels::ScaledScreen scaled;
        std::vector<Rect> drawn;
        scaled.Update(pc, frame, buffer.target(), false, drawn);
        EXPECT_EQ(drawn, (std::vector<Rect>{{0, 0, width, height}}));
        EXPECT_EQ(scaled.picture(), host::pixels::FitPicture(width, height));
        reference::Image got;
        ASSERT_EQ(buffer.Read(got), "");
        const Rect place = scaled.picture();
        reference::Image want = buffer.Quantised(reference::Scaled(
            screen, width, height, place.x, place.y, place.width, place.height));
        EXPECT_EQ(reference::Compare(want, got, buffer.Tolerance()), "");
      }
    }
  }
}

// ---------------------------------------------------------------- updates

// One change to the PC's screen, made on `pc` (the source the shown PC
// copies), at a frame.
struct Step {
  const char* name;
  void (*change)(host::Pc& pc);
  int64_t frame;
  bool small;  // only a part of the target is drawn again
};

const Step kTextSteps[] = {
    {"a cell in row 12", [](host::Pc& pc) { PutCell(pc, 40, 12, 'X', 0x1E); }, 1, true},
    {"a cell in the last row", [](host::Pc& pc) { PutCell(pc, 79, 24, '#', 0x4F); }, 2, true},
    {"a cell in the first row", [](host::Pc& pc) { PutCell(pc, 0, 0, 'A', 0x07); }, 3, true},
    {"the cursor moved", [](host::Pc& pc) { pc.cursor_column = 30, pc.cursor_row = 20; }, 4, true},
    {"the cursor's blink phase", [](host::Pc&) {}, 8, true},
    {"a blinking cell", [](host::Pc& pc) { PutCell(pc, 10, 6, 'B', 0x8F); }, 9, true},
    {"the characters' blink phase", [](host::Pc&) {}, 16, true},
    {"nothing", [](host::Pc&) {}, 17, true},
    {"mode 13h", [](host::Pc& pc) { pc = GraphicsScreen(); }, 18, false},
};

const Step kGraphicsSteps[] = {
    {"row 0",
     [](host::Pc& pc) { pc.video[host::kGraphicsBase - host::kVideoBase + 5] ^= 0x55; }, 1, true},
    {"rows 99 and 100",
     [](host::Pc& pc) {
       memset(pc.video + host::kGraphicsBase - host::kVideoBase + 99 * 320, 7, 2 * 320);
     },
     2, true},
    {"row 199",
     [](host::Pc& pc) { pc.video[host::kGraphicsBase - host::kVideoBase + 199 * 320] = 200; }, 3,
     true},
    {"nothing", [](host::Pc&) {}, 9, true},
    {"a colour", [](host::Pc& pc) { pc.dac[7][0] = 63; }, 10, false},
    {"text mode", [](host::Pc& pc) { pc = TextScreen(); }, 11, false},
};

bool Inside(int x, int y, const std::vector<Rect>& rects) {
  for (const Rect& r : rects)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

void CheckSteps(host::Pc from, const Step* steps, size_t count, int width, int height) {
  const Layout& layout = kLayouts[0];
  host::Pc pc;
  host::Reset(pc);
  pc_writes::CopyScreen(pc, from);
  Buffer kept(width, height, layout);
  host::pixels::ScaledScreen scaled;
  std::vector<Rect> drawn;
  scaled.Update(pc, 0, kept.target(), true, drawn);
  for (size_t i = 0; i < count; ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(std::string(step.name) + " at " + std::to_string(width) + "x" +
                 std::to_string(height));
    const Buffer before = kept;
    step.change(from);
    pc_writes::CopyScreen(pc, from);
    drawn.clear();
    scaled.Update(pc, step.frame, kept.target(), false, drawn);

    // The same as everything drawn afresh.
    Buffer fresh(width, height, layout);
    host::pixels::ScaledScreen afresh;
    std::vector<Rect> all;
    afresh.Update(pc, step.frame, fresh.target(), true, all);
    EXPECT_TRUE(kept == fresh) << "the update differs from drawing everything";

    // Every pixel that changed is in a rectangle said to be drawn.
    int64_t area = 0, changed = 0;
    for (const Rect& r : drawn) area += int64_t(r.width) * r.height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (kept.At(x, y) != before.At(x, y)) {
          ++changed;
          if (!Inside(x, y, drawn)) {
            ADD_FAILURE() << "pixel " << x << "," << y << " changed outside what was drawn";
            return;
          }
        }
    if (step.small) {
      EXPECT_LT(area, int64_t(width) * height / 4) << "more drawn than the change needs";
    }
    EXPECT_EQ(changed > 0, std::string(step.name) != "nothing");
  }
}

TEST(ScaledScreenUpdates, OnlyWhatChangedAndAllOfIt) {
  const int sizes[][2] = {{720, 540}, {1000, 700}, {733, 551}};
  for (const auto& [width, height] : sizes) {
    CheckSteps(TextScreen(), kTextSteps, std::size(kTextSteps), width, height);
    CheckSteps(GraphicsScreen(), kGraphicsSteps, std::size(kGraphicsSteps), width, height);
  }
}

// A target of another size is drawn whole, in its own place.
TEST(ScaledScreenUpdates, ANewSizeIsDrawnWhole) {
  const host::Pc pc = TextScreen();
  host::pixels::ScaledScreen scaled;
  std::vector<Rect> drawn;
  Buffer small(720, 540, kLayouts[0]);
  scaled.Update(pc, 0, small.target(), true, drawn);
  Buffer large(1000, 700, kLayouts[0]);
  drawn.clear();
  scaled.Update(pc, 0, large.target(), false, drawn);
  EXPECT_EQ(drawn, (std::vector<Rect>{{0, 0, 1000, 700}}));
  EXPECT_EQ(scaled.picture(), (Rect{33, 0, 933, 699}));
  reference::Image got;
  ASSERT_EQ(large.Read(got), "");
  EXPECT_EQ(reference::Compare(reference::Scaled(reference::Screen(pc, 0), 1000, 700, 33, 0, 933, 699),
                               got, 1),
            "");
}

}  // namespace
