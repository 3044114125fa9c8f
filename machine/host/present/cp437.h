// Code page 437, the PC's character set, and Unicode: what a text-memory byte
// looks like on a terminal, and which byte a typed character stands for.
#pragma once

#include <stdint.h>

#include <string>

namespace host {

// The character the PC's font draws for `byte`: 1..31 and 127 are the PC's
// symbols (U+263A ..., U+2302), 0 is drawn as a space.
char32_t Cp437ToUnicode(uint8_t byte);

// Appends the UTF-8 form of Cp437ToUnicode(byte).
void AppendCp437(std::string& out, uint8_t byte);

// The code page 437 byte that shows `code_point`, or -1 when there is none.
// U+0000 has none (byte 0 shows as a space, which is byte 32).
int UnicodeToCp437(char32_t code_point);

}  // namespace host
