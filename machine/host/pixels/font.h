// The PC's 8x16 text font for all 256 code page 437 characters, as the VGA's
// character generator holds it in mode 3: 16 rows per glyph, top row first,
// one byte per row, bit 7 the leftmost pixel.
//
// The glyphs are GNU Unifont's (Debian package "unifont", GPL-2+), taken at
// build time from its .hex file by make_font.cmake for the code point that
// Cp437ToUnicode gives each byte.
#pragma once

#include <stdint.h>

namespace host::pixels {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// The 16 rows of the glyph of code page 437 byte `c`.
const uint8_t* TextGlyph(uint8_t c);

// How many of the 256 bytes found their glyph in the font (256 in a good
// build; a missing one draws as a blank).
int TextGlyphsFound();

}  // namespace host::pixels
