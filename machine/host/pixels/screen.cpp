/*
 * RenderScreen picks a renderer by the PC's mode: text is built cell by cell from glyph bits and
 * attributes, graphics by looking up each frame buffer byte in the PC's palette. Both write
 * through Put into the caller's buffer, packed at the current mode's width, so a mode change moves
 * where a given line starts. The blink functions depend on the frame number alone, so callers can
 * compare phases without drawing.
 */
#include "machine/host/pixels/screen.h"

#include <string.h>

#include "machine/host/pc/pc.h"
#include "machine/host/pc/retrace.h"
#include "machine/host/pixels/font.h"

namespace host::pixels {
namespace {

// Box-drawing and block characters: with line graphics on (as mode 3 sets
// it), the VGA repeats their eighth column in the ninth, so lines join.
bool LineGraphic(uint8_t c) { return c >= 0xC0 && c <= 0xDF; }

struct Colours {
  uint8_t rgb[16][3];
};

const Colours& TextTable() {
  static const Colours table = [] {
    Colours t{};
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < 3; ++k) t.rgb[i][k] = Expand6(kDefaultPalette[i][k]);
    return t;
  }();
  return table;
}

void Put(uint8_t* at, const uint8_t* rgb) {
  at[0] = rgb[0];
  at[1] = rgb[1];
  at[2] = rgb[2];
  at[3] = 255;
}

void RenderText(const Pc& pc, int64_t frame, uint8_t* rgba, int first_row, int end_row) {
  const Colours& colours = TextTable();
  const bool cursor_phase = CursorShown(frame);
  const bool blink_phase = BlinkShown(frame);
  const int stride = kTextWidth * 4;
  for (int row = first_row; row < end_row; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      uint16_t cell = pc.text_cell(column, row);
      uint8_t c = uint8_t(cell), attribute = uint8_t(cell >> 8);
      // Blink enabled, as the BIOS leaves it: bit 7 blinks the character,
      // the background has 8 colours.
      const uint8_t* fg = colours.rgb[attribute & 15];
      const uint8_t* bg = colours.rgb[(attribute >> 4) & 7];
      // Hiding a character clears its glyph bits but still paints the background, so the cell is
      // fully overwritten in either phase.
      const bool hidden = (attribute & 0x80) && !blink_phase;
      const uint8_t* glyph = TextGlyph(c);
      const bool cursor = cursor_phase && row == pc.cursor_row && column == pc.cursor_column;
      uint8_t* cell_at = rgba + size_t(row) * kCellHeight * stride + size_t(column) * kCellWidth * 4;
      for (int line = 0; line < kCellHeight; ++line) {
        uint8_t* at = cell_at + size_t(line) * stride;
        unsigned bits = hidden ? 0 : glyph[line];
        // The eight glyph bits move up one place and bit 0 becomes the ninth dot: a line-graphic
        // row of 0xFF becomes 0x1FF, any other character's 0x1FE. Bit 8 is the leftmost dot.
        bits = bits << 1 | (LineGraphic(c) ? bits & 1 : 0);  // nine dots
        // The cursor is drawn in the cell's foreground, blinking or not.
        if (cursor && line >= kCursorFirstLine && line <= kCursorLastLine) bits = 0x1FF;
        for (int dot = 0; dot < kCellWidth; ++dot, at += 4)
          Put(at, (bits >> (kCellWidth - 1 - dot)) & 1 ? fg : bg);
      }
    }
  }
}

void RenderGraphics(const Pc& pc, uint8_t* rgba, int first_line, int end_line) {
  uint8_t palette[256][3];
  // Built anew on each call because the program can change the DAC; the mask keeps the six bits
  // that Expand6 takes.
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) palette[i][k] = Expand6(pc.dac[i][k] & 0x3F);
  const uint8_t* pixels = pc.frame_buffer();
  for (int i = first_line * kGraphicsWidth; i < end_line * kGraphicsWidth; ++i)
    Put(rgba + size_t(i) * 4, palette[pixels[i]]);
}

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

ScreenSize ScreenSizeOf(const Pc& pc) {
  if (pc.mode == kGraphicsMode) return {kGraphicsWidth, kGraphicsHeight};
  return {kTextWidth, kTextHeight};
}

const uint8_t (&TextColours())[16][3] { return TextTable().rgb; }

bool CursorShown(int64_t frame) { return (frame / kCursorBlinkFrames) % 2 == 0; }
bool BlinkShown(int64_t frame) { return (frame / kCharacterBlinkFrames) % 2 == 0; }

// At frame 13 this gives (13 / 8 + 1) * 8 = 16, the start of the next cursor phase.
int64_t NextBlinkChange(int64_t t) {
  // The character blink's period is a multiple of the cursor's.
  return FrameStart((FrameAt(t) / kCursorBlinkFrames + 1) * kCursorBlinkFrames);
}

ScreenSize RenderScreen(const Pc& pc, int64_t frame, uint8_t* rgba, int first_line,
                        int end_line) {
  ScreenSize size = ScreenSizeOf(pc);
  first_line = Clamp(first_line, 0, size.height);
  end_line = Clamp(end_line, first_line, size.height);
  if (pc.mode == kGraphicsMode)
    RenderGraphics(pc, rgba, first_line, end_line);
  else
    RenderText(pc, frame, rgba, first_line / kCellHeight,
               (end_line + kCellHeight - 1) / kCellHeight);
  return size;
}

}  // namespace host::pixels
