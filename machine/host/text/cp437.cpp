#include "machine/host/text/cp437.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>

// ---- the terminal's character set

namespace host {
namespace {

struct CharacterSet {
  std::string name = "UTF-8";
  bool utf8 = true;
  bool single_byte = false;
  std::string cp437[256];                 // what each byte is sent as
  char32_t high[128] = {};                // single-byte sets: 80h..FFh typed
  std::map<char32_t, std::string> sent;   // other characters, as looked up
  iconv_t to_set = iconv_t(-1);           // UTF-32LE to the set
  iconv_t to_set_translit = iconv_t(-1);  // the same, letters without accents
};

CharacterSet& Set() {
  static CharacterSet set;
  return set;
}

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

// One character through iconv; empty when the set lacks it.
std::string Convert(iconv_t to, char32_t u) {
  if (to == iconv_t(-1)) return {};
  uint8_t in[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  char out[16];
  char* in_at = reinterpret_cast<char*>(in);
  size_t in_left = sizeof in;
  char* out_at = out;
  size_t out_left = sizeof out;
  iconv(to, nullptr, nullptr, nullptr, nullptr);
  if (iconv(to, &in_at, &in_left, &out_at, &out_left) == size_t(-1)) return {};
  // The shift sequence that ends a stateful set's character, if any.
  if (iconv(to, nullptr, nullptr, &out_at, &out_left) == size_t(-1)) return {};
  return std::string(out, size_t(out_at - out));
}

// The nearest plain character for what the PC's font draws and many sets
// lack: lines and corners of boxes, blocks and shades, a few symbols.
char NearestPlain(char32_t u) {
  switch (u) {
    case 0x2500: case 0x2501: return '-';   // horizontal lines
    case 0x2550: return '=';
    case 0x2502: case 0x2503: case 0x2551: return '|';  // vertical lines
    case 0x2580: return '"';                 // upper half block
    case 0x2584: return '_';                 // lower half block
    case 0x258C: return '[';                 // left half block
    case 0x2590: return ']';                 // right half block
    case 0x2588: case 0x2593: case 0x25A0: case 0x25AC: return '#';  // full, dark, squares
    case 0x2592: return ':';                 // medium shade
    case 0x2591: return '.';                 // light shade
    case 0x2022: case 0x2219: case 0x00B7: return '.';  // bullets, middle dots
    case 0x25CB: case 0x25D8: case 0x25D9: case 0x263A: case 0x263B: case 0x263C: return 'o';
    case 0x2190: return '<';
    case 0x2192: return '>';
    case 0x2191: case 0x25B2: return '^';
    case 0x2193: case 0x25BC: return 'v';
    case 0x25BA: return '>';
    case 0x25C4: return '<';
    case 0x00A0: return ' ';
    default: break;
  }
  if (u >= 0x2500 && u <= 0x257F) return '+';  // every other piece of a box
  return 0;
}

// `u` in the set, else its nearest: our own look-alikes, then iconv's
// transliteration when it gives one character, then "?".
std::string Lookup(CharacterSet& set, char32_t u) {
  std::string s = Convert(set.to_set, u);
  if (!s.empty()) return s;
  if (char plain = NearestPlain(u)) return std::string(1, plain);
  if (set.single_byte) {
    s = Convert(set.to_set_translit, u);
    if (s.size() == 1 && s != "?") return s;
  }
  return "?";
}

void CloseConverters(CharacterSet& set) {
  if (set.to_set != iconv_t(-1)) iconv_close(set.to_set);
  if (set.to_set_translit != iconv_t(-1)) iconv_close(set.to_set_translit);
  set.to_set = set.to_set_translit = iconv_t(-1);
}

// "utf8", "UTF-8", "utf_8" all name UTF-8.
bool NamesUtf8(const char* name) {
  std::string plain;
  for (const char* c = name; *c; ++c)
    if (*c != '-' && *c != '_') plain += char(tolower(uint8_t(*c)));
  return plain == "utf8";
}

}  // namespace

bool UseCharacterSet(const char* name) {
  CharacterSet& set = Set();
  if (name == nullptr || name[0] == '\0') return false;
  if (NamesUtf8(name)) {
    CloseConverters(set);
    set = CharacterSet{};
    return true;
  }
  iconv_t to = iconv_open(name, "UTF-32LE");
  if (to == iconv_t(-1)) return false;
  iconv_t from = iconv_open("UTF-32LE", name);
  if (from == iconv_t(-1)) {
    iconv_close(to);
    return false;
  }
  CharacterSet next;
  next.name = name;
  next.utf8 = false;
  next.to_set = to;
  next.to_set_translit = iconv_open((std::string(name) + "//TRANSLIT").c_str(), "UTF-32LE");

  // Only sets that keep ASCII as it is are used.
  bool ascii = true;
  for (char32_t c = 0x20; c < 0x7F && ascii; ++c) ascii = Convert(to, c) == std::string(1, char(c));
  // Single-byte when every byte from 80h on is one character or none.
  next.single_byte = true;
  for (int b = 0x80; b < 0x100; ++b) {
    char in = char(b);
    uint8_t out[8];
    char* in_at = &in;
    size_t in_left = 1;
    char* out_at = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    iconv(from, nullptr, nullptr, nullptr, nullptr);
    size_t done = iconv(from, &in_at, &in_left, &out_at, &out_left);
    if (done == size_t(-1) && errno == EINVAL) next.single_byte = false;  // a lead byte
    if (done != size_t(-1) && out_at - reinterpret_cast<char*>(out) == 4) {
      char32_t u = char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
      // Controls (C1) are no characters to type.
      if (u >= 0xA0) next.high[b - 0x80] = u;
    }
  }
  iconv_close(from);
  if (!ascii) {
    CloseConverters(next);
    return false;
  }
  if (!next.single_byte) std::fill(std::begin(next.high), std::end(next.high), 0);
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    next.cp437[b] = u < 0x80 ? std::string(1, char(u)) : Lookup(next, u);
  }
  CloseConverters(set);
  set = std::move(next);
  return true;
}

void UseLocaleCharacterSet() {
  const char* ctype = setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  std::string codeset;
  if (ctype != nullptr) {
    codeset = nl_langinfo(CODESET);
    // The C and POSIX locales say ASCII; their terminals are UTF-8 nearly
    // always.
    if (strcmp(ctype, "C") == 0 || strcmp(ctype, "POSIX") == 0) codeset = "UTF-8";
  } else {
    // A locale the system lacks still names its set: "de_DE.ISO-8859-1@euro".
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      name = getenv(variable);
      if (name != nullptr && name[0] != '\0') break;
    }
    const char* dot = name ? strchr(name, '.') : nullptr;
    if (dot != nullptr) codeset.assign(dot + 1, strcspn(dot + 1, "@"));
  }
  if (!UseCharacterSet(codeset.c_str())) UseCharacterSet("UTF-8");
}

bool CharacterSetIsUtf8() { return Set().utf8; }

void AppendCharacter(std::string& out, char32_t code_point) {
  CharacterSet& set = Set();
  if (set.utf8 || code_point < 0x80) {
    AppendUtf8(out, code_point);
    return;
  }
  auto at = set.sent.find(code_point);
  if (at == set.sent.end()) at = set.sent.emplace(code_point, Lookup(set, code_point)).first;
  out += at->second;
}

bool CharacterSetHas(char32_t code_point) {
  CharacterSet& set = Set();
  return set.utf8 || code_point < 0x80 || !Convert(set.to_set, code_point).empty();
}

void AppendCp437(std::string& out, uint8_t byte) {
  const CharacterSet& set = Set();
  if (set.utf8)
    AppendUtf8(out, Cp437ToUnicode(byte));
  else
    out += set.cp437[byte];
}

char32_t TypedHighByte(uint8_t byte) {
  const CharacterSet& set = Set();
  return byte >= 0x80 ? set.high[byte - 0x80] : 0;
}

}  // namespace host
