// The 320x200 graphics screen shown in a terminal.
//
// The whole mode-13h screen is scaled into the terminal with the 4:3 shape a
// VGA monitor gave it, centred on black. Each cell holds two pixels, one
// above the other, drawn as a half block with the top pixel in one colour and
// the bottom one in the other. Each terminal pixel is the exact area-weighted
// average of the source pixels it covers. Only cells whose colours changed
// since the last frame are sent again.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine/host/text/colour.h"
#include "machine/host/pc/changes.h"
#include "machine/host/pc/pc.h"
#include "machine/host/terminal/shown_frame.h"
#include "machine/host/terminal/terminal_picture.h"

namespace host {

// Where the picture sits in a terminal of `columns` x `rows` cells, centred:
// as many cell rows as the terminal has and width = 8 * height / 3 cells
// (rounded down), so that width : 2 * height pixels is 4 : 3; if that is
// wider than the terminal, all its columns and height = 3 * width / 8.
// Both are 0 when the terminal is too small for one cell.
struct PictureGeometry {
  int left = 0, top = 0;        // 0-based cell of the top-left corner
  int width = 0, height = 0;    // in cells; 2 * height pixel rows
};
PictureGeometry FitPicture(int columns, int rows);

// The cells of a terminal of `columns` x `rows` around the picture `g`, as
// runs along the rows, top to bottom and left to right: blank(column, row,
// count) for each run of at least one cell.
template <class Blank>
void ForEachSurroundRun(const PictureGeometry& g, int columns, int rows, Blank&& blank) {
  auto run = [&](int column, int row, int count) {
    if (count > 0) blank(column, row, count);
  };
  for (int row = 0; row < rows; ++row) {
    if (row < g.top || row >= g.top + g.height) {
      run(0, row, columns);
    } else {
      run(0, row, g.left);
      run(g.left + g.width, row, columns - g.left - g.width);
    }
  }
}

class HalfBlockPicture : public TerminalPicture {
 public:
  void Resize(int columns, int rows);   // terminal size in cells; repaint all next time
  void Resize(int columns, int rows, int, int) override { Resize(columns, rows); }
  void Invalidate() override;           // repaint all next time (continue, mode switch)
  // Append to `out` what brings the terminal's picture up to date with the
  // mode-13h screen of `pc` (frame buffer pc.frame_buffer(), DAC pc.dac),
  // the rows that changed since the last Render. Absolute cursor
  // positioning only; sets colours itself; leaves attributes reset (ends
  // with "\e[0m" if it set any).
  void Render(const Pc& pc, ColourDepth depth, std::string& out) override;

  const PictureGeometry& geometry() const { return geometry_; }

 private:
  // One source pixel's share of one output pixel, in units of the overlap
  // length (a source pixel is `output size` units wide, an output pixel
  // `source size` units), so the shares of an output pixel sum to the
  // source size.
  struct Tap { uint16_t source, weight; };
  struct Taps {
    std::vector<Tap> taps;
    std::vector<uint32_t> begin;    // output pixel i uses taps[begin[i], begin[i+1])
  };
  // A colour as the terminal was told it, after mapping to its depth.
  using Sent = uint32_t;
  static constexpr Sent kUnknown = 0xFFFFFFFFu;

  static void BuildTaps(int outputs, int sources, Taps& taps);
  Sent Map(ColourDepth depth, const uint8_t* rgb);
  // Writes the SGR parameters of `colour` (as Map gave it) at `at`; returns
  // the end. At most 16 characters.
  static char* PutColour(char* at, ColourDepth depth, bool foreground, Sent colour,
                         const uint8_t* rgb);
  void RenderRow(const uint8_t* frame, int row);
  void EmitRow(ColourDepth depth, int row, std::string& out);
  void PaintSurround(ColourDepth depth, std::string& out);
  void MoveTo(int column, int row, std::string& out);
  void Advance(int cells);
  void SetColours(ColourDepth depth, Sent fg, const uint8_t* fg_rgb, Sent bg,
                  const uint8_t* bg_rgb, std::string& out);

  int columns_ = 0, rows_ = 0;
  PictureGeometry geometry_;
  Taps x_, y_;                      // output column / pixel row -> source taps
  // Cell rows that source row y reaches: [first_row_[y], last_row_[y]].
  std::vector<int> first_row_, last_row_;
  int span_ = 0;                    // most source rows one cell row reads
  std::vector<uint8_t> row_dirty_;  // per cell row: a source row changed
  bool repaint_ = true;
  ColourDepth depth_ = ColourDepth::kTrue;

  ScreenChanges changes_;
  uint64_t packed_[256] = {};      // the DAC in 8 bits as r | g << 21 | b << 42
  // Recent nearest-colour answers by RGB, at the current depth.
  static constexpr int kNearestBits = 12;
  static constexpr uint32_t kNearestValid = 1u << 24;
  uint32_t nearest_rgb_[1 << kNearestBits] = {};   // packed RGB | kNearestValid
  uint8_t nearest_[1 << kNearestBits] = {};

  // Per cell of the picture, row by row: what was sent, top and bottom.
  std::vector<Sent> sent_top_, sent_bottom_;
  // The row being drawn: its new colours (8-bit RGB) and their mapped forms.
  std::vector<uint8_t> row_rgb_;    // width * 2 pixels * 3
  std::vector<Sent> row_sent_;      // width * 2
  std::vector<uint32_t> scaled_;    // horizontally scaled source rows, 3 per pixel
  std::vector<uint8_t> wanted_;     // per cell of the row being drawn: computed and sent
  ShownFrame shown_;                // the frame as the cells were sent from it

  // The terminal's state during one Render; unknown at its start.
  int cursor_column_ = -1, cursor_row_ = -1;
  Sent fg_ = kUnknown, bg_ = kUnknown;
  bool attributes_set_ = false;
};

}  // namespace host
