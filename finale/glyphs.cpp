// The glyph store: the one heap block of the program, filled from the font
// file or with generated glyphs.
#include "finale/finale.h"
#include "machine/machine.h"
#include "runtime/runtime.h"

uint8_t* GlyphStore = nullptr;

namespace {

constexpr Text kFontFile = "softrock.fnt";
constexpr uint16_t kGlyphCount = 62;
constexpr uint16_t kGlyphBytes = 256;
constexpr uint16_t kGlyphSide = 16;
static_assert(kGlyphCount * kGlyphBytes == kGlyphStoreSize);

// Not inlined, so the report of a failed allocation points at its call in
// LoadFont.
[[gnu::noinline]] uint8_t* AcquireGlyphStore() {
  void* block = machine::allocate_block(kGlyphStoreSize);
  if (block == nullptr) RunError(203, CALLER_ADDRESS(), "no memory for the glyph store");
  return static_cast<uint8_t*>(block);
}

}  // namespace

// Every glyph a solid square whose columns take colours 1 to 16, left to right.
void MakeFallbackGlyphs() {
  for (uint16_t glyph = 0; glyph < kGlyphCount; ++glyph)
    for (uint16_t column = 0; column < kGlyphSide; ++column)
      for (uint16_t row = 0; row < kGlyphSide; ++row)
        GlyphStore[glyph * kGlyphBytes + column * kGlyphSide + row] = uint8_t(column + 1);
}

void LoadFont() {
  GlyphStore = AcquireGlyphStore();
  if (FileExists(kFontFile)) {
    // Only the first 15872 bytes count; a longer file is fine.
    DataFile font;
    OpenDataFile(font, kFontFile);
    ReadDataBlock(font, GlyphStore, kGlyphStoreSize);
    CloseDataFile(font);
  } else {
    MakeFallbackGlyphs();
  }
}

void ReleaseGlyphStore() {
  machine::release_block(GlyphStore);
  GlyphStore = nullptr;
}
