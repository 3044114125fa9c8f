// PLACEHOLDER: replaced by the real VGA routines.
#include "display/vga.h"
void SetGraphicsMode() {}
void SetTextMode() {}
void WaitVerticalRetrace() {}
void SetDacEntry(uint8_t, uint8_t, uint8_t, uint8_t) {}
void PutPixel(uint16_t, uint16_t, uint8_t, uint16_t) {}
