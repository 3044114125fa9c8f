// The finale's glyph store, its data files and the message scroller.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

// 62 glyphs of 16x16 one-byte pixels for codes 32 to 93, column by column:
// byte (code - 32) * 256 + column * 16 + row.
constexpr uint16_t kGlyphStoreSize = 15872;
extern uint8_t* GlyphStore;

bool FileExists(Text name);
void MakeFallbackGlyphs();
void LoadFont();             // acquires and fills the glyph store
void ReleaseGlyphStore();
void LoadPalette(Text name);
void ScrollMessage(Text text);
