// The graphics screen in the terminal: where the picture goes, the colours
// of its cells against an area average computed here from the frame buffer,
// and which cells each frame sends again. What Render appends is read by a
// real terminal emulator (libvterm).
#include "machine/host/terminal/half_blocks.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "machine/host/text/colour.h"
#include "machine/host/text/sequences.h"
#include "machine/host/pc/pc.h"
#include "tests/support/pc_writes.h"
#include "tests/support/vterm_screen.h"

namespace {

using host::ColourDepth;
using host::FitPicture;
using host::HalfBlockPicture;
using host::PictureGeometry;

// ---------------------------------------------------------------- helpers

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A colour as a terminal cell holds it at a depth: packed RGB for 24-bit,
// the palette number for 256 and 16 colours (ANSI order for 16).
constexpr uint32_t kDefaultColour = 0xFFFFFF00u;  // never set by the output
constexpr uint32_t kWrongKind = 0xFFFFFF01u;      // RGB where an index was due, or back

uint32_t Code(ColourDepth depth, const Rgb& c) {
  switch (depth) {
    case ColourDepth::kTrue: return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    case ColourDepth::k256: return host::Nearest256(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
    case ColourDepth::k16: {
      // PC colour bits blue 1, green 2, red 4; ANSI red 1, green 2, blue 4.
      uint32_t pc = host::Nearest16(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
      return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
    }
  }
  return kWrongKind;
}

// A real terminal emulator of the given size, fed what Render appends,
// read back as half-block pixels.
class Terminal : public test::VtermScreen {
 public:
  using VtermScreen::VtermScreen;

  bool Marked(int column, int row) const { return Char(column, row) == 'X'; }

  // The two pixels the cell shows, top and bottom, as colour codes of `depth`.
  struct Pixels {
    uint32_t top, bottom;
    bool operator==(const Pixels&) const = default;
  };
  Pixels At(int column, int row, ColourDepth depth) const {
    uint32_t fg = ColourCode(Foreground(column, row), depth);
    uint32_t bg = ColourCode(Background(column, row), depth);
    switch (Char(column, row)) {
      case 0:
      case ' ': return {bg, bg};
      case 0x2580: return {fg, bg};
      case 0x2584: return {bg, fg};
      default: return {kWrongKind, kWrongKind};
    }
  }

 private:
  static uint32_t ColourCode(const Colour& c, ColourDepth depth) {
    switch (c.kind) {
      case Colour::kDefault: return kDefaultColour;
      case Colour::kRgb: return depth == ColourDepth::kTrue ? c.value : kWrongKind;
      case Colour::kIndexed: return depth == ColourDepth::kTrue ? kWrongKind : c.value;
    }
    return kWrongKind;
  }
};

int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  int64_t lo = a0 > b0 ? a0 : b0, hi = a1 < b1 ? a1 : b1;
  return hi > lo ? hi - lo : 0;
}

// Pixel (px, py) of a picture `width` x `pixel_rows`: the average of the
// source pixels under it weighted by the area they share with it, rounded
// to nearest. Lengths are in units of 1/width of a source pixel across and
// 1/pixel_rows down, so every overlap is a whole number.
Rgb Average(const host::Pc& pc, int width, int pixel_rows, int px, int py) {
  const uint8_t* frame = pc.frame_buffer();
  int64_t sum[3] = {0, 0, 0}, area = 0;
  const int64_t x0 = int64_t(px) * 320, x1 = x0 + 320;
  const int64_t y0 = int64_t(py) * 200, y1 = y0 + 200;
  for (int sy = int(y0 / pixel_rows); sy < 200 && int64_t(sy) * pixel_rows < y1; ++sy) {
    int64_t dy = Overlap(int64_t(sy) * pixel_rows, int64_t(sy + 1) * pixel_rows, y0, y1);
    for (int sx = int(x0 / width); sx < 320 && int64_t(sx) * width < x1; ++sx) {
      int64_t a = dy * Overlap(int64_t(sx) * width, int64_t(sx + 1) * width, x0, x1);
      const uint8_t* dac = pc.dac[frame[sy * 320 + sx]];
      for (int c = 0; c < 3; ++c) sum[c] += a * host::Expand6(dac[c]);
      area += a;
    }
  }
  return {int((2 * sum[0] + area) / (2 * area)), int((2 * sum[1] + area) / (2 * area)),
          int((2 * sum[2] + area) / (2 * area))};
}

// What cell (column, row) of the terminal should show now.
Terminal::Pixels Expected(const host::Pc& pc, const PictureGeometry& g, ColourDepth depth,
                          int column, int row) {
  int x = column - g.left, y = row - g.top;
  if (x < 0 || y < 0 || x >= g.width || y >= g.height) {
    uint32_t black = Code(depth, Rgb{});
    return {black, black};
  }
  return {Code(depth, Average(pc, g.width, 2 * g.height, x, 2 * y)),
          Code(depth, Average(pc, g.width, 2 * g.height, x, 2 * y + 1))};
}

// Every cell of the terminal against Expected; reports the first few misses.
bool ExpectScreen(const Terminal& term, const host::Pc& pc, int columns, int rows,
                  ColourDepth depth, const std::string& when) {
  PictureGeometry g = FitPicture(columns, rows);
  int misses = 0;
  for (int row = 0; row < rows && misses < 5; ++row)
    for (int column = 0; column < columns && misses < 5; ++column) {
      Terminal::Pixels want = Expected(pc, g, depth, column, row);
      Terminal::Pixels got = term.At(column, row, depth);
      if (got == want) continue;
      ++misses;
      ADD_FAILURE() << when << ": cell (" << column << "," << row << ") shows " << std::hex
                    << got.top << "/" << got.bottom << ", want " << want.top << "/"
                    << want.bottom << std::dec;
    }
  return misses == 0;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_ = std::make_unique<host::Pc>();
    host::Reset(*pc_);
    pc_->mode = host::kGraphicsMode;
    std::memset(frame(), 0, 320 * 200);
  }
  uint8_t* frame() { return pc_->video + (host::kGraphicsBase - host::kVideoBase); }
  host::Pc& pc() { return *pc_; }

  void Fill(int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = y0; y < y1; ++y) {
      std::memset(frame() + y * 320 + x0, colour, size_t(x1 - x0));
      pc_writes::RowsWritten(*pc_, y, y);
    }
  }
  // Four blocks with borders that cut through cells at most sizes: colour 1
  // (blue) and 4 (red) above row 102, 2 (green) and 14 (yellow) below, split
  // at column 100.
  void Blocks() {
    Fill(0, 0, 100, 102, 1);
    Fill(100, 0, 320, 102, 4);
    Fill(0, 102, 100, 200, 2);
    Fill(100, 102, 320, 200, 14);
  }
  // The scroller's band: rows 100-115 shifted left one pixel, a new column
  // of a 16x16 gradient square entering at the right.
  void ScrollBand(int step) {
    for (int y = 100; y < 116; ++y) {
      uint8_t* line = frame() + y * 320;
      std::memmove(line, line + 1, 319);
      line[319] = step % 17 == 16 ? 0 : uint8_t(1 + (step % 17) * 16 + (y - 100));
      pc_writes::RowsWritten(*pc_, y, y);
    }
  }

