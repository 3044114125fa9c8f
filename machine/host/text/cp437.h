// Code page 437 on a terminal: what a text-memory byte looks like in the
// terminal's character set, and which byte a typed character stands for.
#pragma once

#include <stdint.h>

#include <string>

#include "machine/host/pc/characters.h"

namespace host {

// Appends Cp437ToUnicode(byte) in the terminal's character set.
void AppendCp437(std::string& out, uint8_t byte);

// ---- the terminal's character set
//
// What the terminal and plain frontends write and read: UTF-8 unless set
// from the locale at start-up. AppendCp437 writes in it; where the set lacks
// a character the screen needs, the nearest it has is written instead.

// Sets the character set by name, as iconv knows it ("UTF-8", "ISO-8859-1",
// "KOI8-R", ...). False when iconv does not know the name: then UTF-8 stays.
bool UseCharacterSet(const char* name);

// The locale's character set (LC_ALL, LC_CTYPE, LANG; nl_langinfo(CODESET)).
// The C and POSIX locales count as UTF-8, as nearly every terminal is. Sets
// the process's LC_CTYPE and LC_MESSAGES from the environment.
void UseLocaleCharacterSet();

bool CharacterSetIsUtf8();

// Appends `code_point` in the terminal's set, or the nearest character the
// set has for it (a letter without its accent, "+" for a corner of a box,
// "#" for a full block; "?" as the last resort).
void AppendCharacter(std::string& out, char32_t code_point);

// True when the set has `code_point` itself.
bool CharacterSetHas(char32_t code_point);

// A byte of 80h and above typed in a single-byte set: the character it
// stands for, or 0 when it is none (a control, unassigned). Always 0 for
// UTF-8 and for sets of more than one byte a character.
char32_t TypedHighByte(uint8_t byte);

}  // namespace host
