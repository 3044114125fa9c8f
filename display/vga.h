// Direct access to the VGA for the graphics finale.
#pragma once

#include <stdint.h>

void SetGraphicsMode();  // mode 13h: 320x200, 256 colours
void SetTextMode();      // mode 3: 80x25 colour text, blank, cursor top left
void WaitVerticalRetrace();
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void PutPixel(uint16_t x, uint16_t y, uint8_t colour, uint16_t segment);

constexpr uint16_t kScreenSegment = 0xA000;
constexpr uint16_t kScreenWidth = 320;
constexpr uint16_t kScreenHeight = 200;
