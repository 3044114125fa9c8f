// Code page 437 and Unicode: what each text-memory byte shows as, and back.
#include "machine/host/present/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace host {
namespace {

// Decodes one UTF-8 character, the whole of `s`; -1 when `s` is not exactly one
// well-formed character.
long DecodeOne(const std::string& s) {
  if (s.empty()) return -1;
  unsigned char lead = s[0];
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || s.size() != length) return -1;
  long cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((uint8_t(s[i]) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (s[i] & 0x3F);
  }
  static const long kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kLeast[length] ? cp : -1;
}

// From the PC's character chart, a few of each region.
TEST(Cp437, ChartEntries) {
  struct Entry { uint8_t byte; char32_t code_point; const char* utf8; };
  const Entry entries[] = {
      {0x00, U' ', " "},       {0x01, U'\u263A', "☺"}, {0x02, U'\u263B', "☻"},
      {0x03, U'\u2665', "♥"},  {0x07, U'\u2022', "•"}, {0x0A, U'\u25D9', "◙"},
      {0x0D, U'\u266A', "♪"},  {0x10, U'\u25BA', "►"}, {0x14, U'\u00B6', "¶"},
      {0x15, U'\u00A7', "§"},  {0x1B, U'\u2190', "←"}, {0x1F, U'\u25BC', "▼"},
      {0x20, U' ', " "},       {0x41, U'A', "A"},      {0x7E, U'~', "~"},
      {0x7F, U'\u2302', "⌂"},  {0x80, U'\u00C7', "Ç"}, {0x82, U'\u00E9', "é"},
      {0x9B, U'\u00A2', "¢"},  {0x9E, U'\u20A7', "₧"}, {0x9F, U'\u0192', "ƒ"},
      {0xA9, U'\u2310', "⌐"},  {0xB0, U'\u2591', "░"}, {0xB3, U'\u2502', "│"},
      {0xC4, U'\u2500', "─"},  {0xC9, U'\u2554', "╔"}, {0xCD, U'\u2550', "═"},
      {0xDB, U'\u2588', "█"},  {0xDC, U'\u2584', "▄"}, {0xDF, U'\u2580', "▀"},
      {0xE0, U'\u03B1', "α"},  {0xE1, U'\u00DF', "ß"}, {0xE3, U'\u03C0', "π"},
      {0xE6, U'\u00B5', "µ"},  {0xEC, U'\u221E', "∞"}, {0xF1, U'\u00B1', "±"},
      {0xF8, U'\u00B0', "°"},  {0xFB, U'\u221A', "√"}, {0xFD, U'\u00B2', "²"},
      {0xFE, U'\u25A0', "■"},  {0xFF, U'\u00A0', "\u00A0"},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(uint32_t(Cp437ToUnicode(e.byte)), uint32_t(e.code_point)) << "byte " << int(e.byte);
    std::string utf8;
    AppendCp437(utf8, e.byte);
    EXPECT_EQ(utf8, e.utf8) << "byte " << int(e.byte);
    if (e.byte != 0) EXPECT_EQ(UnicodeToCp437(e.code_point), e.byte) << "byte " << int(e.byte);
  }
}

// Every byte shows as one printable character that maps back to it, so no
// byte of text memory reaches the terminal as a control code.
TEST(Cp437, EveryByteRoundTripsThroughPrintableUtf8) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    EXPECT_TRUE(u >= 0x20 && !(u >= 0x7F && u < 0xA0)) << "byte " << b << " shows as a control";
    std::string utf8;
    AppendCp437(utf8, uint8_t(b));
    EXPECT_EQ(DecodeOne(utf8), long(u)) << "byte " << b;
    if (b == 0) continue;
    EXPECT_EQ(UnicodeToCp437(u), b) << "byte " << b;
    EXPECT_TRUE(seen.insert(u).second) << "byte " << b << " shares its character";
  }
}

TEST(Cp437, CharactersOutsideHaveNoByte) {
  const char32_t outside[] = {0x0000, 0x0001, 0x001B, 0x007F, 0x0080, 0x009B,
                              0x00C0, 0x20AC, 0x263C + 1, 0x1F600, 0x10FFFF};
  for (char32_t u : outside) EXPECT_EQ(UnicodeToCp437(u), -1) << "U+" << std::hex << uint32_t(u);
}

TEST(Cp437, LookAlikesMapToThePcLetters) {
  struct Alias { char32_t code_point; int byte; };
  const Alias aliases[] = {{0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}, {0x2211, 0xE4}};
  for (const Alias& a : aliases)
    EXPECT_EQ(UnicodeToCp437(a.code_point), a.byte) << "U+" << std::hex << uint32_t(a.code_point);
}

}  // namespace
}  // namespace host
