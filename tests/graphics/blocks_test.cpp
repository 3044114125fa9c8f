// Quadrant, sextant and half-block pictures read back by a real terminal
// emulator (libvterm): through every frame of a pass, sending only what
// changed, the terminal shows each cell's sub-pixels in the colours cells()
// holds and the surround black. And the filter on small frames: a cell of
// one colour is that colour exactly, a stroke one sub-pixel thick lights
// that sub-pixel in its own colour with black beside it, never grey.
#include "machine/host/terminal/blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "finale_pass.h"
#include "machine/host/text/colour.h"
#include "tests/support/vterm_screen.h"
#include "tests/support/pc_writes.h"

namespace {

using graphics_test::FinalePass;
using host::BlockPicture;
using host::BlockCells;
using host::ColourDepth;
using test::VtermScreen;

const char* Name(BlockCells layout) {
  switch (layout) {
    case BlockCells::kHalves: return "halves";
    case BlockCells::kQuadrants: return "quadrants";
    case BlockCells::kSextants: return "sextants";
    case BlockCells::kBraille: return "Braille";
  }
  return "?";
}

// An 8-bit colour as a terminal cell holds it at `depth`.
VtermScreen::Colour AsSent(ColourDepth depth, const uint8_t* c) {
  switch (depth) {
    case ColourDepth::kTrue: return VtermScreen::Rgb(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
    case ColourDepth::k256: return VtermScreen::Indexed(host::Nearest256(c[0], c[1], c[2]));
    case ColourDepth::k16: {
      // PC colour bits blue 1, green 2, red 4; the terminal's red 1, green 2, blue 4.
      const uint32_t pc = host::Nearest16(c[0], c[1], c[2]);
      return VtermScreen::Indexed(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8));
    }
  }
  return {};
}

// Which sub-pixels a character shows in the foreground, from the glyph
// table itself: a glyph the picture never sends, or a full block, is -1.
class Masks {
 public:
  explicit Masks(BlockCells layout) {
    const int all_set = layout == BlockCells::kHalves      ? 3
                        : layout == BlockCells::kQuadrants ? 15
                        : layout == BlockCells::kSextants  ? 63
                                                           : 255;
    masks_[' '] = 0;
    for (int mask = 1; mask < all_set; ++mask)
      masks_[Decode(BlockPicture::Glyph(layout, uint8_t(mask)))] = mask;
  }
  int operator()(uint32_t ch) const {
    auto it = masks_.find(ch);
    return it == masks_.end() ? -1 : it->second;
  }