  std::unique_ptr<host::Pc> pc_;
};

struct Size { int columns, rows; };
std::ostream& operator<<(std::ostream& os, const Size& s) {
  return os << s.columns << "x" << s.rows;
}

// ---------------------------------------------------------------- geometry

TEST(PictureGeometryTest, FitsTheLargestFourByThreeRectangleCentred) {
  struct Case { int columns, rows; PictureGeometry want; };
  const Case cases[] = {
      {80, 25, {7, 0, 66, 25}},      // 66 x 50 pixels
      {160, 50, {13, 0, 133, 50}},   // 133 x 100 pixels
      {81, 24, {8, 0, 64, 24}},
      {80, 50, {0, 10, 80, 30}},     // too narrow for 50 rows: width decides
      {40, 40, {0, 12, 40, 15}},
      {400, 200, {0, 25, 400, 150}}, // more pixels than the source: enlarged
      {3, 1, {0, 0, 2, 1}},
      {2, 1, {0, 0, 2, 1}},
      {1, 1, {0, 0, 0, 0}},          // no room for one cell of the right shape
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows);
    PictureGeometry g = FitPicture(c.columns, c.rows);
    EXPECT_EQ(g.left, c.want.left);
    EXPECT_EQ(g.top, c.want.top);
    EXPECT_EQ(g.width, c.want.width);
    EXPECT_EQ(g.height, c.want.height);
    if (g.width == 0) continue;
    // Inside the terminal, centred to within one cell.
    EXPECT_LE(g.left + g.width, c.columns);
    EXPECT_LE(g.top + g.height, c.rows);
    EXPECT_LE(std::abs((c.columns - g.width - g.left) - g.left), 1);
    EXPECT_LE(std::abs((c.rows - g.height - g.top) - g.top), 1);
    // width : 2 * height is 4 : 3 as nearly as whole cells allow, the side
    // that limits it filling the terminal.
    EXPECT_TRUE(g.width == 8 * g.height / 3 || g.height == 3 * g.width / 8);
    EXPECT_TRUE(g.height == c.rows || g.width == c.columns);
  }
}

