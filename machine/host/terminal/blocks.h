// The 320x200 screen in text cells with more than two pixels a cell:
// quadrants (2x2, Block Elements, in nearly every font), sextants (2x3,
// Symbols for Legacy Computing, where the terminal draws them itself) or
// Braille patterns (2x4 dots, in nearly every font and passed through by
// multiplexers). A Braille cell shows its background between and around
// the dots, so its dots are always the bright colour: strokes stay
// strokes of dots on the dark colour.
//
// The filter keeps a 16-pixel font's strokes apart instead of averaging
// them into mud: each cell takes two colours chosen for contrast (the
// average of its source pixels brighter than the middle of its range, and
// of those darker), and each of its sub-pixels shows the bright one when
// bright pixels cover at least kStrokeShare of it, so a stroke thinner than
// a sub-pixel still shows and the dark gaps beside it stay dark. The picture
// keeps the VGA's 4:3 shape, as the half blocks do (FitPicture).
#pragma once

#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "machine/host/text/colour.h"
#include "machine/host/pc/pc.h"
#include "machine/host/terminal/half_blocks.h"
#include "machine/host/terminal/shown_frame.h"
#include "machine/host/terminal/terminal_picture.h"

namespace host {

class BlockPicture : public TerminalPicture {
 public:
  // Bright pixels must cover this share of a sub-pixel (in 256ths) to light it.
  static constexpr int kStrokeShare = 77;   // 0.3
  // A cell whose brightest and darkest pixels differ less is one colour.
  static constexpr int kFlat = 24;

  // Quadrants, sextants or Braille (half blocks are HalfBlockPicture's).
  explicit BlockPicture(BlockCells layout = BlockCells::kQuadrants)
      : layout_(layout == BlockCells::kHalves ? BlockCells::kQuadrants : layout) {
    std::fill(std::begin(slot_), std::end(slot_), kNoSlot);
  }
  void set_layout(BlockCells layout);
  BlockCells layout() const { return layout_; }
  void Resize(int columns, int rows);
  void Resize(int columns, int rows, int, int) override { Resize(columns, rows); }
  void Invalidate() override { repaint_ = true; }
  const PictureGeometry& geometry() const { return geometry_; }

  // As HalfBlockPicture::Render: appends what brings the terminal up to date, only
  // cells that changed.
  void Render(const Pc& pc, ColourDepth depth, std::string& out) override;

  // One cell as drawn: which sub-pixels show the foreground (bit i is
  // sub-pixel i, row by row, left to right), and the two colours (8-bit).
  struct Cell {
    uint8_t mask = 0;
    uint8_t fg[3] = {}, bg[3] = {};
  };
  // The cells of the picture, row by row, after the last Render.
  const std::vector<Cell>& cells() const { return cells_; }
  int sub_columns() const { return 2; }
  int sub_rows() const {
    return layout_ == BlockCells::kSextants ? 3 : layout_ == BlockCells::kBraille ? 4 : 2;
  }

  // The character that shows `mask` of `layout` in the foreground; never a
  // full block (the caller swaps the colours instead).
  static char32_t Codepoint(BlockCells layout, uint8_t mask);
  // The same as sent: in the terminal's character set, or the nearest it
  // has (AppendCharacter).
  static std::string Glyph(BlockCells layout, uint8_t mask);
  // Whether the terminal's character set has every character of `layout`.
  static bool Shown(BlockCells layout);

  // A source pixel's overlap with a sub-pixel.
  struct Tap { int source, weight; };

 private:
  void RenderCell(const uint8_t* frame, int column, int row, Cell& cell);
  void Emit(ColourDepth depth, int column, int row, const Cell& cell, std::string& out);
  // Whether any of cell column `column`'s source columns is marked in
  // `changed` (ShownFrame::Differ's flags).
  bool ColumnsChanged(int column, const uint8_t* changed) const;
  void PaintSurround(ColourDepth depth, std::string& out);

  BlockCells layout_;
  int columns_ = 0, rows_ = 0;
  PictureGeometry geometry_;
  bool repaint_ = true;
  ColourDepth depth_ = ColourDepth::kTrue;
  ScreenChanges changes_;
  ShownFrame shown_;               // the frame as the cells were computed from it
  uint16_t luma_[256] = {};
  std::vector<Cell> cells_;
  // Per cell: what was sent (glyph and colours as Key packs them), 0 none.
  std::vector<uint64_t> sent_;
  std::vector<uint8_t> row_dirty_;
  std::vector<uint8_t> row_changed_;   // this Render: a source row was written
  // Per sub-pixel column and row of the picture: its source pixels.
  std::vector<std::vector<Tap>> x_taps_, y_taps_;
  // The same per cell column and cell row, in one list each: a source
  // pixel (a row's as its offset in the frame), its weight and which
  // sub-pixel it falls in (a row's as its first sub-pixel's number).
  struct CellTap { int source, weight, sub; };
  std::vector<CellTap> column_taps_, row_taps_;
  std::vector<size_t> column_tap_start_, row_tap_start_;
  // RenderCell's scratch: the colours of one cell, each with its weight in
  // each sub-pixel, and each palette entry's place among them.
  struct Colour {
    uint8_t index;
    uint32_t weight[8];
  };
  static constexpr uint16_t kNoSlot = 0xFFFF;
  Colour colours_[256];
  uint16_t slot_[256];
  // Each mask's glyph in this layout.
  std::string glyphs_[256];
  int cursor_column_ = -1, cursor_row_ = -1;
  // The colours set in the terminal, as ColourKey gives them; -1 none.
  int64_t fg_sent_ = -1, bg_sent_ = -1;
};

}  // namespace host
