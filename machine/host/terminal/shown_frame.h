// The mode 13h frame as a cell picture last computed it: which pixel columns
// of some rows differ now, so that cells whose pixels are all as before keep
// what was computed for them.
#pragma once

#include <stdint.h>

#include <vector>

#include "machine/host/pc/changes.h"
#include "machine/host/pc/pc.h"

namespace host {

class ShownFrame {
 public:
  // Whether there is a copy to compare with (none before the first Keep).
  bool kept() const { return !pixels_.empty(); }
  // Sets changed[x] (kGraphicsWidth flags) where a pixel of column x in
  // rows [first, last] of `frame` differs from the copy; clears the others.
  void Differ(const uint8_t* frame, int first, int last, uint8_t* changed) const;
  // The copy brought up to `frame`: every row, or the rows `changes` says
  // were written.
  void Keep(const uint8_t* frame, const ScreenChanges& changes, bool every_row);

 private:
  std::vector<uint8_t> pixels_;   // kGraphicsWidth * kGraphicsHeight once kept
};

}  // namespace host