TEST_F(PictureTest, PictureCoversItsRectangleAndTheRestIsPaintedBlack) {
  const Size sizes[] = {{80, 25}, {160, 50}, {80, 50}, {101, 30}, {3, 1}};
  Fill(0, 0, 320, 200, 15);  // white everywhere
  for (const Size& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s);
    HalfBlockPicture picture;
    picture.Resize(s.columns, s.rows);
    std::string out;
    picture.Render(pc(), ColourDepth::kTrue, out);
    Terminal term(s.columns, s.rows);
    term.Feed(out);
    PictureGeometry g = FitPicture(s.columns, s.rows);
    const uint32_t white = 0xFFFFFF, black = 0;
    for (int row = 0; row < s.rows; ++row)
      for (int column = 0; column < s.columns; ++column) {
        bool inside = column >= g.left && column < g.left + g.width && row >= g.top &&
                      row < g.top + g.height;
        uint32_t want = inside ? white : black;
        ASSERT_EQ(term.At(column, row, ColourDepth::kTrue), (Terminal::Pixels{want, want}))
            << "cell (" << column << "," << row << ")";
      }
  }
}

// ---------------------------------------------------------------- colours

TEST_F(PictureTest, CellsShowTheAreaAverageOfTheSourcePixels) {
  Blocks();
  const Size sizes[] = {{80, 25}, {160, 50}, {100, 37}, {57, 19}, {400, 200}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s);
    HalfBlockPicture picture;
    picture.Resize(s.columns, s.rows);
    std::string out;
    picture.Render(pc(), ColourDepth::kTrue, out);
    Terminal term(s.columns, s.rows);
    term.Feed(out);
    ExpectScreen(term, pc(), s.columns, s.rows, ColourDepth::kTrue, "blocks");
  }
}

TEST_F(PictureTest, CellsStraddlingABorderMixTheirColoursByArea) {
  // At 80x25 an output pixel is 320/66 source columns by 4 source rows.
  // Column 20 covers x 96.97..101.82: 5/8 of it blue (0,0,170), 3/8 red
  // (170,0,0). Cell row 12's lower pixel covers rows 100..103: half blue or
  // red above row 102, half green (0,170,0) or yellow (255,255,85) below.
  Blocks();
  HalfBlockPicture picture;
  picture.Resize(80, 25);
  std::string out;
  picture.Render(pc(), ColourDepth::kTrue, out);
  Terminal term(80, 25);
  term.Feed(out);
  struct Case { int column, row; Rgb top, bottom; };
  const Case cases[] = {
      {7 + 0, 0, {0, 0, 170}, {0, 0, 170}},        // all blue
      {7 + 20, 0, {64, 0, 106}, {64, 0, 106}},     // 3/8 red, 5/8 blue
      {7 + 0, 12, {0, 0, 170}, {0, 85, 85}},       // blue over blue and green
      {7 + 65, 12, {170, 0, 0}, {213, 128, 43}},   // red over red and yellow
      {7 + 20, 12, {64, 0, 106}, {80, 101, 69}},   // all four under one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cell " << c.column << "," << c.row);
    EXPECT_EQ(term.At(c.column, c.row, ColourDepth::kTrue),
              (Terminal::Pixels{Code(ColourDepth::kTrue, c.top),
                                Code(ColourDepth::kTrue, c.bottom)}));
  }
}

