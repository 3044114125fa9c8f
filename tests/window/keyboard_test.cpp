// The key table: a physical key (HID usage) and the modifiers held, to the
// BIOS key word a PC with a US keyboard puts in its buffer. One row per case;
// a failure names its row.
#include "machine/host/pixels/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using host::pixels::KeyForText;
using host::pixels::KeyForUsage;
using host::pixels::PcKey;
using namespace host::pixels;  // the modifier bits

// One row of the key table: the two arguments for KeyForUsage and the three values expected back.
// Rows fill the fields by position, so a new field belongs at the end with a default, or every row
// below shifts.
struct Case {
  const char* name;
  // Sixteen bits wide, so the table can also ask about 0xFFFF, which must give no key just as
  // usage 0 does.
  uint16_t usage;
  // Bits joined with |. Caps Lock and Num Lock count here as states that are on, beside the keys
  // held down.
  unsigned modifiers;
  // Scan code in the high byte, character in the low byte: 0x1E61 is scan code 1Eh with 'a' (61h).
  // A key without a character has a low byte of 0, as F1 has in 0x3B00, and a whole word of 0
  // means nothing goes into the buffer.
  uint16_t word;
  // Tells the interrupt key from a key that gives nothing, since the word is 0 for both.
  bool ctrl_break = false;
  // True where the key types a printable character. The word alone does not tell: Space and
  // Ctrl+Space both give 0x3920, yet only the first is typed.
  bool typed = false;
};

// Both names are plain true and only make the rows readable; the position decides which flag is
// set. Typed is the sixth value, so a row must write the fifth out as false before T.
constexpr bool T = true;   // typed
constexpr bool B = true;   // ctrl_break

