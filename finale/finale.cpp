// PLACEHOLDER: replaced by the real glyph store, loaders and scroller.
#include "finale/finale.h"
uint8_t* GlyphStore = nullptr;
bool FileExists(Text) { return false; }
void MakeFallbackGlyphs() {}
void LoadFont() {}
void ReleaseGlyphStore() {}
void LoadPalette(Text) {}
void ScrollMessage(Text) {}