TEST_F(PictureTest, EachDepthSendsItsOwnFormOfTheColours) {
  // One picture going through the depths: nothing of one carries over.
  Blocks();
  HalfBlockPicture picture;
  picture.Resize(80, 25);
  for (ColourDepth depth : {ColourDepth::kTrue, ColourDepth::k256, ColourDepth::k16,
                            ColourDepth::k256, ColourDepth::kTrue}) {
    SCOPED_TRACE(::testing::Message() << "depth " << int(depth));
    std::string out;
    picture.Render(pc(), depth, out);
    Terminal term(80, 25);
    term.Feed(out);
    ExpectScreen(term, pc(), 80, 25, depth, "blocks");
  }
}

// ---------------------------------------------------------------- updates

TEST_F(PictureTest, NothingChangedSendsNothing) {
  Blocks();
  HalfBlockPicture picture;
  picture.Resize(80, 25);
  std::string out;
  picture.Render(pc(), ColourDepth::kTrue, out);
  ASSERT_FALSE(out.empty());

  out.clear();
  picture.Render(pc(), ColourDepth::kTrue, out);
  EXPECT_EQ(out, "");
  // Rows written again with the same bytes, the DAC written with the same
  // values: rescaled, but no cell differs from what was sent.
  Fill(0, 0, 100, 102, 1);
  pc_writes::DacWritten(pc());
  picture.Render(pc(), ColourDepth::kTrue, out);
  EXPECT_EQ(out, "");
}

TEST_F(PictureTest, AChangedScanlineResendsOnlyCellsOfTheRowsItReaches) {
  const Size sizes[] = {{80, 25}, {160, 50}, {100, 37}};
  // At 100x37 a cell row is 200/37 source rows high: row 27 falls into two.
  const int scanlines[] = {0, 27, 101, 115, 199};
  for (const Size& s : sizes)
    for (int y : scanlines) {
      SCOPED_TRACE(::testing::Message() << s << " scanline " << y);
      SetUp();
      Blocks();
      HalfBlockPicture picture;
      picture.Resize(s.columns, s.rows);
      Terminal term(s.columns, s.rows);
      std::string out;
      picture.Render(pc(), ColourDepth::kTrue, out);
      term.Feed(out);
      term.Mark();

      Fill(0, y, 320, y + 1, 15);
      out.clear();
      picture.Render(pc(), ColourDepth::kTrue, out);
      term.Feed(out);

      // The cell rows whose pixel rows overlap source row y: pixel row p
      // covers [p * 200, (p + 1) * 200) in units of 1 / (2 * height) row.
      PictureGeometry g = FitPicture(s.columns, s.rows);
      const int pixel_rows = 2 * g.height;
      int written = 0;
      for (int row = 0; row < s.rows; ++row) {
        int r = row - g.top;
        bool reached = r >= 0 && r < g.height &&
                       (Overlap(int64_t(2 * r) * 200, int64_t(2 * r + 2) * 200,
                                int64_t(y) * pixel_rows, int64_t(y + 1) * pixel_rows) > 0);
        for (int column = 0; column < s.columns; ++column) {
          bool inside = column >= g.left && column < g.left + g.width;
          if (!term.Marked(column, row)) {
            ++written;
            EXPECT_TRUE(reached && inside) << "cell (" << column << "," << row << ") sent";
            EXPECT_EQ(term.At(column, row, ColourDepth::kTrue),
                      Expected(pc(), g, ColourDepth::kTrue, column, row))
                << "cell (" << column << "," << row << ")";
          } else if (reached && inside) {
            // A white line under any cell of these rows changes its colour.
            ADD_FAILURE() << "cell (" << column << "," << row << ") not sent";
          }
        }
      }
      EXPECT_GT(written, 0);
    }
}

