// The five VGA routines of the graphics finale, straight on the adapter.
#include "display/vga.h"

#include "machine/machine.h"

namespace {

constexpr uint8_t kGraphicsMode = 0x13;  // 320x200 in 256 colours
constexpr uint8_t kTextMode = 0x03;      // 80x25 colour text
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

}  // namespace

void SetGraphicsMode() { machine::set_video_mode(kGraphicsMode); }

void SetTextMode() { machine::set_video_mode(kTextMode); }

// Let a retrace in progress end first, so the return is always at the start
// of one and two calls in a row are exactly one frame apart.
void WaitVerticalRetrace() {
  while (machine::in_port(kInputStatus1) & kVerticalRetrace) {
  }
  while (!(machine::in_port(kInputStatus1) & kVerticalRetrace)) {
  }
}

// The index is written on every call; the adapter's own advance after the
// blue component is not relied on.
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  machine::out_port(kDacWriteIndex, index);
  machine::out_port(kDacData, red);
  machine::out_port(kDacData, green);
  machine::out_port(kDacData, blue);
}

// No bounds check: callers keep x below 320 and y below 200.
void PutPixel(uint16_t x, uint16_t y, uint8_t colour, uint16_t segment) {
  machine::poke(segment, uint16_t(y * kScreenWidth + x), colour);
}
