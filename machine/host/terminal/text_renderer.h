// The 80x25 text screen in a terminal, by cells: drawn at the terminal's
// top-left corner, and after the first frame only the cells that changed
// since the last one are sent again. A terminal smaller than the screen
// shows the part that holds the cursor, moving only as far as it must. Text
// memory in, bytes for the terminal out; nothing here writes to a terminal.
#pragma once

#include <stdint.h>

#include <string>

#include "machine/host/pc/pc.h"
#include "machine/host/text/colour.h"

namespace host {

class TextRenderer {
 public:
  explicit TextRenderer(ColourDepth depth = ColourDepth::k16);

  // The terminal's size in cells; everything is sent next time.
  void Resize(int columns, int rows);
  // The terminal's screen is unknown (after a stop, a resize, the graphics
  // screen): everything, and the cursor, are sent next time.
  void Invalidate();
  // A new screen (a mode switch): shown from its top-left corner.
  void NewScreen();

  // Appends to `out` what brings the terminal up to date with the text
  // screen of `pc` and puts the terminal's cursor where the PC's is.
  // Absolute cursor positioning only; leaves attributes reset.
  void Render(const Pc& pc, std::string& out);
  // Appends what hides the terminal's cursor (the graphics screen has none).
  void HideCursor(std::string& out);

  // A text screen's last words, for the terminal's main screen: its rows
  // that hold text, each up to its last character that is not blank, in
  // their colours, black as the terminal's own background; each row ends
  // with attributes reset and CR LF.
  using Cells = uint16_t[kTextRows][kTextColumns];
  void AppendLastWords(const Cells& cells, std::string& out) const;

 private:
  ColourDepth depth_;
  std::string fg_sgr_[16], bg_sgr_[8];

  int columns_ = kTextColumns, rows_ = kTextRows;
  uint16_t shadow_[kTextRows][kTextColumns] = {};  // the cells as sent
  bool repaint_ = true;         // send everything next time
  int view_top_ = 0, view_left_ = 0;
  int cursor_shown_ = -1;       // the terminal's cursor: 1 shown, 0 hidden, -1 unknown
  int cursor_row_sent_ = -1, cursor_column_sent_ = -1;
};

}  // namespace host