TEST_F(PictureTest, APixelChangedAnywhereRedrawsTheCellsThatReadIt) {
  // One pixel lit and put out again, walked along a row and down a column:
  // each cell whose sources include it, at its first or last column or row
  // as much as in its middle, is drawn again; the rest stay as they were.
  const Size sizes[] = {{80, 25}, {100, 37}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s);
    SetUp();
    Blocks();
    HalfBlockPicture picture;
    picture.Resize(s.columns, s.rows);
    Terminal term(s.columns, s.rows);
    std::string out;
    picture.Render(pc(), ColourDepth::kTrue, out);
    term.Feed(out);
    bool right = true;
    auto step = [&](int x, int y, uint8_t colour, const char* what) {
      Fill(x, y, x + 1, y + 1, colour);
      out.clear();
      picture.Render(pc(), ColourDepth::kTrue, out);
      term.Feed(out);
      // The first step that goes wrong is reported, not every one after.
      if (right)
        right = ExpectScreen(term, pc(), s.columns, s.rows, ColourDepth::kTrue,
                             std::string(what) + " (" + std::to_string(x) + "," +
                                 std::to_string(y) + ")");
    };
    for (int x = 0; x < 320; ++x) {
      const uint8_t was = frame()[101 * 320 + x];
      step(x, 101, 15, "lit");
      step(x, 101, was, "put out");
    }
    for (int y = 0; y < 200; ++y) {
      const uint8_t was = frame()[y * 320 + 57];
      step(57, y, 15, "lit");
      step(57, y, was, "put out");
    }
  }
}

TEST_F(PictureTest, ADacChangeResendsTheCellsWhoseColourChanged) {
  Blocks();
  HalfBlockPicture picture;
  picture.Resize(80, 25);
  Terminal term(80, 25);
  std::string out;
  picture.Render(pc(), ColourDepth::kTrue, out);
  term.Feed(out);
  term.Mark();

  // Colour 4 (the red block) becomes light grey.
  pc().dac[4][0] = pc().dac[4][1] = pc().dac[4][2] = 50;
  pc_writes::DacWritten(pc());
  out.clear();
  picture.Render(pc(), ColourDepth::kTrue, out);
  term.Feed(out);

  PictureGeometry g = FitPicture(80, 25);
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      SCOPED_TRACE(::testing::Message() << "cell " << column << "," << row);
      // Does any source pixel under the cell have colour 4? The cell spans
      // x [c * 320 / 66, (c + 1) * 320 / 66) and rows 8 * row .. 8 * row + 7.
      int c = column - g.left;
      bool inside = c >= 0 && c < g.width;
      bool has_red = inside && row < 13 && int64_t(c + 1) * 320 > 100 * int64_t(g.width);
      EXPECT_EQ(!term.Marked(column, row), has_red);
      if (has_red)
        EXPECT_EQ(term.At(column, row, ColourDepth::kTrue),
                  Expected(pc(), g, ColourDepth::kTrue, column, row));
    }
}

TEST_F(PictureTest, WhatIsComparedIsTheColourAsSentAtTheDepth) {
  // A one-step change of colour 1's blue, 42 -> 43 (170 -> 174): a new
  // colour in 24 bits; in 256 colours both are palette entry 19 (175), so
  // nothing is sent again.
  ASSERT_EQ(host::Nearest256(0, 0, host::Expand6(42)), host::Nearest256(0, 0, host::Expand6(43)));
  struct Case { ColourDepth depth; bool resent; };
  for (const Case& c : {Case{ColourDepth::kTrue, true}, Case{ColourDepth::k256, false}}) {
    SCOPED_TRACE(::testing::Message() << "depth " << int(c.depth));
    SetUp();
    Blocks();
    HalfBlockPicture picture;
    picture.Resize(80, 25);
    std::string out;
    picture.Render(pc(), c.depth, out);
    pc().dac[1][2] = 43;
    pc_writes::DacWritten(pc());
    out.clear();
    picture.Render(pc(), c.depth, out);
    EXPECT_EQ(!out.empty(), c.resent) << out.size() << " bytes";
  }
}

