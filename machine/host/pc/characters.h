// The PC's character set, code page 437, and its US keyboard: what a
// text-memory byte is in Unicode, which byte a character stands for, and
// the scan code of each character key.
#pragma once

#include <stdint.h>

namespace host {

// The character the PC's font draws for `byte`: 1..31 and 127 are the PC's
// symbols (U+263A ..., U+2302), 0 is drawn as a space.
char32_t Cp437ToUnicode(uint8_t byte);

// The code page 437 byte that shows `code_point`, or -1 when there is none.
// U+0000 has none (byte 0 shows as a space, which is byte 32).
int UnicodeToCp437(char32_t code_point);

// The US keyboard's scan code for an ASCII character, 0 when it has none.
uint8_t UsScanCode(uint8_t c);

}  // namespace host