 private:
  static uint32_t Decode(const std::string& utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    if (s[0] < 0x80) return s[0];
    const int length = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : 2;
    uint32_t cp = s[0] & (0x3F >> (length - 1));
    for (int i = 1; i < length; ++i) cp = cp << 6 | (s[i] & 0x3F);
    return cp;
  }
  std::map<uint32_t, int> masks_;
};

// The terminal against the picture's cells; the first few misses reported.
bool ExpectShows(const VtermScreen& term, const BlockPicture& picture, const Masks& masks, ColourDepth depth,
                 int columns, int rows, const std::string& when) {
  const host::PictureGeometry& g = picture.geometry();
  const int subs = picture.sub_columns() * picture.sub_rows();
  const uint8_t black[3] = {0, 0, 0};
  int misses = 0;
  for (int row = 0; row < rows && misses < 3; ++row)
    for (int column = 0; column < columns && misses < 3; ++column) {
      const int x = column - g.left, y = row - g.top;
      const bool inside = x >= 0 && y >= 0 && x < g.width && y < g.height;
      const BlockPicture::Cell* cell = inside ? &picture.cells()[size_t(y) * g.width + x] : nullptr;
      const int shown = masks(term.Char(column, row));
      for (int sub = 0; sub < subs; ++sub) {
        const VtermScreen::Colour got =
            shown < 0 ? VtermScreen::Colour{}
                      : (shown >> sub & 1) ? term.Foreground(column, row) : term.Background(column, row);
        const VtermScreen::Colour want =
            AsSent(depth, !cell ? black : (cell->mask >> sub & 1) ? cell->fg : cell->bg);
        // Braille dots are never the complement: always the bright colour.
        const bool inverted = picture.layout() == BlockCells::kBraille && cell && shown > 0 &&
                              !(term.Foreground(column, row) == AsSent(depth, cell->fg));
        if (got == want && !inverted) continue;
        ++misses;
        ADD_FAILURE() << when << ": cell (" << column << "," << row << ") sub-pixel " << sub << " shows "
                      << got << " (character U+" << std::hex << term.Char(column, row) << std::dec
                      << "), want " << want << (inside ? "" : " (surround)");
        break;
      }
    }
  return misses == 0;
}

// The cells of `picture` against those of `want`; the first few misses reported.
bool ExpectSameCells(const BlockPicture& picture, const BlockPicture& want, const std::string& when) {
  const host::PictureGeometry& g = picture.geometry();
  int misses = 0;
  for (size_t i = 0; i < picture.cells().size() && misses < 3; ++i) {
    const BlockPicture::Cell& got = picture.cells()[i];
    const BlockPicture::Cell& cell = want.cells()[i];
    if (got.mask == cell.mask && std::memcmp(got.fg, cell.fg, 3) == 0 &&
        std::memcmp(got.bg, cell.bg, 3) == 0)
      continue;
    ++misses;
    ADD_FAILURE() << when << ": cell (" << i % size_t(g.width) << "," << i / size_t(g.width)
                  << ") holds mask " << int(got.mask) << ", drawn whole " << int(cell.mask);
  }
  return misses == 0;
}

struct Case {
  BlockCells layout;
  int columns, rows;
  ColourDepth depth;
};

TEST(BlockPicture, EveryFrameOfAPassShowsTheCells) {
  const Case cases[] = {
      {BlockCells::kQuadrants, 80, 25, ColourDepth::kTrue},
      {BlockCells::kSextants, 80, 25, ColourDepth::kTrue},
      {BlockCells::kQuadrants, 80, 25, ColourDepth::k256},
      {BlockCells::kQuadrants, 160, 50, ColourDepth::k16},
      {BlockCells::kSextants, 160, 50, ColourDepth::k256},
      {BlockCells::kSextants, 101, 37, ColourDepth::k16},
      {BlockCells::kBraille, 80, 25, ColourDepth::kTrue},
      {BlockCells::kBraille, 132, 43, ColourDepth::k16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << Name(c.layout) << " " << c.columns << "x" << c.rows << " depth "
                                      << int(c.depth));
    BlockPicture picture(c.layout);
    picture.Resize(c.columns, c.rows);
    // The same frames drawn whole each time: a cell the picture kept from
    // an earlier frame must be the one computed from this frame's pixels.
    BlockPicture whole_picture(c.layout);
    whole_picture.Resize(c.columns, c.rows);
    std::string scratch;
    bool kept_right = true;
    VtermScreen term(c.columns, c.rows);
    term.Mark();  // a cell the picture never writes keeps an 'X'
    const Masks masks(c.layout);
    size_t sent = 0, whole = 0;
    bool right = true;
    FinalePass pass;
    const int frames = pass.Run([&](host::Pc& pc, int frame) {
      std::string out;
      picture.Render(pc, c.depth, out);
      term.Feed(out);
      if (frame > 0) sent += out.size();
      if (right)
        right = ExpectShows(term, picture, masks, c.depth, c.columns, c.rows,
                            "frame " + std::to_string(frame));
      if (kept_right && frame % 2 == 0) {
        whole_picture.Invalidate();
        scratch.clear();
        whole_picture.Render(pc, c.depth, scratch);
        kept_right = ExpectSameCells(picture, whole_picture, "frame " + std::to_string(frame));
      }
      if (frame == graphics_test::kPassFrames / 2) {
        // What a repaint of this frame costs, beside what a frame sends.
        BlockPicture again(c.layout);
        again.Resize(c.columns, c.rows);
        std::string all;
        again.Render(pc, c.depth, all);
        whole = all.size();
      }
    });
    EXPECT_EQ(frames, graphics_test::kPassFrames);
    // Later frames send what changed, not the whole picture again.
    EXPECT_LT(sent / size_t(frames - 1), whole * 3 / 4);
  }
}

class BlockFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_ = std::make_unique<host::Pc>();
    host::Reset(*pc_);
    pc_->mode = host::kGraphicsMode;
    std::memset(frame(), 0, host::kGraphicsWidth * host::kGraphicsHeight);
    for (int c = 0; c < 3; ++c) {
      pc_->dac[0][c] = 0;
      pc_->dac[15][c] = 63;
    }
    pc_->dac[5][0] = 40;  // a dull purple
    pc_->dac[5][1] = 10;
    pc_->dac[5][2] = 50;
    pc_writes::DacWritten(*pc_);
  }
  uint8_t* frame() { return pc_->video + (host::kGraphicsBase - host::kVideoBase); }

  std::unique_ptr<host::Pc> pc_;
};

TEST_F(BlockFilter, ACellOfOneColourIsThatColour) {
  std::memset(frame(), 5, host::kGraphicsWidth * host::kGraphicsHeight);
  for (BlockCells layout : {BlockCells::kQuadrants, BlockCells::kSextants, BlockCells::kBraille}) {
    SCOPED_TRACE(Name(layout));
    BlockPicture picture(layout);
    picture.Resize(80, 25);
    std::string out;
    picture.Render(*pc_, ColourDepth::kTrue, out);
    for (const BlockPicture::Cell& cell : picture.cells()) {
      ASSERT_EQ(cell.mask, 0);
      ASSERT_EQ(cell.bg[0], host::Expand6(40));
      ASSERT_EQ(cell.bg[1], host::Expand6(10));
      ASSERT_EQ(cell.bg[2], host::Expand6(50));
    }
  }
}

