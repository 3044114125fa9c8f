// What changed on the PC's screen since a presenter last looked. A presenter
// keeps one ScreenChanges and calls Look once per frame: it gives the DAC in
// 8 bits and the mode 13h rows written since the last Look, from the PC's
// generations, and never writes the PC.
#pragma once

#include <stdint.h>

#include "machine/host/pc/pc.h"

namespace host {

class ScreenChanges {
 public:
  // Takes what changed since the last Look (since power-on at the first).
  void Look(const Pc& pc);

  // The DAC in 8 bits as of the last Look, and whether it differs from the
  // one the Look before gave (always true at the first Look).
  const uint8_t (&palette() const)[256][3] { return palette_; }
  bool palette_changed() const { return palette_changed_; }
  // A mode was set (even the same mode again).
  bool mode_set() const { return mode_set_; }
  // Mode 13h row y was written.
  bool row_changed(int y) const { return rows_[y]; }
  // The band of rows written: [first_row(), last_row()], empty when
  // last_row() < first_row().
  int first_row() const { return first_row_; }
  int last_row() const { return last_row_; }
  // A row of the text page was written; the cursor moved.
  bool text_row_changed(int row) const { return text_rows_[row]; }
  bool text_changed() const { return text_changed_; }
  bool cursor_moved() const { return cursor_moved_; }

 private:
  uint64_t seen_ = 0;      // the PC's generation at the last Look
  bool looked_ = false;
  uint8_t palette_[256][3] = {};
  bool palette_changed_ = false;
  bool mode_set_ = false;
  bool rows_[kGraphicsHeight] = {};
  int first_row_ = 0, last_row_ = -1;
  bool text_rows_[kTextRows] = {};
  bool text_changed_ = false;
  bool cursor_moved_ = false;
};

}  // namespace host
