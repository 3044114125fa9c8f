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

// The shortest move from where the cursor is (`from_row`, `from_column`,
// 0-based; -1 unknown) to (`row`, `column`): along the row (CUF, CUB) where
// it stays on it, else the absolute position, its column left out when it
// is the first.
inline void AppendCursorMove(std::string& out, int from_row, int from_column, int row,
                             int column) {
  if (from_row == row && from_column >= 0 && from_column != column) {
    const int n = column > from_column ? column - from_column : from_column - column;
    out += "\x1b[";
    if (n > 1) AppendNumber(out, unsigned(n));
    out += column > from_column ? 'C' : 'D';
    return;
  }
  if (column == 0) {
    out += "\x1b[";
    AppendNumber(out, unsigned(row + 1));
    out += 'H';
    return;
  }
  AppendCursorPosition(out, row, column);
}

}  // namespace host
