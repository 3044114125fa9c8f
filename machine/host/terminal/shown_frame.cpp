/*
 * Finds changed pixel columns by XOR against a stored copy, which Keep then refreshes; Differ
 * needs an earlier Keep, and must precede the Keep of the same frame.
 */
#include "machine/host/terminal/shown_frame.h"

#include <string.h>

namespace host {

void ShownFrame::Differ(const uint8_t* frame, int first, int last, uint8_t* changed) const {
  // Eight columns at a time: the bytes that differ in any row, OR-ed.
  static_assert(kGraphicsWidth % 8 == 0, "rows are whole words");
  constexpr int kWords = kGraphicsWidth / 8;
  uint64_t differ[kWords] = {};
  for (int y = first; y <= last; ++y) {
    const uint8_t* now = frame + y * kGraphicsWidth;
    const uint8_t* then = pixels_.data() + y * kGraphicsWidth;
    for (int i = 0; i < kWords; ++i) {
      uint64_t a, b;
      // memcpy lets the words be read at any alignment.
      memcpy(&a, now + 8 * i, 8);
      memcpy(&b, then + 8 * i, 8);
      differ[i] |= a ^ b;
    }
  }
  for (int i = 0; i < kWords; ++i) {
    uint8_t bytes[8];
    // Back in memory order, byte k is column 8 * i + k on any endianness: column 10 is byte 2 of
    // word 1.
    memcpy(bytes, &differ[i], 8);
    for (int k = 0; k < 8; ++k) changed[8 * i + k] = uint8_t(bytes[k] != 0);
  }
}

void ShownFrame::Keep(const uint8_t* frame, const ScreenChanges& changes, bool every_row) {
  if (pixels_.empty()) {
    pixels_.resize(size_t(kGraphicsWidth) * kGraphicsHeight);
    // The new copy holds zeros, so rows not marked changed must be filled too.
    every_row = true;
  }
  if (every_row) {
    memcpy(pixels_.data(), frame, pixels_.size());
    return;
  }
  for (int y = changes.first_row(); y <= changes.last_row(); ++y)
    if (changes.row_changed(y))
      memcpy(pixels_.data() + y * kGraphicsWidth, frame + y * kGraphicsWidth, kGraphicsWidth);
}

}  // namespace host
