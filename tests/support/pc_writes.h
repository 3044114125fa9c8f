// Tests that write the PC's frame buffer or DAC directly, instead of through
// the machine as the program does, stamp what they wrote as pc.cpp would, so
// that presenters see it as changed.
#pragma once

#include <string.h>

#include "machine/host/pc/pc.h"

namespace pc_writes {

// Mode 13h rows [first, last] were written.
inline void RowsWritten(host::Pc& pc, int first, int last) {
  const uint64_t g = ++pc.generation;
  for (int y = first; y <= last; ++y) pc.scanline_generation[y] = g;
}

// The DAC was written.
inline void DacWritten(host::Pc& pc) { pc.dac_generation = ++pc.generation; }

// Text rows [first, last] were written.
inline void TextWritten(host::Pc& pc, int first = 0, int last = host::kTextRows - 1) {
  const uint64_t g = ++pc.generation;
  for (int r = first; r <= last; ++r) pc.text_generation[r] = g;
}

// `to` shows what `from` shows: its mode, video memory, DAC and cursor,
// with what differs stamped as pc.cpp stamps its own writes.
inline void CopyScreen(host::Pc& to, const host::Pc& from) {
  const uint64_t g = ++to.generation;
  const bool mode_set = to.mode != from.mode;
  if (mode_set) to.mode_generation = g;
  to.mode = from.mode;
  const uint8_t* text = from.video + (host::kTextBase - host::kVideoBase);
  uint8_t* text_to = to.video + (host::kTextBase - host::kVideoBase);
  for (int r = 0; r < host::kTextRows; ++r)
    if (memcmp(text_to + 2 * host::kTextColumns * r, text + 2 * host::kTextColumns * r,
               2 * host::kTextColumns) != 0 || mode_set)
      to.text_generation[r] = g;
  for (int y = 0; y < host::kGraphicsHeight; ++y)
    if (to.mode == host::kGraphicsMode &&
        (mode_set || memcmp(to.frame_buffer() + y * host::kGraphicsWidth,
                            from.frame_buffer() + y * host::kGraphicsWidth,
                            host::kGraphicsWidth) != 0))
      to.scanline_generation[y] = g;
  if (memcmp(to.dac, from.dac, sizeof to.dac) != 0) to.dac_generation = g;
  if (to.cursor_column != from.cursor_column || to.cursor_row != from.cursor_row)
    to.cursor_generation = g;
  memcpy(to.video, from.video, sizeof to.video);
  memcpy(to.dac, from.dac, sizeof to.dac);
  to.cursor_column = from.cursor_column;
  to.cursor_row = from.cursor_row;
}

}  // namespace pc_writes
