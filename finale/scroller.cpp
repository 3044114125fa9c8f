// The message scroller: one pixel column a frame, right to left, through
// rows 100 to 115 of the mode 13h screen.
#include "display/vga.h"
#include "finale/finale.h"
#include "machine/machine.h"

namespace {

constexpr uint16_t kBandTop = 100;
constexpr uint16_t kBandRows = 16;
constexpr uint16_t kEntryColumn = kScreenWidth - 1;
constexpr uint8_t kFirstGlyph = 32;
constexpr uint8_t kLastGlyph = 93;

// One animation step: wait for the retrace, shift the band one pixel to the
// left (one overlapping block move per row) and put `column` in at the right
// edge. A null column enters as colour 0.
void Step(const uint8_t* column) {
  WaitVerticalRetrace();
  for (uint16_t y = kBandTop; y < kBandTop + kBandRows; ++y) {
    uint16_t row = uint16_t(y * kScreenWidth);
    machine::move_bytes(kScreenSegment, row, uint16_t(row + 1), kEntryColumn);
  }
  for (uint16_t r = 0; r < kBandRows; ++r)
    PutPixel(kEntryColumn, uint16_t(kBandTop + r), column ? column[r] : 0, kScreenSegment);
}

}  // namespace

void ScrollMessage(Text text) {
  for (uint8_t i = 0; i < text.length; ++i) {
    uint8_t c = uint8_t(text.chars[i]);
    // A code without a glyph scrolls by as a blank character of the same
    // width; the program's own messages have none.
    const uint8_t* glyph = nullptr;
    if (c >= kFirstGlyph && c <= kLastGlyph) glyph = GlyphStore + (c - kFirstGlyph) * 256;
    for (uint16_t col = 0; col < 16; ++col) Step(glyph ? glyph + col * 16 : nullptr);
    Step(nullptr);  // the spacing column
  }
}
