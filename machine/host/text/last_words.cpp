/*
 * Builds the SGR string of each colour once, then trims each row with BlankCell and writes its
 * cells, with a new colour sequence only where the colours change.
 */
#include "machine/host/text/last_words.h"

#include "machine/host/text/cp437.h"

namespace host {

bool BlankCell(uint16_t cell) {
  // Bit 15 is masked off: 0x8720 counts as blank, while 0x1720, a space on background 1, does not.
  uint8_t c = uint8_t(cell), background = (cell >> 12) & 7;
  return (c == 0 || c == ' ' || c == 0xFF) && background == 0;
}

void AppendLastWords(const TextCells& cells, ColourDepth depth, bool colours, std::string& out) {
  // The 16 text colours are the first 16 of the VGA's colour table.
  std::string fg_sgr[16], bg_sgr[8];
  for (int i = 0; colours && i < 16; ++i) {
    const uint8_t* c = kDefaultPalette[i];
    AppendSgrColour(fg_sgr[i], depth, true, Expand6(c[0]), Expand6(c[1]), Expand6(c[2]));
    if (i < 8) AppendSgrColour(bg_sgr[i], depth, false, Expand6(c[0]), Expand6(c[1]), Expand6(c[2]));
  }
  for (int r = 0; r < kTextRows; ++r) {
    int end = kTextColumns;
    while (end > 0 && BlankCell(cells[r][end - 1])) --end;
    // A blank row gives not even a line end, so the rows below it close up.
    if (end == 0) continue;
    // No cell has colour -1, so each row's first cell sets both colours anew after the reset that
    // ended the row before.
    int fg = -1, bg = -1;
    for (int c = 0; c < end; ++c) {
      uint16_t cell = cells[r][c];
      int cell_fg = (cell >> 8) & 15, cell_bg = (cell >> 12) & 7;
      if (colours && (cell_fg != fg || cell_bg != bg)) {
        out += "\x1b[";
        out += fg_sgr[cell_fg];
        out += ';';
        out += cell_bg == 0 ? std::string("49") : bg_sgr[cell_bg];
        out += 'm';
        fg = cell_fg;
        bg = cell_bg;
      }
      AppendCp437(out, uint8_t(cell));
    }
    out += colours ? "\x1b[0m\r\n" : "\r\n";
  }
}

}  // namespace host