TEST_F(BlockFilter, AStrokeOneSubPixelThickKeepsItsColourAndTheBlackBesideIt) {
  // A white line across each cell row, within the top sub-pixel row of its
  // cells and on whole VGA lines: the cells show that row lit in white on
  // black, the rest dark.
  struct Size { int columns, rows; };
  for (BlockCells layout : {BlockCells::kQuadrants, BlockCells::kSextants, BlockCells::kBraille})
    for (Size size : {Size{80, 25}, Size{160, 50}, Size{120, 45}}) {
      SCOPED_TRACE(::testing::Message() << Name(layout) << " " << size.columns << "x" << size.rows);
      SetUp();
      BlockPicture picture(layout);
      picture.Resize(size.columns, size.rows);
      const host::PictureGeometry g = picture.geometry();
      const int sub_rows = picture.sub_rows(), down = g.height * sub_rows;
      std::vector<bool> striped(size_t(g.height));
      for (int row = 0; row < g.height; ++row) {
        // The top sub-pixel row spans VGA lines [row * sr * 200 / down, (row * sr + 1) * 200 / down).
        const int y0 = (row * sub_rows * host::kGraphicsHeight + down - 1) / down;
        const int y1 = (row * sub_rows + 1) * host::kGraphicsHeight / down;
        for (int y = y0; y < y1; ++y)
          std::memset(frame() + y * host::kGraphicsWidth, 15, host::kGraphicsWidth);
        striped[size_t(row)] = y1 > y0;
      }
      std::string out;
      picture.Render(*pc_, ColourDepth::kTrue, out);
      const uint8_t top_row = uint8_t((1 << picture.sub_columns()) - 1);
      int checked = 0;
      for (int row = 0; row < g.height; ++row) {
        if (!striped[size_t(row)]) continue;
        for (int column = 0; column < g.width; ++column) {
          const BlockPicture::Cell& cell = picture.cells()[size_t(row) * g.width + column];
          ASSERT_EQ(cell.mask, top_row) << "cell (" << column << "," << row << ")";
          ASSERT_EQ(cell.fg[0] + cell.fg[1] + cell.fg[2], 3 * 255) << "cell (" << column << "," << row << ")";
          ASSERT_EQ(cell.bg[0] + cell.bg[1] + cell.bg[2], 0) << "cell (" << column << "," << row << ")";
          ++checked;
        }
      }
      EXPECT_GT(checked, 0);
    }
}

}  // namespace

TEST_F(BlockFilter, APixelChangedAnywhereRecomputesTheCellsThatReadIt) {
  // On a background of purple and black stripes, one pixel lit white and
  // put out again, walked along a row and down a column: every cell holds
  // what drawing the frame whole gives, whether the pixel is at the first
  // or last column or row of its cells or in their middle.
  struct Size { int columns, rows; };
  for (BlockCells layout : {BlockCells::kQuadrants, BlockCells::kSextants, BlockCells::kBraille})
    for (Size size : {Size{80, 25}, Size{101, 37}}) {
      SCOPED_TRACE(::testing::Message() << Name(layout) << " " << size.columns << "x" << size.rows);
      SetUp();
      for (int y = 0; y < host::kGraphicsHeight; ++y)
        for (int x = 0; x < host::kGraphicsWidth; ++x)
          frame()[y * host::kGraphicsWidth + x] = (x / 3 + y / 5) % 2 ? 5 : 0;
      pc_writes::RowsWritten(*pc_, 0, host::kGraphicsHeight - 1);
      BlockPicture picture(layout), whole(layout);
      picture.Resize(size.columns, size.rows);
      whole.Resize(size.columns, size.rows);
      std::string out;
      picture.Render(*pc_, ColourDepth::kTrue, out);
      bool right = true;
      auto step = [&](int x, int y, uint8_t colour, const char* what) {
        frame()[y * host::kGraphicsWidth + x] = colour;
        pc_writes::RowsWritten(*pc_, y, y);
        out.clear();
        picture.Render(*pc_, ColourDepth::kTrue, out);
        whole.Invalidate();
        out.clear();
        whole.Render(*pc_, ColourDepth::kTrue, out);
        // The first step that goes wrong is reported, not every one after.
        if (right)
          right = ExpectSameCells(picture, whole, std::string(what) + " (" + std::to_string(x) + "," +
                                                      std::to_string(y) + ")");
      };
      for (int x = 0; x < host::kGraphicsWidth; ++x) {
        const uint8_t was = frame()[101 * host::kGraphicsWidth + x];
        step(x, 101, 15, "lit");
        step(x, 101, was, "put out");
      }
      for (int y = 0; y < host::kGraphicsHeight; ++y) {
        const uint8_t was = frame()[y * host::kGraphicsWidth + 57];
        step(57, y, 15, "lit");
        step(57, y, was, "put out");
      }
    }
}
