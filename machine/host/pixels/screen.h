// The PC's screen as the VGA sends it to the monitor: one RGBA pixel per
// dot, 720x400 in text mode, 320x200 in mode 13h. A plain function of the
// Pc's memory and the frame number (for the blinking cursor); the window,
// the web page, screenshots and the recording tool all draw with it.
#pragma once

#include <stdint.h>

#include "machine/host/pc/pc.h"

namespace host::pixels {

// Text mode: 80x25 cells of 9x16 dots.
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;
constexpr int kTextWidth = kTextColumns * kCellWidth;   // 720
constexpr int kTextHeight = kTextRows * kCellHeight;    // 400
constexpr int kMaxWidth = kTextWidth, kMaxHeight = kTextHeight;

// The VGA's blink counter: the cursor is on for 8 frames and off for 8;
// characters with the blink bit, on for 16 and off for 16.
constexpr int kCursorBlinkFrames = 8;
constexpr int kCharacterBlinkFrames = 16;
// The cursor of mode 3: scan lines 13 and 14 of the cell.
constexpr int kCursorFirstLine = 13, kCursorLastLine = 14;

struct ScreenSize {
  int width = 0, height = 0;
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// The size the PC's current mode has on the monitor.
ScreenSize ScreenSizeOf(const Pc& pc);

// The 16 text colours, 8-bit RGB: the first 16 entries of the colour table
// that a mode 3 set loads, expanded from 6 bits as Expand6 does.
const uint8_t (&TextColours())[16][3];

// Draws the screen into `rgba` (ScreenSizeOf(pc) pixels, row by row, four
// bytes R, G, B, 255 each). `frame` is the PC's frame number (FrameAt of its
// time): it sets the blink phase of the cursor and of blinking characters.
// Only the pixel rows [first_line, end_line) are drawn (in text mode, the
// whole cell rows that hold them); the others are left as they were.
// Returns the size of the whole screen.
ScreenSize RenderScreen(const Pc& pc, int64_t frame, uint8_t* rgba, int first_line = 0,
                        int end_line = kMaxHeight);

// The blink phases at `frame`: the cursor shown, blinking characters shown.
bool CursorShown(int64_t frame);
bool BlinkShown(int64_t frame);
// The PC's time (nanoseconds) when the blink phases next change after time
// `t`: where a frontend that waits must draw the text screen again.
int64_t NextBlinkChange(int64_t t);

}  // namespace host::pixels