// Shift and a lock cancel each other: Caps Lock with Shift gives 'a' (0x1E61) again, and Num Lock
// with Shift turns keypad 7 back into Home (0x4700). Caps Lock acts on letters only, so 1 stays
// 0x0231. Alt beats Ctrl, and Ctrl beats Num Lock on the keypad, where Ctrl+KP7 gives the 0x7700
// of Ctrl+Home.
const Case kCases[] = {
    // letters: case from Shift and Caps Lock; Ctrl gives 1..26; Alt the scan code alone
    {"a", 0x04, 0, 0x1E61, false, T},
    {"Shift+a", 0x04, kShift, 0x1E41, false, T},
    {"Caps a", 0x04, kCapsLock, 0x1E41, false, T},
    {"Caps Shift+a", 0x04, kCapsLock | kShift, 0x1E61, false, T},
    {"z", 0x1D, 0, 0x2C7A, false, T},
    {"q", 0x14, 0, 0x1071, false, T},
    {"m", 0x10, 0, 0x326D, false, T},
    {"Ctrl+a (erase line)", 0x04, kCtrl, 0x1E01},
    {"Ctrl+d (re-type one)", 0x07, kCtrl, 0x2004},
    {"Ctrl+f (re-type all)", 0x09, kCtrl, 0x2106},
    {"Ctrl+s (erase one)", 0x16, kCtrl, 0x1F13},
    {"Ctrl+z", 0x1D, kCtrl, 0x2C1A},
    {"Ctrl+Shift+a", 0x04, kCtrl | kShift, 0x1E01},
    {"Ctrl+c is the interrupt key", 0x06, kCtrl, 0, B},
    {"Alt+a", 0x04, kAlt, 0x1E00},
    {"Alt+x", 0x1B, kAlt, 0x2D00},
    {"Alt+Ctrl+a: Alt wins", 0x04, kAlt | kCtrl, 0x1E00},
    // the top row
    {"1", 0x1E, 0, 0x0231, false, T},
    {"Shift+1", 0x1E, kShift, 0x0221, false, T},
    {"0", 0x27, 0, 0x0B30, false, T},
    {"Shift+0", 0x27, kShift, 0x0B29, false, T},
    {"Caps 1 stays 1", 0x1E, kCapsLock, 0x0231, false, T},
    {"Alt+1", 0x1E, kAlt, 0x7800},
    {"Alt+0", 0x27, kAlt, 0x8100},
    {"Alt+-", 0x2D, kAlt, 0x8200},
    {"Alt+=", 0x2E, kAlt, 0x8300},
    {"Ctrl+2", 0x1F, kCtrl, 0x0300},
    {"Ctrl+6", 0x23, kCtrl, 0x071E},
    {"Ctrl+-", 0x2D, kCtrl, 0x0C1F},
    {"Ctrl+1: none", 0x1E, kCtrl, 0},
    {"-", 0x2D, 0, 0x0C2D, false, T},
    {"Shift+=", 0x2E, kShift, 0x0D2B, false, T},
    // Enter, Esc, Backspace, Tab, Space
    {"Enter", 0x28, 0, 0x1C0D},
    {"Shift+Enter", 0x28, kShift, 0x1C0D},
    {"Ctrl+Enter", 0x28, kCtrl, 0x1C0A},
    {"Esc", 0x29, 0, 0x011B},
    {"Shift+Esc", 0x29, kShift, 0x011B},
    {"Backspace", 0x2A, 0, 0x0E08},
    {"Ctrl+Backspace", 0x2A, kCtrl, 0x0E7F},
    {"Alt+Backspace", 0x2A, kAlt, 0x0E00},
    {"Tab", 0x2B, 0, 0x0F09},
    {"Shift+Tab", 0x2B, kShift, 0x0F00},
    {"Ctrl+Tab", 0x2B, kCtrl, 0x9400},
    {"Space", 0x2C, 0, 0x3920, false, T},
    {"Shift+Space", 0x2C, kShift, 0x3920, false, T},
    {"Ctrl+Space", 0x2C, kCtrl, 0x3920},
    // punctuation
    {"[", 0x2F, 0, 0x1A5B, false, T},
    {"Shift+[", 0x2F, kShift, 0x1A7B, false, T},
    {"Ctrl+[", 0x2F, kCtrl, 0x1A1B},
    {"]", 0x30, 0, 0x1B5D, false, T},
    {"Ctrl+]", 0x30, kCtrl, 0x1B1D},
    {"backslash", 0x31, 0, 0x2B5C, false, T},
    {"Shift+backslash", 0x31, kShift, 0x2B7C, false, T},
    {"Ctrl+backslash", 0x31, kCtrl, 0x2B1C},
    {"ISO #~ key", 0x32, 0, 0x2B5C, false, T},
    {";", 0x33, 0, 0x273B, false, T},
    {"Shift+;", 0x33, kShift, 0x273A, false, T},
    {"'", 0x34, 0, 0x2827, false, T},
    {"Shift+'", 0x34, kShift, 0x2822, false, T},
    {"`", 0x35, 0, 0x2960, false, T},
    {",", 0x36, 0, 0x332C, false, T},
    {".", 0x37, 0, 0x342E, false, T},
    {"/", 0x38, 0, 0x352F, false, T},
    {"Shift+/", 0x38, kShift, 0x353F, false, T},
    {"Alt+;", 0x33, kAlt, 0x2700},
    {"Ctrl+;: none", 0x33, kCtrl, 0},
    {"ISO key beside left Shift", 0x64, 0, 0x565C, false, T},
    {"Shift+ISO key", 0x64, kShift, 0x567C, false, T},
    // function keys
    {"F1", 0x3A, 0, 0x3B00},
    {"Shift+F1", 0x3A, kShift, 0x5400},
    {"Ctrl+F1", 0x3A, kCtrl, 0x5E00},
    {"Alt+F1", 0x3A, kAlt, 0x6800},
    {"F5", 0x3E, 0, 0x3F00},
    {"F10", 0x43, 0, 0x4400},
    {"Alt+F10", 0x43, kAlt, 0x7100},
    {"F11", 0x44, 0, 0x8500},
    {"F12", 0x45, 0, 0x8600},
    {"Alt+F12", 0x45, kAlt, 0x8C00},
    // the grey editing and cursor keys
    {"Insert", 0x49, 0, 0x5200},
    {"Home", 0x4A, 0, 0x4700},
    {"Page Up", 0x4B, 0, 0x4900},
    {"Delete", 0x4C, 0, 0x5300},
    {"End", 0x4D, 0, 0x4F00},
    {"Page Down", 0x4E, 0, 0x5100},
    {"Right", 0x4F, 0, 0x4D00},
    {"Left", 0x50, 0, 0x4B00},
    {"Down", 0x51, 0, 0x5000},
    {"Up", 0x52, 0, 0x4800},
    {"Shift+Up", 0x52, kShift, 0x4800},
    {"Ctrl+Up", 0x52, kCtrl, 0x8D00},
    {"Ctrl+Left", 0x50, kCtrl, 0x7300},
    {"Ctrl+Home", 0x4A, kCtrl, 0x7700},
    {"Alt+Down", 0x51, kAlt, 0xA000},
    {"Alt+Delete", 0x4C, kAlt, 0xA300},
    {"Num Lock does not touch grey Up", 0x52, kNumLock, 0x4800},
    // the keypad
    {"KP7 Num Lock", 0x5F, kNumLock, 0x4737, false, T},
    {"KP7 without Num Lock: Home", 0x5F, 0, 0x4700},
    {"Shift+KP7 without Num Lock: 7", 0x5F, kShift, 0x4737, false, T},
    {"Shift+KP7 with Num Lock: Home", 0x5F, kShift | kNumLock, 0x4700},
    {"KP8 Num Lock", 0x60, kNumLock, 0x4838, false, T},
    {"KP8: Up", 0x60, 0, 0x4800},
    {"KP5: 4C00", 0x5D, 0, 0x4C00},
    {"KP5 Num Lock", 0x5D, kNumLock, 0x4C35, false, T},
    {"KP1 Num Lock", 0x59, kNumLock, 0x4F31, false, T},
    {"KP0 Num Lock", 0x62, kNumLock, 0x5230, false, T},
    {"KP0: Insert", 0x62, 0, 0x5200},
    {"KP. Num Lock", 0x63, kNumLock, 0x532E, false, T},
    {"KP.: Delete", 0x63, 0, 0x5300},
    {"Ctrl+KP7: Ctrl+Home", 0x5F, kCtrl | kNumLock, 0x7700},
    {"Ctrl+KP5", 0x5D, kCtrl, 0x8F00},
    {"Alt+KP1: none", 0x59, kAlt | kNumLock, 0},
    {"KP/", 0x54, 0, 0x352F, false, T},
    {"KP*", 0x55, 0, 0x372A, false, T},
    {"KP-", 0x56, 0, 0x4A2D, false, T},
    {"KP+", 0x57, 0, 0x4E2B, false, T},
    {"KP Enter", 0x58, 0, 0x1C0D},
    {"Ctrl+KP Enter", 0x58, kCtrl, 0x1C0A},
    {"Ctrl+KP-", 0x56, kCtrl, 0x8E00},
    // the interrupt key and keys the PC never sees
    {"Ctrl+Pause (Ctrl+Break)", 0x48, kCtrl, 0, B},
    {"Ctrl+Scroll Lock (Ctrl+Break)", 0x47, kCtrl, 0, B},
    {"Pause alone: none", 0x48, 0, 0},
    {"Scroll Lock: none", 0x47, 0, 0},
    {"Caps Lock: none", 0x39, 0, 0},
    {"Num Lock: none", 0x53, 0, 0},
    {"Print Screen: none", 0x46, 0, 0},
    {"Left Ctrl: none", 0xE0, kCtrl, 0},
    {"Left Shift: none", 0xE1, kShift, 0},
    {"Left Alt: none", 0xE2, kAlt, 0},
    {"Application key: none", 0x65, 0, 0},
    {"F13: none", 0x68, 0, 0},
    {"usage 0: none", 0x00, 0, 0},
    {"usage 0xFFFF: none", 0xFFFF, 0, 0},
};

