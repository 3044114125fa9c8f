// Strings of the program: up to 255 characters of 8-bit codes (code page 437),
// reaching the screen and files byte for byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A fixed text: a view of characters that live elsewhere (usually a literal).
struct Text {
  const char* chars;
  uint8_t length;

  constexpr Text() : chars(""), length(0) {}
  constexpr Text(const char* c, uint8_t n) : chars(c), length(n) {}
  template <size_t N>
  constexpr Text(const char (&literal)[N]) : chars(literal), length(N - 1) {
    static_assert(N - 1 <= 255, "texts hold at most 255 characters");
  }
};

// A text buffer that is written at run time, such as the answer buffer.
struct String {
  uint8_t length;
  char chars[255];
};

constexpr Text View(const String& s) { return Text(s.chars, s.length); }

constexpr bool Equal(Text a, Text b) {
  if (a.length != b.length) return false;
  for (uint8_t i = 0; i < a.length; ++i)
    if (a.chars[i] != b.chars[i]) return false;
  return true;
}
