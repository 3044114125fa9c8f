/*
 * Draws the PC's text screen as terminal escape sequences appended to a string, sending only the
 * cells that differ from a shadow copy of what was last sent. Resize, Invalidate and NewScreen
 * only set state; the next Render then erases the screen and draws the whole view. On a terminal
 * smaller than the PC's screen, the view scrolls to follow the cursor.
 */
#include "machine/host/terminal/text_renderer.h"

#include <algorithm>

#include "machine/host/text/cp437.h"
#include "machine/host/text/last_words.h"
#include "machine/host/text/sequences.h"

namespace host {
TextRenderer::TextRenderer(ColourDepth depth) : depth_(depth) {
  // The 16 text colours are the first 16 of the VGA's colour table.
  for (int i = 0; i < 16; ++i) {
    const uint8_t* c = kDefaultPalette[i];
    AppendSgrColour(fg_sgr_[i], depth_, true, Expand6(c[0]), Expand6(c[1]), Expand6(c[2]));
    // Backgrounds stop at 8 because Render masks them to three bits.
    if (i < 8)
      AppendSgrColour(bg_sgr_[i], depth_, false, Expand6(c[0]), Expand6(c[1]), Expand6(c[2]));
  }
}

void TextRenderer::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  repaint_ = true;
}

void TextRenderer::Invalidate() {
  repaint_ = true;
  // -1 means unknown, so the next HideCursor or Render sends its sequence whatever went before.
  cursor_shown_ = -1;
  cursor_row_sent_ = cursor_column_sent_ = -1;
}

void TextRenderer::NewScreen() {
  repaint_ = true;
  view_top_ = view_left_ = 0;
}

void TextRenderer::HideCursor(std::string& out) {
  if (cursor_shown_ != 0) {
    out += "\x1b[?25l";
    cursor_shown_ = 0;
  }
  // Whatever is drawn while the cursor is hidden may move it, so the next Render must place it
  // again.
  cursor_row_sent_ = cursor_column_sent_ = -1;
}

void TextRenderer::Render(const Pc& pc, std::string& out) {
  const size_t start = out.size();
  const int view_rows = std::min(rows_, kTextRows);
  const int view_columns = std::min(columns_, kTextColumns);
  const int cursor_row = std::min<int>(pc.cursor_row, kTextRows - 1);
  const int cursor_column = std::min<int>(pc.cursor_column, kTextColumns - 1);

  int top = view_top_, left = view_left_;
  if (cursor_row < top) top = cursor_row;
  // The view moves just far enough: with 20 rows shown from top 0, a cursor on row 22 gives top 3.
  if (cursor_row >= top + view_rows) top = cursor_row - view_rows + 1;
  top = std::clamp(top, 0, kTextRows - view_rows);
  if (cursor_column < left) left = cursor_column;
  if (cursor_column >= left + view_columns) left = cursor_column - view_columns + 1;
  left = std::clamp(left, 0, kTextColumns - view_columns);
  if (top != view_top_ || left != view_left_) {
    view_top_ = top;
    view_left_ = left;
    repaint_ = true;
  }

  const bool all = repaint_;
  if (all) {
    out += "\x1b[0m\x1b[2J";  // outside the screen: the terminal's own colours
    repaint_ = false;
    cursor_shown_ = -1;
  }
  int at_row = -1, at_column = -1, fg = -1, bg = -1;
  for (int r = 0; r < view_rows; ++r) {
    for (int c = 0; c < view_columns; ++c) {
      uint16_t cell = pc.text_cell(left + c, top + r);
      // Indexed by PC position, not view position. Entries outside the view go stale, but moving
      // the view forces a full repaint, so they are never compared.
      uint16_t& sent = shadow_[top + r][left + c];
      if (!all && sent == cell) continue;
      sent = cell;
      if (r != at_row || c != at_column) AppendCursorPosition(out, r, c);
      // Blink is off: the attribute's top bit is not a colour either.
      int cell_fg = (cell >> 8) & 15, cell_bg = (cell >> 12) & 7;
      // Both start at -1, so the first cell drawn sets both colours. Attribute 0x9F gives
      // foreground 15 and background 1.
      if (cell_fg != fg || cell_bg != bg) {
        out += "\x1b[";
        if (cell_fg != fg) out += fg_sgr_[cell_fg];
        if (cell_fg != fg && cell_bg != bg) out += ';';
        if (cell_bg != bg) out += bg_sgr_[cell_bg];
        out += 'm';
        fg = cell_fg;
        bg = cell_bg;
      }
      AppendCp437(out, uint8_t(cell));
      at_row = r;
      at_column = c + 1;
      // In the terminal's last column the next character would wrap: move
      // there explicitly next time.
      if (at_column >= columns_) at_row = -1;
    }
  }
  if (fg >= 0) out += "\x1b[0m";

  // The PC's cursor is the terminal's cursor.
  const int row = cursor_row - top, column = cursor_column - left;
  // If anything was sent, the cursor stands after the last cell drawn; otherwise it is where the
  // previous Render left it.
  bool there = out.size() > start ? at_row == row && at_column == column
                                  : row == cursor_row_sent_ && column == cursor_column_sent_;
  if (!there) AppendCursorPosition(out, row, column);
  cursor_row_sent_ = row;
  cursor_column_sent_ = column;
  if (cursor_shown_ != 1) {
    out += "\x1b[?25h";
    cursor_shown_ = 1;
  }
}

void TextRenderer::AppendLastWords(const Cells& cells, std::string& out) const {
  host::AppendLastWords(cells, depth_, true, out);
}

}  // namespace host
