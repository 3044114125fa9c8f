/*
 * Finds what changed on the emulated screen since the previous look, by comparing the PC's
 * generation stamps with the one remembered then.
 */
#include "machine/host/pc/changes.h"

#include <string.h>

namespace host {

void ScreenChanges::Look(const Pc& pc) {
  const uint64_t seen = seen_;
  palette_changed_ = false;
  if (!looked_ || pc.dac_generation > seen) {
    uint8_t palette[256][3];
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) palette[i][c] = Expand6(pc.dac[i][c] & 63);
    // Rewriting the DAC with the same colours is no change; the first look always counts as one.
    if (!looked_ || memcmp(palette, palette_, sizeof palette) != 0) {
      memcpy(palette_, palette, sizeof palette);
      palette_changed_ = true;
    }
  }
  mode_set_ = pc.mode_generation > seen;
  // With no changed row, first stays beyond last, an empty range.
  first_row_ = kGraphicsHeight;
  last_row_ = -1;
  for (int y = 0; y < kGraphicsHeight; ++y) {
    rows_[y] = pc.scanline_generation[y] > seen;
    if (!rows_[y]) continue;
    if (first_row_ > y) first_row_ = y;
    last_row_ = y;
  }
  text_changed_ = false;
  for (int r = 0; r < kTextRows; ++r) {
    text_rows_[r] = pc.text_generation[r] > seen;
    text_changed_ = text_changed_ || text_rows_[r];
  }
  cursor_moved_ = pc.cursor_generation > seen;
  seen_ = pc.generation;
  looked_ = true;
}

}  // namespace host
