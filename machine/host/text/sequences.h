// Pieces of the escape sequences sent to a terminal.
#pragma once

#include <string>

namespace host {

// Writes v in decimal at `at`; returns the end. At most 10 characters.
inline char* PutNumber(char* at, unsigned v) {
  char digits[10];
  int n = 0;
  do { digits[n++] = char('0' + v % 10); v /= 10; } while (v);
  while (n) *at++ = digits[--n];
  return at;
}

inline void AppendNumber(std::string& out, unsigned v) {
  char digits[10];
  out.append(digits, size_t(PutNumber(digits, v) - digits));
}

// Absolute cursor position (CUP), 0-based in, 1-based out.
inline void AppendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, unsigned(row + 1));
  out += ';';
  AppendNumber(out, unsigned(column + 1));
  out += 'H';
}

}  // namespace host
