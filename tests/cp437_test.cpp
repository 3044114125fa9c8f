// Code page 437 and Unicode: what each text-memory byte shows as, and back.
#include "machine/host/text/cp437.h"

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

// ---- the terminal's character set

class CharacterSetTest : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(UseCharacterSet("UTF-8")); }
  static std::string Sent(uint8_t byte) {
    std::string s;
    AppendCp437(s, byte);
    return s;
  }
};

TEST_F(CharacterSetTest, Latin1WritesItsOwnBytesAndTheNearestForTheRest) {
  ASSERT_TRUE(UseCharacterSet("ISO-8859-1"));
  EXPECT_FALSE(CharacterSetIsUtf8());
  struct Row { uint8_t byte; const char* sent; };
  const Row rows[] = {
      {'A', "A"},       {0x82, "\xE9"},  // e acute
      {0x81, "\xFC"},   {0x9A, "\xDC"},  // u and U umlaut
      {0x9B, "\xA2"},   {0xE1, "\xDF"},  // cent, sharp s
      {0xE6, "\xB5"},   {0xF8, "\xB0"},  // micro, degree
      {0xFF, "\xA0"},                     // no-break space
      {0xC4, "-"},      {0xCD, "="},      {0xB3, "|"},  {0xBA, "|"},
      {0xDA, "+"},      {0xC9, "+"},      {0xC5, "+"},  // corners and crossings
      {0xDB, "#"},      {0xDF, "\""},     {0xDC, "_"},  {0xDD, "["},  {0xDE, "]"},
      {0xB0, "."},      {0xB1, ":"},      {0xB2, "#"},  {0xFE, "#"},
      {0x01, "o"},      {0x1A, ">"},      {0x07, "."},
      {0x00, " "},
  };
  for (const Row& r : rows) EXPECT_EQ(Sent(r.byte), r.sent) << "byte " << int(r.byte);
}

TEST_F(CharacterSetTest, KeysTypedInLatin1) {
  ASSERT_TRUE(UseCharacterSet("ISO-8859-1"));
  EXPECT_EQ(uint32_t(TypedHighByte(0xE9)), 0xE9u);
  EXPECT_EQ(uint32_t(TypedHighByte(0xFC)), 0xFCu);
  EXPECT_EQ(uint32_t(TypedHighByte(0xA0)), 0xA0u);
  EXPECT_EQ(uint32_t(TypedHighByte(0x85)), 0u);  // a C1 control
  EXPECT_EQ(uint32_t(TypedHighByte(0x9B)), 0u);
}

// A set with lines of its own (KOI8-R has the box pieces) draws them; its
// letters that the PC lacks have no byte to type.
TEST_F(CharacterSetTest, Koi8rHasItsOwnLines) {
  ASSERT_TRUE(UseCharacterSet("KOI8-R"));
  EXPECT_EQ(Sent(0xC4), "\x80");                        // horizontal line
  EXPECT_EQ(Sent(0xB3), "\x81");                        // vertical line
  EXPECT_EQ(uint32_t(TypedHighByte(0xC1)), 0x0430u);     // Cyrillic a
  EXPECT_EQ(UnicodeToCp437(TypedHighByte(0xC1)), -1);
}

// In every single-byte set each cell is one printable byte, never a control.
TEST_F(CharacterSetTest, SingleByteSetsSendOnePrintableBytePerCell) {
  for (const char* name : {"ISO-8859-1", "ISO-8859-15", "ISO-8859-5", "KOI8-R", "CP1252"}) {
    ASSERT_TRUE(UseCharacterSet(name)) << name;
    for (int b = 0; b < 256; ++b) {
      std::string s = Sent(uint8_t(b));
      ASSERT_EQ(s.size(), 1u) << name << " byte " << b;
      uint8_t c = uint8_t(s[0]);
      // a printable ASCII byte, or one that stands for a printable character
      EXPECT_TRUE(c < 0x80 ? c >= 0x20 && c != 0x7F : TypedHighByte(c) != 0)
          << name << " byte " << b << " sent as " << int(c);
    }
  }
}

TEST_F(CharacterSetTest, UnknownSetKeepsUtf8) {
  EXPECT_FALSE(UseCharacterSet("NO-SUCH-SET"));
  EXPECT_TRUE(CharacterSetIsUtf8());
  EXPECT_EQ(Sent(0x82), "\xC3\xA9");
  EXPECT_EQ(uint32_t(TypedHighByte(0xE9)), 0u);
}

TEST_F(CharacterSetTest, Utf8NamesAllMeanUtf8) {
  for (const char* name : {"UTF-8", "utf8", "utf-8", "UTF8"}) {
    ASSERT_TRUE(UseCharacterSet("ISO-8859-1"));
    ASSERT_TRUE(UseCharacterSet(name)) << name;
    EXPECT_TRUE(CharacterSetIsUtf8()) << name;
    EXPECT_EQ(Sent(0xDF), "\xE2\x96\x80") << name;
  }
}

TEST_F(CharacterSetTest, OtherCharactersNearestTooAndCached) {
  ASSERT_TRUE(UseCharacterSet("ISO-8859-1"));
  std::string s;
  AppendCharacter(s, U'\u2580');  // the picture's upper half block
  AppendCharacter(s, U'\u2580');
  AppendCharacter(s, U'\u00E9');
  AppendCharacter(s, U'x');
  EXPECT_EQ(s, "\"\"\xE9x");
  EXPECT_FALSE(CharacterSetHas(U'\u2580'));
  EXPECT_TRUE(CharacterSetHas(U'\u00E9'));
}

}  // namespace
}  // namespace host