TEST(KeyTable, EveryCase) {
  for (const Case& c : kCases) {
    PcKey got = KeyForUsage(c.usage, c.modifiers);
    // The whole key is compared, so a row that leaves its flags out demands that both are false.
    PcKey want{c.word, c.ctrl_break, c.typed};
    // The longest text, with a four-digit usage and a ten-digit modifier value, is under 60
    // characters.
    char detail[96];
    snprintf(detail, sizeof detail, "usage %02Xh modifiers %u: got %04Xh%s%s", c.usage,
             c.modifiers, got.word, got.ctrl_break ? " break" : "", got.typed ? " typed" : "");
    // EXPECT rather than ASSERT, so one run reports every row that differs.
    EXPECT_EQ(got, want) << c.name << " (" << detail << ")";
  }
}

// Every key that types a character gives that character's own scan code,
// the one the terminal's decoder gives for the same character.
TEST(KeyTable, TypedKeysAgreeWithTheTerminalScanCodes) {
  // The range stops at the slash key because later keys repeat characters under scan codes of
  // their own: keypad minus is 0x4A2D against 0x0C2D in the top row, and the ISO key 0x64 gives a
  // backslash as 0x565C against 0x2B5C.
  for (uint16_t usage = 0x04; usage <= 0x38; ++usage)
    for (unsigned m : {0u, unsigned(kShift)}) {
      PcKey k = KeyForUsage(usage, m);
      // Enter, Esc, Backspace and Tab lie inside the range but are not typed. A key that lost its
      // typed flag would be passed over here too; the table above is what pins the flag.
      if (!k.typed) continue;
      // The cast keeps the low byte: 0x1E61 leaves 61h, whose scan code must then be 1Eh.
      uint8_t c = uint8_t(k.word);
      // The usage is printed in decimal here, so 1Eh reads as 30, unlike the hexadecimal of the
      // test above.
      EXPECT_EQ(k.word >> 8, host::pixels::ScanCodeForText(c))
          << "usage " << usage << " character " << char(c);
    }
}

