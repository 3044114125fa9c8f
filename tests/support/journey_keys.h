// The journeys' key format (tests/journeys/README.md) read into key bytes:
// the one reader of the tests and the recording tool, held to
// tests/journeys/format_cases.txt.
#pragma once

#include <ctype.h>

#include <string>
#include <string_view>

namespace test {

// The keys of a journey file, one byte per key as the key's character code
// (Enter 13, Backspace 8, Esc 27). On a bad escape: false, with its place in
// `error`.
inline bool ParseJourneyKeys(std::string_view file, std::string& keys, std::string& error) {
  keys.clear();
  for (size_t i = 0; i < file.size(); ++i) {
    char c = file[i];
    if (c == '\n' || c == '\r') continue;  // line breaks only lay the file out
    if (c != '\\') {
      keys += c;
      continue;
    }
    char e = i + 1 < file.size() ? file[i + 1] : '\0';
    if (e == 'r') {
      keys += '\r';
      ++i;
    } else if (e == 'b') {
      keys += '\b';
      ++i;
    } else if (e == '\\') {
      keys += '\\';
      ++i;
    } else if (e == 'x' && i + 3 < file.size() && isxdigit(uint8_t(file[i + 2])) &&
               isxdigit(uint8_t(file[i + 3]))) {
      keys += char(std::stoi(std::string(file.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      error = "bad escape at byte " + std::to_string(i);
      return false;
    }
  }
  return true;
}

}  // namespace test