TEST_F(PictureTest, AfterADepthChangeColoursAreComparedAtTheNewDepth) {
  // Grey 125 and 130 are one palette entry in 256 colours (grey 128) but
  // two of the 16 (dark grey, light grey): a change between them is nothing
  // to send at 256 colours, and must be sent at 16 even after the picture
  // has seen both at 256.
  ASSERT_EQ(host::Expand6(31), 125);
  ASSERT_EQ(host::Expand6(32), 130);
  ASSERT_EQ(host::Nearest256(125, 125, 125), host::Nearest256(130, 130, 130));
  ASSERT_NE(host::Nearest16(125, 125, 125), host::Nearest16(130, 130, 130));
  Fill(0, 0, 320, 200, 7);
  HalfBlockPicture picture;
  picture.Resize(80, 25);
  Terminal term(80, 25);
  struct Step { uint8_t grey; ColourDepth depth; };
  const Step steps[] = {{31, ColourDepth::k256}, {32, ColourDepth::k256},
                        {32, ColourDepth::k16}, {31, ColourDepth::k16}};
  for (const Step& step : steps) {
    pc().dac[7][0] = pc().dac[7][1] = pc().dac[7][2] = step.grey;
    pc_writes::DacWritten(pc());
    std::string out;
    picture.Render(pc(), step.depth, out);
    term.Feed(out);
    ExpectScreen(term, pc(), 80, 25, step.depth,
                 "grey " + std::to_string(step.grey) + " at depth " + std::to_string(int(step.depth)));
  }
}

