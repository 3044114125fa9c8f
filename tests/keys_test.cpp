// The terminal key decoder: byte sequences to BIOS key words.
#include "machine/host/text/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "machine/host/text/cp437.h"
#include "machine/host/headless/headless.h"
#include "tests/support/scratch_dir.h"

namespace host {
namespace {

// Feeds byte strings to KeyDecoder, as a terminal or a pipe would send them, and compares the key
// words that come out, both sides turned to text by Show. The table of terminal cases runs twice,
// whole and byte by byte, since the result must not depend on how the reads are cut. Times are
// nanosecond numbers passed in by the tests, so no real clock takes part; bytes still held back
// are settled by Tick or Finish. Further tests cover pipes, a single-byte character set, the
// answer a console line ends up with, scan codes and the bounded key queue.
constexpr int64_t kMs = 1'000'000;
// Show prints only the flag of such a key, so its word of 0 is not compared.
constexpr DecodedKey kBreak{0, true};

// A key with the scan code in the high byte and the character in the low byte: 0x1E61 is scan code
// 0x1E with 'a' (0x61).
DecodedKey K(uint16_t word) { return DecodedKey{word, false}; }

// Gives one string for the whole list, such as "1E61 break 3062 ", so a failed comparison prints
// both key lists in readable form and a missing or extra key shows at its place.
std::string Show(const std::vector<DecodedKey>& keys) {
  std::string s;
  // Four hex digits, the space and the ending null take 6 bytes.
  char buffer[16];
  for (const DecodedKey& k : keys) {
    if (k.ctrl_break)
      s += "break ";
    else
      std::snprintf(buffer, sizeof buffer, "%04X ", unsigned(k.word)), s += buffer;
  }
  return s;
}

// One read of everything at time 0. Finish is needed for input that ends while the decoder still
// waits: a lone "\x1b" may be the start of a sequence, and only the end of input makes it the Esc
// key.
std::vector<DecodedKey> DecodeWhole(const std::string& bytes, bool alt_prefix) {
  KeyDecoder decoder(alt_prefix);
  std::vector<DecodedKey> out;
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, out);
  decoder.Finish(out);
  return out;
}

// One byte per read, 1 ms apart: well inside the Esc timeout.
std::vector<DecodedKey> DecodeSplit(const std::string& bytes, bool alt_prefix) {
  // One decoder lives through the whole string, since what it remembers between calls is what this
  // checks: a half sequence, a half UTF-8 character or a CR that may have an LF after it.
  KeyDecoder decoder(alt_prefix);
  std::vector<DecodedKey> out;
  int64_t t = 0;
  for (char c : bytes) {
    uint8_t b = uint8_t(c);
    decoder.Feed(&b, 1, t, out);
    t += kMs;
  }
  decoder.Finish(out);
  return out;
}

// The bytes are a std::string and not a char pointer so that a case can hold a null byte, as
// Ctrl-@ does with std::string(1, '\0').
struct Case {
  const char* name;
  std::string bytes;
  std::vector<DecodedKey> keys;
};

// Built on the first call and shared by the whole and the split run. Many cases end in an x after
// a sequence that gives no key: the x must come out as 2D78, which shows that the sequence was
// taken to its end and no further. Literals such as "\x1b" "a" are split because a hex escape
// takes in every hex digit after it; "\x1bx" needs no split, as x is not one.
const std::vector<Case>& TerminalCases() {
  // A modifier parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4. So "1;7H" is 1 + 2 + 4,
  // Ctrl with Alt, and Alt wins. In the kitty cases 33 is 1 + 32 for Meta, taken as Alt, while 9
  // is 1 + 8 for Super, which is ignored. The lock bits are ignored too: 133 is 1 + 4 + 128, which
  // leaves Ctrl, and 65 is 1 + 64, which leaves no modifier. A number after a colon there is the
  // event: 1 press, 2 repeat, 3 release, and a release gives no key.
  static const std::vector<Case> cases = {
      // printable ASCII with US scan codes
      {"letter", "a", {K(0x1E61)}},
      {"capital", "A", {K(0x1E41)}},
      {"digit", "1", {K(0x0231)}},
      {"shifted digit", "!", {K(0x0221)}},
      {"space", " ", {K(0x3920)}},
      {"tilde", "~", {K(0x297E)}},
      {"backslash", "\\", {K(0x2B5C)}},
      {"slash", "/", {K(0x352F)}},
      {"word", "Nv", {K(0x314E), K(0x2F76)}},
      // a terminal's Enter is CR; its line feed is Ctrl-J, a control key
      {"CR", "\r", {K(0x1C0D)}},
      {"LF is Ctrl-J", "\n", {K(0x240A)}},
      {"CR LF", "\r\n", {K(0x1C0D), K(0x240A)}},
      {"CR CR", "\r\r", {K(0x1C0D), K(0x1C0D)}},
      {"LF CR", "\n\r", {K(0x240A), K(0x1C0D)}},
      {"DEL", "\x7f", {K(0x0E08)}},
      {"BS", "\b", {K(0x0E08)}},
      {"Tab", "\t", {K(0x0F09)}},
      // Ctrl-C is the interrupt key, not a key in the buffer
      {"Ctrl-C", "\x03", {kBreak}},
      {"Ctrl-C between keys", "a\x03" "b", {K(0x1E61), kBreak, K(0x3062)}},
      {"Ctrl-A", "\x01", {K(0x1E01)}},
      {"Ctrl-D", "\x04", {K(0x2004)}},
      {"Ctrl-F", "\x06", {K(0x2106)}},
      {"Ctrl-Q", "\x11", {K(0x1011)}},
      {"Ctrl-S", "\x13", {K(0x1F13)}},
      {"Ctrl-Z", "\x1a", {K(0x2C1A)}},
      {"Ctrl-@", std::string(1, '\0'), {K(0x0300)}},
      {"Ctrl-backslash", "\x1c", {K(0x2B1C)}},
      {"Ctrl-]", "\x1d", {K(0x1B1D)}},
      // Esc alone, settled at the end of input
      {"Esc", "\x1b", {K(0x011B)}},
      {"Esc Esc", "\x1b\x1b", {K(0x011B), K(0x011B)}},
      {"Esc Ctrl-C", "\x1b\x03", {K(0x011B), kBreak}},
      {"Esc Enter is Alt-Enter", "\x1b\r", {K(0x1C00)}},
      {"Esc Ctrl-J", "\x1b\n", {K(0x011B), K(0x240A)}},
      // cursor keys, CSI and SS3
      {"Up", "\x1b[A", {K(0x4800)}},
      {"Down", "\x1b[B", {K(0x5000)}},
      {"Right", "\x1b[C", {K(0x4D00)}},
      {"Left", "\x1b[D", {K(0x4B00)}},
      {"Home", "\x1b[H", {K(0x4700)}},
      {"End", "\x1b[F", {K(0x4F00)}},
      {"SS3 Up", "\x1bOA", {K(0x4800)}},
      {"SS3 Left", "\x1bOD", {K(0x4B00)}},
      {"SS3 Home", "\x1bOH", {K(0x4700)}},
      {"SS3 End", "\x1bOF", {K(0x4F00)}},
      {"Home 1~", "\x1b[1~", {K(0x4700)}},
      {"Insert", "\x1b[2~", {K(0x5200)}},
      {"Delete", "\x1b[3~", {K(0x5300)}},
      {"End 4~", "\x1b[4~", {K(0x4F00)}},
      {"Page Up", "\x1b[5~", {K(0x4900)}},
      {"Page Down", "\x1b[6~", {K(0x5100)}},
      {"rxvt Home", "\x1b[7~", {K(0x4700)}},
      {"rxvt End", "\x1b[8~", {K(0x4F00)}},
      // function keys
      {"F1", "\x1bOP", {K(0x3B00)}},
      {"F2", "\x1bOQ", {K(0x3C00)}},
      {"F3", "\x1bOR", {K(0x3D00)}},
      {"F4", "\x1bOS", {K(0x3E00)}},
      {"F1 11~", "\x1b[11~", {K(0x3B00)}},
      {"F4 14~", "\x1b[14~", {K(0x3E00)}},
      {"F5", "\x1b[15~", {K(0x3F00)}},
      {"F6", "\x1b[17~", {K(0x4000)}},
      {"F7", "\x1b[18~", {K(0x4100)}},
      {"F8", "\x1b[19~", {K(0x4200)}},
      {"F9", "\x1b[20~", {K(0x4300)}},
      {"F10", "\x1b[21~", {K(0x4400)}},
      {"F11", "\x1b[23~", {K(0x8500)}},
      {"F12", "\x1b[24~", {K(0x8600)}},
      {"Linux console F1", "\x1b[[A", {K(0x3B00)}},
      {"Linux console F5", "\x1b[[E", {K(0x3F00)}},
      {"Shift-Tab", "\x1b[Z", {K(0x0F00)}},
      // xterm modifiers: Shift 2, Alt 3, Ctrl 5, Meta 9
      {"Shift-Up", "\x1b[1;2A", {K(0x4800)}},
      {"Ctrl-Up", "\x1b[1;5A", {K(0x8D00)}},
      {"Ctrl-Down", "\x1b[1;5B", {K(0x9100)}},
      {"Ctrl-Left", "\x1b[1;5D", {K(0x7300)}},
      {"Ctrl-Right", "\x1b[1;5C", {K(0x7400)}},
      {"Alt-Left", "\x1b[1;3D", {K(0x9B00)}},
      {"Meta-Right", "\x1b[1;9C", {K(0x9D00)}},
      {"Ctrl-Alt-Home is Alt-Home", "\x1b[1;7H", {K(0x9700)}},
      {"Ctrl-End", "\x1b[1;5F", {K(0x7500)}},
      {"Shift-F1", "\x1b[1;2P", {K(0x5400)}},
      {"Ctrl-F1", "\x1b[1;5P", {K(0x5E00)}},
      {"Alt-F4", "\x1b[1;3S", {K(0x6B00)}},
      {"SS3 Ctrl-F1", "\x1bO5P", {K(0x5E00)}},
      {"Ctrl-F5", "\x1b[15;5~", {K(0x6200)}},
      {"Alt-F10", "\x1b[21;3~", {K(0x7100)}},
      {"Shift-F11", "\x1b[23;2~", {K(0x8700)}},
      {"Shift-F12", "\x1b[24;2~", {K(0x8800)}},
      {"Ctrl-F12", "\x1b[24;5~", {K(0x8A00)}},
      {"Alt-F12", "\x1b[24;3~", {K(0x8C00)}},
      {"Ctrl-Delete", "\x1b[3;5~", {K(0x9300)}},
      {"Ctrl-Page Up", "\x1b[5;5~", {K(0x8400)}},
      {"Alt-Insert", "\x1b[2;3~", {K(0xA200)}},
      {"rxvt Ctrl-Page Down", "\x1b[6^", {K(0x7600)}},
      {"rxvt Shift-F2", "\x1b[12$", {K(0x5500)}},
      {"rxvt Shift-Up", "\x1b[a", {K(0x4800)}},
      // Esc and a character key, however quickly: both keys, as on the PC
      // (Alt with a character, sent the same way, reads as these)
      {"Esc a", "\x1b" "a", {K(0x011B), K(0x1E61)}},
      {"Esc A", "\x1b" "A", {K(0x011B), K(0x1E41)}},
      {"Esc x", "\x1bx", {K(0x011B), K(0x2D78)}},
      {"Esc 1", "\x1b" "1", {K(0x011B), K(0x0231)}},
      {"Esc space", "\x1b ", {K(0x011B), K(0x3920)}},
      {"Esc tilde", "\x1b~", {K(0x011B), K(0x297E)}},
      {"abc Esc xyz Enter", "abc\x1bxyz\r",
       {K(0x1E61), K(0x3062), K(0x2E63), K(0x011B), K(0x2D78), K(0x1579), K(0x2C7A), K(0x1C0D)}},
      {"Esc [ at the end", "\x1b[", {K(0x011B), K(0x1A5B)}},
      {"Esc O at the end", "\x1bO", {K(0x011B), K(0x184F)}},
      {"Alt-Backspace", "\x1b\x7f", {K(0x0E00)}},
      {"Alt-Tab", "\x1b\t", {K(0xA500)}},
      // UTF-8 to code page 437
      {"e acute", "\xc3\xa9", {K(0x0082)}},
      {"C cedilla", "\xc3\x87", {K(0x0080)}},
      {"pound", "\xc2\xa3", {K(0x009C)}},
      {"light shade", "\xe2\x96\x91", {K(0x00B0)}},
      {"sharp s", "\xc3\x9f", {K(0x00E1)}},
      {"beta for sharp s", "\xce\xb2", {K(0x00E1)}},
      {"no-break space", "\xc2\xa0", {K(0x00FF)}},
      {"house", "\xe2\x8c\x82", {K(0x007F)}},
      {"accented word", "caf\xc3\xa9!", {K(0x2E63), K(0x1E61), K(0x2166), K(0x0082), K(0x0221)}},
      {"euro has no byte", "\xe2\x82\xac" "a", {K(0x1E61)}},
      {"smiley stays out", "\xe2\x98\xba" "a", {K(0x1E61)}},
      {"emoji has no byte", "\xf0\x9f\x98\x80" "a", {K(0x1E61)}},
      {"Esc then e acute", "\x1b\xc3\xa9", {K(0x011B), K(0x0082)}},
      // broken UTF-8 drops only itself
      {"lone continuation", "\x80" "a", {K(0x1E61)}},
      {"overlong slash", "\xc0\xaf" "b", {K(0x3062)}},
      {"overlong three bytes", "\xe0\x80\xaf" "b", {K(0x3062)}},
      {"surrogate", "\xed\xa0\x80" "b", {K(0x3062)}},
      {"beyond Unicode", "\xf5\x80\x80\x80" "b", {K(0x3062)}},
      {"cut-off character", "\xc3" "a", {K(0x1E61)}},
      {"cut-off by Enter", "\xe2\x96\r", {K(0x1C0D)}},
      // unknown and malformed sequences go whole; the next key survives
      {"unknown tilde number", "\x1b[99~x", {K(0x2D78)}},
      {"device attributes reply", "\x1b[?1;2cx", {K(0x2D78)}},
      {"mouse report", "\x1b[<0;10;5Mx", {K(0x2D78)}},
      {"keypad 5", "\x1b[Ex", {K(0x2D78)}},
      {"modifyOtherKeys", "\x1b[27;5;13~x", {K(0x2D78)}},
      {"sub-parameters", "\x1b[1:2Ax", {K(0x2D78)}},
      {"three parameters", "\x1b[1;5;2Ax", {K(0x2D78)}},
      {"SS3 with three parameters", "\x1bO;;Px", {K(0x2D78)}},
      {"Linux console unknown", "\x1b[[Zx", {K(0x2D78)}},
      {"paste markers", "\x1b[200~hi\x1b[201~", {K(0x2368), K(0x1769)}},
      {"control inside", "\x1b[1;5\x01", {K(0x1E01)}},
      {"Enter inside", "\x1b[12\rx", {K(0x1C0D), K(0x2D78)}},
      {"Esc inside", "\x1b[1;\x1b[A", {K(0x4800)}},
      {"UTF-8 inside", "\x1b[1;5\xc3\xa9", {K(0x0082)}},
      {"DEL after SS3", "\x1bO\x7f", {K(0x0E08)}},
      {"too long, dropped to its end", "\x1b[" + std::string(40, '1') + "~x", {K(0x2D78)}},
      {"too long, cut by a control", "\x1b[" + std::string(30, ';') + "\x04", {K(0x2004)}},
      // the kitty keyboard protocol, "disambiguate escape codes"
      {"kitty Esc", "\x1b[27u", {K(0x011B)}},
      {"kitty Esc then x", "\x1b[27ux", {K(0x011B), K(0x2D78)}},
      {"kitty Shift-Esc", "\x1b[27;2u", {K(0x011B)}},
      {"kitty Alt-Esc", "\x1b[27;3u", {K(0x0100)}},
      {"kitty Alt-a", "\x1b[97;3u", {K(0x1E00)}},
      {"kitty Alt-Shift-a", "\x1b[97;4u", {K(0x1E00)}},
      {"kitty Meta-x is Alt-x", "\x1b[120;33u", {K(0x2D00)}},
      {"kitty Alt-1", "\x1b[49;3u", {K(0x7800)}},
      {"kitty Alt-[", "\x1b[91;3u", {K(0x1A00)}},
      {"kitty Ctrl-a", "\x1b[97;5u", {K(0x1E01)}},
      {"kitty Ctrl-Shift-a", "\x1b[97;6u", {K(0x1E01)}},
      {"kitty Ctrl-J", "\x1b[106;5u", {K(0x240A)}},
      {"kitty Ctrl-M", "\x1b[109;5u", {K(0x320D)}},
      {"kitty Ctrl-S", "\x1b[115;5u", {K(0x1F13)}},
      {"kitty Ctrl-Z", "\x1b[122;5u", {K(0x2C1A)}},
      {"kitty Ctrl-C is the interrupt key", "\x1b[99;5u", {kBreak}},
      {"kitty Ctrl-Shift-C too", "\x1b[99;6u", {kBreak}},
      {"kitty Ctrl-Alt-c is Alt-c", "\x1b[99;7u", {K(0x2E00)}},
      {"kitty Ctrl-Pause is Ctrl-Break", "\x1b[57362;5u", {kBreak}},
      {"kitty Pause alone", "\x1b[57362ux", {K(0x2D78)}},
      {"kitty Ctrl-2", "\x1b[50;5u", {K(0x0300)}},
      {"kitty Ctrl-6", "\x1b[54;5u", {K(0x071E)}},
      {"kitty Ctrl-minus", "\x1b[45;5u", {K(0x0C1F)}},
      {"kitty Ctrl-[", "\x1b[91;5u", {K(0x1A1B)}},
      {"kitty Ctrl-backslash", "\x1b[92;5u", {K(0x2B1C)}},
      {"kitty Ctrl-]", "\x1b[93;5u", {K(0x1B1D)}},
      {"kitty Ctrl-1 has no code", "\x1b[49;5ux", {K(0x2D78)}},
      {"kitty Enter", "\x1b[13u", {K(0x1C0D)}},
      {"kitty Ctrl-Enter", "\x1b[13;5u", {K(0x1C0A)}},
      {"kitty Alt-Enter", "\x1b[13;3u", {K(0x1C00)}},
      {"kitty Shift-Enter", "\x1b[13;2u", {K(0x1C0D)}},
      {"kitty Tab", "\x1b[9u", {K(0x0F09)}},
      {"kitty Shift-Tab", "\x1b[9;2u", {K(0x0F00)}},
      {"kitty Ctrl-Tab", "\x1b[9;5u", {K(0x9400)}},
      {"kitty Alt-Tab", "\x1b[9;3u", {K(0xA500)}},
      {"kitty Backspace", "\x1b[127u", {K(0x0E08)}},
      {"kitty Ctrl-Backspace", "\x1b[127;5u", {K(0x0E7F)}},
      {"kitty Alt-Backspace", "\x1b[127;3u", {K(0x0E00)}},
      {"kitty Ctrl-space", "\x1b[32;5u", {K(0x3920)}},
      {"kitty Shift-a", "\x1b[97;2u", {K(0x1E41)}},
      {"kitty plain a", "\x1b[97u", {K(0x1E61)}},
      {"kitty e acute", "\x1b[233u", {K(0x0082)}},
      {"kitty Alt-e acute has no key", "\x1b[233;3ux", {K(0x2D78)}},
      {"kitty Super-a is a", "\x1b[97;9u", {K(0x1E61)}},
      {"kitty Num Lock does not count", "\x1b[97;133u", {K(0x1E01)}},
      {"kitty Caps Lock does not count", "\x1b[27;65u", {K(0x011B)}},
      {"kitty release is no key", "\x1b[97;5:3ux", {K(0x2D78)}},
      {"kitty press event", "\x1b[97;5:1u", {K(0x1E01)}},
      {"kitty repeat event", "\x1b[97;5:2u", {K(0x1E01)}},
      {"kitty alternate key", "\x1b[97:65;5u", {K(0x1E01)}},
      {"kitty text field", "\x1b[97;3;97u", {K(0x1E00)}},
      {"kitty keypad 7", "\x1b[57406u", {K(0x0837)}},
      {"kitty keypad plus", "\x1b[57413u", {K(0x0D2B)}},
      {"kitty keypad Enter", "\x1b[57414u", {K(0xE00D)}},
      {"kitty keypad Left", "\x1b[57417u", {K(0x4B00)}},
      {"kitty keypad Ctrl-Up", "\x1b[57419;5u", {K(0x8D00)}},
      {"kitty keypad Delete", "\x1b[57426u", {K(0x5300)}},
      {"kitty keypad Begin", "\x1b[57427ux", {K(0x2D78)}},
      {"kitty Caps Lock key", "\x1b[57358ux", {K(0x2D78)}},
      {"kitty Left Shift key", "\x1b[57441ux", {K(0x2D78)}},
      {"kitty F13", "\x1b[57376ux", {K(0x2D78)}},
      {"kitty huge code", "\x1b[99999999999u" "x", {K(0x2D78)}},
      {"kitty F3", "\x1b[13~", {K(0x3D00)}},
      {"kitty F1", "\x1b[P", {K(0x3B00)}},
      {"kitty Ctrl-F1", "\x1b[1;5P", {K(0x5E00)}},
      {"kitty flags reply is no key", "\x1b[?1ux", {K(0x2D78)}},
      {"kitty flags reply of 0", "\x1b[?0ux", {K(0x2D78)}},
      {"kitty push is no key", "\x1b[>1ux", {K(0x2D78)}},
      {"bare CSI u is no key", "\x1b[ux", {K(0x2D78)}},
  };
  return cases;
}

// The true turns on the Alt prefix, so "\x1b\r" is Alt-Enter (1C00) here, where the piped cases
// below expect Esc and Enter from the same bytes.
TEST(KeyDecoder, TerminalBytesGiveBiosKeys) {
  for (const Case& c : TerminalCases()) {
    EXPECT_EQ(Show(DecodeWhole(c.bytes, true)), Show(c.keys)) << c.name;
  }
}

// With one byte in each read, a sequence such as "\x1b[1;5A" must be put together over six calls,
// and it may give no key before the last of them.
TEST(KeyDecoder, SplitReadsGiveTheSameKeys) {
  for (const Case& c : TerminalCases()) {
    EXPECT_EQ(Show(DecodeSplit(c.bytes, true)), Show(c.keys)) << c.name;
  }
}

// Piped input has no timing: Esc is the Esc key unless a sequence follows.
TEST(KeyDecoder, PipedEscIsAlwaysTheEscKey) {
  // The same decoder with the Alt prefix off. Esc before Enter, Tab-like controls or DEL no longer
  // joins with them: "\x1b\x7f" gives 011B and 0E08 and not 0E00. Complete CSI and SS3 sequences
  // keep their meaning, so a script can still send cursor and function keys.
  const std::vector<Case> cases = {
      {"Esc letter", "\x1b" "a", {K(0x011B), K(0x1E61)}},
      {"Esc digit", "\x1b" "1", {K(0x011B), K(0x0231)}},
      {"Esc Enter", "\x1b\r", {K(0x011B), K(0x1C0D)}},
      {"Esc Esc", "\x1b\x1b", {K(0x011B), K(0x011B)}},
      {"Esc at the end", "ab\x1b", {K(0x1E61), K(0x3062), K(0x011B)}},
      {"Esc [ at the end", "\x1b[", {K(0x011B), K(0x1A5B)}},
      {"Esc O at the end", "\x1bO", {K(0x011B), K(0x184F)}},
      {"Esc DEL", "\x1b\x7f", {K(0x011B), K(0x0E08)}},
      {"kitty Esc", "\x1b[27u", {K(0x011B)}},
      {"Up still decodes", "\x1b[A", {K(0x4800)}},
      {"F1 still decodes", "\x1bOP", {K(0x3B00)}},
      {"Ctrl-F5 still decodes", "\x1b[15;5~", {K(0x6200)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(DecodeWhole(c.bytes, false)), Show(c.keys)) << c.name;
    // Split reads are 1 ms apart, yet the outcome must match the whole read, as timing may not
    // decide what piped bytes mean.
    EXPECT_EQ(Show(DecodeSplit(c.bytes, false)), Show(c.keys)) << c.name << " (split)";
  }
}

// A pipe has no Enter key of its own: CR, LF and CR LF are each one Enter.
TEST(KeyDecoder, PipedLineEndsAreEnter) {
  // An LF is swallowed only directly after a CR. In "\r\n\n" the first LF belongs to the CR and
  // the second is an Enter of its own, two in all; in "\rx\n" the x breaks the pair, so both line
  // ends count. LF before CR is no pair and gives two.
  const std::vector<Case> cases = {
      {"CR", "\r", {K(0x1C0D)}},
      {"LF", "\n", {K(0x1C0D)}},
      {"CR LF is one Enter", "\r\n", {K(0x1C0D)}},
      {"CR CR", "\r\r", {K(0x1C0D), K(0x1C0D)}},
      {"LF CR", "\n\r", {K(0x1C0D), K(0x1C0D)}},
      {"CR LF LF", "\r\n\n", {K(0x1C0D), K(0x1C0D)}},
      {"CR x LF", "\rx\n", {K(0x1C0D), K(0x2D78), K(0x1C0D)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(DecodeWhole(c.bytes, false)), Show(c.keys)) << c.name;
    EXPECT_EQ(Show(DecodeSplit(c.bytes, false)), Show(c.keys)) << c.name << " (split)";
  }
}

// Gives each test a fresh decoder with nothing pending. The keys pile up over all Feed and Tick
// calls of a test, so an expected list holds everything since its start and not just the last
// call's keys.
class EscTimeout : public ::testing::Test {
 protected:
  // The time is absolute, on the same scale as the times given to Tick and returned by deadline().
  void Feed(const std::string& bytes, int64_t at) {
    decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at, keys);
  }
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
};

TEST_F(EscTimeout, LoneEscWaitsForTheTimeoutThenIsEsc) {
  // -1 stands for no deadline: nothing is held back, so a caller has no timeout to wait for.
  EXPECT_EQ(decoder.deadline(), -1);
  Feed("\x1b", 3 * kMs);
  // The wait counts from the time of the read. Starting at 3 ms instead of 0 shows that the
  // deadline is not just the bare timeout.
  EXPECT_EQ(decoder.deadline(), 3 * kMs + KeyDecoder::kEscapeTimeoutNanoseconds);
  // The limit is exact: one nanosecond early the Esc is still held, and at the deadline itself it
  // is settled.
  decoder.Tick(decoder.deadline() - 1, keys);
  EXPECT_TRUE(keys.empty());
  decoder.Tick(decoder.deadline(), keys);
  EXPECT_EQ(Show(keys), Show({K(0x011B)}));
  EXPECT_EQ(decoder.deadline(), -1);
}

TEST_F(EscTimeout, SequenceSplitInsideTheTimeoutIsOneKey) {
  Feed("\x1b", 0);
  Feed("[", 20 * kMs);
  Feed("1;5", 30 * kMs);
  // The last byte comes 45 ms after the Esc and no gap is over 20 ms; the tests around this one
  // take 60 ms as past the timeout.
  Feed("A", 45 * kMs);
  EXPECT_EQ(Show(keys), Show({K(0x8D00)}));
}

TEST_F(EscTimeout, KeyAfterTheTimeoutIsNotAlt) {
  Feed("\x1b", 0);
  Feed("a", 60 * kMs);  // no Tick between: Feed settles the Esc first
  // The Esc has to come out ahead of the new byte, or the two keys would change places.
  EXPECT_EQ(Show(keys), Show({K(0x011B), K(0x1E61)}));
}

TEST_F(EscTimeout, EscBracketAloneIsEscAndBracket) {
  // "[" after Esc may open a sequence, so neither byte can be given out yet. When nothing follows
  // in time, both are handed over as the keys they would be if typed: 011B and 1A5B.
  Feed("\x1b[", 0);
  decoder.Tick(60 * kMs, keys);
  EXPECT_EQ(Show(keys), Show({K(0x011B), K(0x1A5B)}));
}

// A character key after Esc needs no timeout: both keys at once.
TEST_F(EscTimeout, CharacterAfterEscIsNotHeldBack) {
  Feed("\x1b", 0);
  Feed("x", 10 * kMs);
  EXPECT_EQ(Show(keys), Show({K(0x011B), K(0x2D78)}));
  // No deadline is left, so neither key waits for a later Tick.
  EXPECT_EQ(decoder.deadline(), -1);
}

// A terminal with the kitty keyboard protocol sends Esc as a sequence, so
// nothing waits for the timeout.
TEST_F(EscTimeout, KittyEscIsAtOnce) {
  Feed("\x1b[27u", 0);
  EXPECT_EQ(Show(keys), Show({K(0x011B)}));
  EXPECT_EQ(decoder.deadline(), -1);
}

TEST_F(EscTimeout, SequenceCutOffByTheTimeoutIsDropped) {
  // Once a parameter has begun, the bytes are no longer taken for typed keys. The timeout drops
  // them all, unlike the bare "\x1b[" above, which comes back as two keys.
  Feed("\x1b[1;", 0);
  decoder.Tick(60 * kMs, keys);
  EXPECT_TRUE(keys.empty());
  // The decoder must be back in its starting state here; otherwise the x would be taken as the end
  // of the old sequence and be lost.
  Feed("x", 70 * kMs);
  EXPECT_EQ(Show(keys), Show({K(0x2D78)}));
}

// Piped: a CR LF split between two reads is still one Enter.
TEST(KeyDecoder, PipedCarriageReturnPairsAcrossReads) {
  KeyDecoder decoder(false);
  std::vector<DecodedKey> keys;
  // The first read ends on the CR, so the decoder has to remember it until the next call. The
  // lengths count the bytes without the literal's null, which would otherwise be decoded as
  // Ctrl-@.
  decoder.Feed(reinterpret_cast<const uint8_t*>("a\r"), 2, 0, keys);
  decoder.Feed(reinterpret_cast<const uint8_t*>("\nb"), 2, 1 * kMs, keys);
  // The b after the LF shows that only the LF was swallowed. Finish is not called, so these keys
  // may not depend on the end of input.
  EXPECT_EQ(Show(keys), Show({K(0x1E61), K(0x1C0D), K(0x3062)}));
}

// What a burst of terminal bytes gives as an answer: the decoded keys typed
// into the console's line input on the headless PC, all in one frame.
std::string AnswerTo(const std::string& bytes, bool terminal) {
  // Declared before the headless PC, so it is destroyed after it and the directory object outlives
  // its user.
  test::ScratchDir dir;
  Headless h(dir.str());
  // The keys are handed over before Run starts, so the whole burst is already there when the line
  // input begins to read.
  for (const DecodedKey& k : DecodeWhole(bytes, terminal)) {
    if (k.ctrl_break)
      h.CtrlBreak(1);
    else
      h.Key(k.word, 1);
  }
  // Static because the lambda below captures nothing and can reach it only that way.
  static String answer;
  // The static keeps its value between calls, so it is cleared, or one burst could see the answer
  // of the one before.
  answer = {};
  EXPECT_EQ(h.Run([] {
              StartConsole();
              ReadLine(answer);
            }),
            -1);
  // The text is taken by its stored length and not up to a null.
  return std::string(answer.chars, answer.length);
}

TEST(KeyDecoder, BurstsAnswerAsOnThePc) {
  struct Burst {
    const char* name;
    std::string bytes;
    bool terminal;
    const char* answer;
  };
  // The same bytes can appear with both settings. "abc\ndef\r" from a terminal has 240A in the
  // middle, which the line input ignores, so the answer is "abcdef"; from a pipe the LF becomes
  // 1C0D, which ends the answer at "abc" and leaves def unread.
  const Burst bursts[] = {
      // Esc erases the line, then xyz is typed
      {"abc Esc xyz Enter", "abc\x1bxyz\r", true, "xyz"},
      {"abc Esc xyz Enter, piped", "abc\x1bxyz\r", false, "xyz"},
      {"kitty Esc", "abc\x1b[27uxyz\r", true, "xyz"},
      // Ctrl-J is a control key the answer ignores; only a pipe ends on it
      {"Ctrl-J from a terminal", "abc\ndef\r", true, "abcdef"},
      {"LF from a pipe", "abc\ndef\r", false, "abc"},
      {"kitty Ctrl-J", "abc\x1b[106;5udef\r", true, "abcdef"},
      // Alt with a key is ignored where the terminal tells it apart
      {"kitty Alt-x", "abc\x1b[120;3ud\r", true, "abcd"},
      {"kitty Ctrl-A erases", "abc\x1b[97;5uz\r", true, "z"},
      {"Esc Esc", "abc\x1b\x1bxy\r", true, "xy"},
  };
  for (const Burst& b : bursts) EXPECT_EQ(AnswerTo(b.bytes, b.terminal), b.answer) << b.name;
}

// Typed in a single-byte set, each byte is a character of its own.
TEST(KeyDecoder, Latin1Keys) {
  // The character set stays in force after the call, beyond this test, and a decoder made later
  // uses it. With the set not in place the cases mean nothing, so the test stops here if the call
  // fails.
  ASSERT_TRUE(UseCharacterSet("ISO-8859-1"));
  // A byte is translated by itself: 0xE9 gives 0x0082, the code page 437 character with scan code
  // 0, as no US key types it. Under UTF-8 the same byte would open a longer character and wait for
  // more. A byte with no match in code page 437 gives no key.
  const std::vector<Case> cases = {
      {"e acute", "\xe9", {K(0x0082)}},
      {"cafe Mueller", "caf\xe9 M\xfcller",
       {K(0x2E63), K(0x1E61), K(0x2166), K(0x0082), K(0x3920), K(0x324D), K(0x0081),
        K(0x266C), K(0x266C), K(0x1265), K(0x1372)}},
      {"C1 control dropped", "\x85" "a", {K(0x1E61)}},
      {"no byte in the PC's set", "\xbe" "a", {K(0x1E61)}},  // three quarters
      {"Esc then e acute", "\x1b\xe9", {K(0x011B), K(0x0082)}},
      {"inside a sequence", "\x1b[1;5\xe9", {K(0x0082)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(DecodeWhole(c.bytes, true)), Show(c.keys)) << c.name;
    // The Alt prefix is off here and on in the line above, and both must give the same keys. That
    // holds because no case has a line end or an Esc before Enter, Tab or Backspace, where the two
    // modes differ.
    EXPECT_EQ(Show(DecodeSplit(c.bytes, false)), Show(c.keys)) << c.name << " (piped)";
  }
  // Puts UTF-8 back for the tests that follow in this process. The loop uses EXPECT and not
  // ASSERT, so a failed case does not skip this line.
  ASSERT_TRUE(UseCharacterSet("UTF-8"));
}

// The scan code names the key and not the character, so both characters of a key share it: '=' and
// '+' are 0x0D.
TEST(UsScanCode, KeysOfEachRow) {
  struct Row { uint8_t c; uint8_t scan; };
  // The last two rows expect 0, the answer for a character that no US key types. The decoder's
  // words for them, such as 0x0082 for e acute, have that 0 in the high byte.
  const Row rows[] = {{'1', 0x02}, {'0', 0x0B}, {'=', 0x0D}, {'+', 0x0D}, {'q', 0x10},
                      {'P', 0x19}, {']', 0x1B}, {'a', 0x1E}, {'\'', 0x28}, {'`', 0x29},
                      {'z', 0x2C}, {'M', 0x32}, {'?', 0x35}, {' ', 0x39}, {'|', 0x2B},
                      {0x7F, 0}, {0x82, 0}};
  // The cast prints the character as a number; a uint8_t would go out as a raw character,
  // unreadable for 0x7F and 0x82.
  for (const Row& r : rows) EXPECT_EQ(UsScanCode(r.c), r.scan) << "character " << int(r.c);
}

}  // namespace
}  // namespace host

// The key queue is bounded: beyond kKeyQueueLimit keys are dropped and
// counted (the frontend rings the bell), those kept in order; Ctrl-Break
// still empties it, and once keys are taken there is room again.
TEST(KeyQueue, BoundedKeptInOrderTheRestCounted) {
  host::Pc pc;
  host::Reset(pc);
  // 1000 more than fit, so exactly 1000 must be counted as dropped.
  const size_t kPasted = host::kKeyQueueLimit + 1000;
  std::vector<host::DecodedKey> keys;
  // The low byte runs from 32 to 231 and starts again after 200 keys, so it never spills into the
  // scan code: key 0 is 0x1E20, key 199 is 0x1EE7 and key 200 is 0x1E20 again.
  for (size_t i = 0; i < kPasted; ++i) keys.push_back({uint16_t(0x1E00 | (i % 200 + 32)), false});
  host::QueueDecodedKeys(pc, keys);
  // An ASSERT, since the steps below count on a full queue and pop_front needs at least one key.
  ASSERT_EQ(pc.keys.size(), host::kKeyQueueLimit);
  EXPECT_EQ(pc.keys_dropped, 1000u);
  // Rebuilds the expected word from the position alone. The step is no multiple of 200, so
  // neighbouring samples expect different words: position 997 is 197 in its round and must hold
  // 0x1EE5.
  for (size_t i = 0; i < pc.keys.size(); i += 997) EXPECT_EQ(pc.keys[i], 0x1E00 | (i % 200 + 32));
  // Takes the oldest key, which frees a single place. The next key fits and goes to the back; the
  // one after it finds the queue full again, is refused with false and brings the count to 1001.
  pc.keys.pop_front();
  EXPECT_TRUE(host::QueueKey(pc, 0x1C0D));
  EXPECT_EQ(pc.keys.back(), 0x1C0D);
  EXPECT_FALSE(host::QueueKey(pc, 0x1C0D));
  EXPECT_EQ(pc.keys_dropped, 1001u);
  // Replaces the whole list with one Ctrl-Break. It must get through although the queue is full at
  // this point, where an ordinary key was just refused.
  keys.assign(1, {0, true});
  host::QueueDecodedKeys(pc, keys);
  // One entry is left, not none: the waiting keys are gone and the break leaves a single entry in
  // their place, besides setting the flag.
  EXPECT_EQ(pc.keys.size(), 1u);
  EXPECT_TRUE(pc.break_flag);
}