// A row for KeyForText, which takes a character already decided by the keyboard layout, plus the
// scan code of the key pressed.
struct TextCase {
  const char* name;
  char32_t code_point;
  // Goes into the high byte unchanged, 0 included: 12h with é (82h) gives 0x1282, and beta without
  // a scan code gives 0x00E1.
  uint8_t scan;
  uint16_t word;
};

// The code point decides, not the byte it would become: the house is accepted as 7Fh while DEL,
// U+007F, is refused. A refused character gives 0 even with a scan code at hand, as the euro sign
// with 12h shows; passing the scan code on alone would look like a key without a character.
const TextCase kTextCases[] = {
    {"ASCII a", U'a', 0x1E, 0x1E61},
    {"e acute", U'\u00E9', 0x12, 0x1282},
    {"sharp s", U'\u00DF', 0x0C, 0x0CE1},
    {"Greek beta as the PC's sharp s", U'\u03B2', 0, 0x00E1},
    {"pound sign", U'\u00A3', 0x04, 0x049C},
    {"box drawing double corner", U'\u2554', 0, 0x00C9},
    {"house (byte 7Fh) is a character", U'\u2302', 0, 0x007F},
    {"smiley would be Ctrl+A: none", U'\u263A', 0, 0},
    {"control character: none", U'\x01', 0x1E, 0},
    {"DEL: none", U'\x7F', 0, 0},
    {"euro sign: not in code page 437", U'\u20AC', 0x12, 0},
    {"CJK: none", U'\u4E2D', 0, 0},
    {"emoji: none", U'\U0001F600', 0, 0},
};

TEST(KeyTable, TypedText) {
  for (const TextCase& c : kTextCases)
    EXPECT_EQ(KeyForText(c.code_point, c.scan), c.word) << c.name;
}

}  // namespace
