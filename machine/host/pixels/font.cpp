/*
 * Builds a table of 256 glyphs indexed by code page 437 byte, on first use, by looking up each
 * byte's Unicode code point in the sorted built-in glyph list. Later calls read the same table, so
 * glyph pointers stay valid until the program's static objects are destroyed.
 */
#include "machine/host/pixels/font.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "machine/host/pc/characters.h"

namespace host::pixels {
namespace {

struct Glyph {
  char32_t code_point;
  uint8_t rows[kGlyphHeight];
};

// Sorted by code point (the .hex file's order).
constexpr Glyph kGlyphs[] = {
#include "machine/host/pixels/unifont_glyphs.inc"  // made at build time
};

struct Font {
  std::array<std::array<uint8_t, kGlyphHeight>, 256> glyphs{};
  int found = 0;
};

const Font& TheFont() {
  static const Font font = [] {
    Font f;
    for (int byte = 0; byte < 256; ++byte) {
      char32_t u = Cp437ToUnicode(uint8_t(byte));
      auto at = std::lower_bound(std::begin(kGlyphs), std::end(kGlyphs), u,
                                 [](const Glyph& g, char32_t c) { return g.code_point < c; });
      // lower_bound gives the first entry not below u, which may be another character; without an
      // exact match the rows stay zero.
      if (at == std::end(kGlyphs) || at->code_point != u) continue;
      std::copy(std::begin(at->rows), std::end(at->rows), f.glyphs[byte].begin());
      ++f.found;
    }
    return f;
  }();
  return font;
}

}  // namespace

const uint8_t* TextGlyph(uint8_t c) { return TheFont().glyphs[c].data(); }

int TextGlyphsFound() { return TheFont().found; }

}  // namespace host::pixels