TEST_F(PictureTest, ResizeInvalidateAndANewDepthRepaintEverything) {
  Blocks();
  struct Case {
    const char* name;
    void (*act)(HalfBlockPicture&, ColourDepth&);
  };
  const Case cases[] = {
      {"Invalidate", [](HalfBlockPicture& p, ColourDepth&) { p.Invalidate(); }},
      {"Resize to the same size", [](HalfBlockPicture& p, ColourDepth&) { p.Resize(80, 25); }},
      {"another depth", [](HalfBlockPicture&, ColourDepth& d) { d = ColourDepth::k256; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HalfBlockPicture picture;
    picture.Resize(80, 25);
    ColourDepth depth = ColourDepth::kTrue;
    Terminal term(80, 25);
    std::string out;
    picture.Render(pc(), depth, out);
    term.Feed(out);
    term.Mark();
    c.act(picture, depth);
    out.clear();
    picture.Render(pc(), depth, out);
    term.Feed(out);
    int marked = 0;
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) marked += term.Marked(column, row);
    EXPECT_EQ(marked, 0);
    ExpectScreen(term, pc(), 80, 25, depth, c.name);
  }
}

TEST_F(PictureTest, ResizeMovesThePictureToTheNewTerminal) {
  Blocks();
  HalfBlockPicture picture;
  picture.Resize(80, 25);
  std::string out;
  picture.Render(pc(), ColourDepth::kTrue, out);
  picture.Resize(160, 50);
  Terminal term(160, 50);
  out.clear();
  picture.Render(pc(), ColourDepth::kTrue, out);
  term.Feed(out);
  ExpectScreen(term, pc(), 160, 50, ColourDepth::kTrue, "after resize");
}

TEST_F(PictureTest, FrameByFrameUpdatesMatchTheScreen) {
  // The scroller's band moving, sent a frame at a time: the terminal always
  // shows what a full repaint of that frame would.
  struct Case { Size size; ColourDepth depth; };
  const Case cases[] = {
      {{80, 25}, ColourDepth::kTrue},
      {{160, 50}, ColourDepth::kTrue},
      {{100, 37}, ColourDepth::k256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " depth " << int(c.depth));
    SetUp();
    HalfBlockPicture picture;
    picture.Resize(c.size.columns, c.size.rows);
    Terminal term(c.size.columns, c.size.rows);
    for (int step = 0; step < 60; ++step) {
      ScrollBand(step);
      if (step == 30) {  // a palette change midway
        pc().dac[20][0] = 63;
        pc_writes::DacWritten(pc());
      }
      std::string out;
      picture.Render(pc(), c.depth, out);
      term.Feed(out);
      // Every step: a cell left as it was must still be right.
      ExpectScreen(term, pc(), c.size.columns, c.size.rows, c.depth,
                   "step " + std::to_string(step));
    }
  }
}

// ---------------------------------------------------------------- bytes

// Splits `out` into what a picture may send: CSI sequences ending in H
// (cursor position) or m (colours), a space and the two half blocks. Returns
// the offset of the first byte that is none of these, or npos.
size_t FirstForeignByte(const std::string& out) {
  size_t i = 0;
  while (i < out.size()) {
    if (out.compare(i, 2, "\x1b[") == 0) {
      size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      // Positions (absolute, or along the row), colours.
      if (j == out.size() || (out[j] != 'H' && out[j] != 'C' && out[j] != 'D' && out[j] != 'm'))
        return i;
      i = j + 1;
    } else if (out[i] == ' ') {
      i += 1;
    } else if (out.compare(i, 3, "\xE2\x96\x80") == 0 || out.compare(i, 3, "\xE2\x96\x84") == 0) {
      i += 3;
    } else {
      return i;
    }
  }
  return std::string::npos;
}

TEST_F(PictureTest, OnlyPositionsColoursSpacesAndHalfBlocksAreSent) {
  // Every byte value in the frame buffer, DAC values with stray high bits.
  for (int i = 0; i < 320 * 200; ++i) frame()[i] = uint8_t(i * 7 + i / 320);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) pc().dac[i][c] = uint8_t(i * (c + 3));
  pc_writes::DacWritten(pc());
  for (ColourDepth depth : {ColourDepth::kTrue, ColourDepth::k256, ColourDepth::k16}) {
    SCOPED_TRACE(::testing::Message() << "depth " << int(depth));
    HalfBlockPicture picture;
    picture.Resize(80, 25);
    for (int step = 0; step < 3; ++step) {
      std::string out;
      picture.Render(pc(), depth, out);
      ScrollBand(step);
      if (out.empty()) continue;
      EXPECT_EQ(FirstForeignByte(out), std::string::npos);
      // Positions the cursor before it writes, and resets what it set.
      EXPECT_EQ(out.compare(0, 2, "\x1b["), 0);
      EXPECT_EQ(out.find_first_of("Hm"), out.find('H'));
      ASSERT_GE(out.size(), 4u);
      EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
    }
  }
}

// The cursor moves as short as the form allows: along the row where it
// stays on it, the first column left out, the absolute position otherwise.
TEST(CursorMove, Table) {
  struct Case {
    int from_row, from_column, row, column;
    const char* want;
  } cases[] = {
      {-1, -1, 4, 9, "\x1b[5;10H"},   // unknown
      {4, 3, 4, 4, "\x1b[C"},         // one to the right
      {4, 3, 4, 12, "\x1b[9C"},
      {4, 120, 4, 3, "\x1b[117D"},    // to the left
      {4, 3, 6, 0, "\x1b[7H"},        // another row's first column
      {4, 3, 6, 3, "\x1b[7;4H"},
      {-1, 5, 4, 0, "\x1b[5H"},
  };
  for (const Case& c : cases) {
    std::string out;
    host::AppendCursorMove(out, c.from_row, c.from_column, c.row, c.column);
    EXPECT_EQ(out, c.want) << c.from_row << "," << c.from_column << " to " << c.row << "," << c.column;
  }
}

}  // namespace
