#include "machine/host/terminal/shown_frame.h"

#include <string.h>

namespace host {

void ShownFrame::Differ(const uint8_t* frame, int first, int last, uint8_t* changed) const {
  memset(changed, 0, kGraphicsWidth);
  for (int y = first; y <= last; ++y) {
    const uint8_t* now = frame + y * kGraphicsWidth;
    const uint8_t* then = pixels_.data() + y * kGraphicsWidth;
    for (int x = 0; x < kGraphicsWidth; ++x) changed[x] |= uint8_t(now[x] != then[x]);
  }
}

void ShownFrame::Keep(const uint8_t* frame, const ScreenChanges& changes, bool every_row) {
  if (pixels_.empty()) {
    pixels_.resize(size_t(kGraphicsWidth) * kGraphicsHeight);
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
