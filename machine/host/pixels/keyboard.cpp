#include "machine/host/pixels/keyboard.h"

#include "machine/host/pc/characters.h"

namespace host::pixels {
namespace {

constexpr uint16_t Word(uint8_t scan, uint8_t character = 0) {
  return uint16_t(scan << 8 | character);
}

// The character keys from 1 to /, in HID order (1Eh..38h): US characters
// unshifted and shifted, and the words with Ctrl and with Alt (0: none).
struct CharacterKey {
  uint8_t scan;
  char plain, shifted;
  uint16_t ctrl, alt;
};
constexpr uint16_t kFirstCharacterUsage = 0x1E;
constexpr CharacterKey kCharacterKeys[] = {
    {0x02, '1', '!', 0, 0x7800},      {0x03, '2', '@', 0x0300, 0x7900},
    {0x04, '3', '#', 0, 0x7A00},      {0x05, '4', '$', 0, 0x7B00},
    {0x06, '5', '%', 0, 0x7C00},      {0x07, '6', '^', 0x071E, 0x7D00},
    {0x08, '7', '&', 0, 0x7E00},      {0x09, '8', '*', 0, 0x7F00},
    {0x0A, '9', '(', 0, 0x8000},      {0x0B, '0', ')', 0, 0x8100},
    {0x1C, '\r', '\r', 0x1C0A, 0x1C00},  // 28h Enter
    {0x01, 27, 27, 0x011B, 0x0100},      // 29h Esc
    {0x0E, 8, 8, 0x0E7F, 0x0E00},        // 2Ah Backspace
    {0x0F, 9, 0, 0x9400, 0xA500},        // 2Bh Tab (Shift+Tab: 0F00h)
    {0x39, ' ', ' ', 0x3920, 0x3920},    // 2Ch Space
    {0x0C, '-', '_', 0x0C1F, 0x8200}, {0x0D, '=', '+', 0, 0x8300},
    {0x1A, '[', '{', 0x1A1B, 0x1A00}, {0x1B, ']', '}', 0x1B1D, 0x1B00},
    {0x2B, '\\', '|', 0x2B1C, 0x2B00},
    {0x2B, '\\', '|', 0x2B1C, 0x2B00},   // 32h the ISO keyboard's key left of Enter
    {0x27, ';', ':', 0, 0x2700},      {0x28, '\'', '"', 0, 0x2800},
    {0x29, '`', '~', 0, 0x2900},      {0x33, ',', '<', 0, 0x3300},
    {0x34, '.', '>', 0, 0x3400},      {0x35, '/', '?', 0, 0x3500},
};
constexpr uint16_t kLastCharacterUsage =
    kFirstCharacterUsage + sizeof kCharacterKeys / sizeof kCharacterKeys[0] - 1;
static_assert(kLastCharacterUsage == 0x38);

// Keys without a character: scan codes alone, with Shift, Ctrl and Alt.
struct NamedKey {
  uint8_t plain, shift, ctrl, alt;
};
// F1..F12, HID 3Ah..45h.
constexpr NamedKey kFunctionKeys[] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};
// Insert, Home, Page Up, Delete, End, Page Down, Right, Left, Down, Up:
// HID 49h..52h, the grey keys.
constexpr NamedKey kEditingKeys[] = {
    {0x52, 0x52, 0x92, 0xA2}, {0x47, 0x47, 0x77, 0x97}, {0x49, 0x49, 0x84, 0x99},
    {0x53, 0x53, 0x93, 0xA3}, {0x4F, 0x4F, 0x75, 0x9F}, {0x51, 0x51, 0x76, 0xA1},
    {0x4D, 0x4D, 0x74, 0x9D}, {0x4B, 0x4B, 0x73, 0x9B}, {0x50, 0x50, 0x91, 0xA0},
    {0x48, 0x48, 0x8D, 0x98},
};

// The keypad's 1..9, 0 and the point, HID 59h..63h: scan code, the digit
// with Num Lock, and the editing key's word with Ctrl without it.
struct PadKey {
  uint8_t scan;
  char digit;
  uint8_t ctrl;
};
constexpr PadKey kPadKeys[] = {
    {0x4F, '1', 0x75}, {0x50, '2', 0x91}, {0x51, '3', 0x76}, {0x4B, '4', 0x73},
    {0x4C, '5', 0x8F}, {0x4D, '6', 0x74}, {0x47, '7', 0x77}, {0x48, '8', 0x8D},
    {0x49, '9', 0x84}, {0x52, '0', 0x92}, {0x53, '.', 0x93},
};

PcKey Typed(uint8_t scan, char c) { return PcKey{Word(scan, uint8_t(c)), false, true}; }
PcKey Plain(uint16_t word) { return PcKey{word, false, false}; }
constexpr PcKey kNone{};
constexpr PcKey kBreak{0, true, false};

PcKey Named(const NamedKey& k, unsigned m) {
  uint8_t scan = (m & kAlt) ? k.alt : (m & kCtrl) ? k.ctrl : (m & kShift) ? k.shift : k.plain;
  return Plain(Word(scan));
}

PcKey Letter(uint16_t hid, unsigned m) {
  char lower = char('a' + (hid - usage::kA));
  uint8_t scan = UsScanCode(uint8_t(lower));
  if (m & kAlt) return Plain(Word(scan));
  if (m & kCtrl) {
    if (hid == usage::kC) return kBreak;  // the console's interrupt key, as in the terminal
    return Plain(Word(scan, uint8_t(lower & 0x1F)));
  }
  bool upper = ((m & kShift) != 0) != ((m & kCapsLock) != 0);
  return Typed(scan, upper ? char(lower - 'a' + 'A') : lower);
}

PcKey Character(uint16_t hid, unsigned m) {
  const CharacterKey& k = kCharacterKeys[hid - kFirstCharacterUsage];
  if (m & kAlt) return k.alt ? Plain(k.alt) : kNone;
  if (m & kCtrl) return k.ctrl ? Plain(k.ctrl) : kNone;
  char c = (m & kShift) ? k.shifted : k.plain;
  if (uint8_t(c) < ' ') {
    // Enter, Esc, Backspace, Tab: keys, not typed text.
    return Plain(c ? Word(k.scan, uint8_t(c)) : Word(k.scan));
  }
  return Typed(k.scan, c);
}

PcKey Keypad(uint16_t hid, unsigned m) {
  switch (hid) {
    case 0x54:  // /
      return (m & kAlt) ? Plain(0xA400) : (m & kCtrl) ? Plain(0x9500) : Typed(0x35, '/');
    case 0x55:  // *
      return (m & kAlt) ? Plain(0x3700) : (m & kCtrl) ? Plain(0x9600) : Typed(0x37, '*');
    case 0x56:  // -
      return (m & kAlt) ? Plain(0x4A00) : (m & kCtrl) ? Plain(0x8E00) : Typed(0x4A, '-');
    case 0x57:  // +
      return (m & kAlt) ? Plain(0x4E00) : (m & kCtrl) ? Plain(0x9000) : Typed(0x4E, '+');
    case usage::kKeypadEnter:
      return (m & kAlt) ? Plain(0xA600) : (m & kCtrl) ? Plain(0x1C0A) : Plain(0x1C0D);
    default: break;
  }
  const PadKey& k = kPadKeys[hid - 0x59];
  // Alt with the keypad's digits composes a character code on the PC; that
  // is not done here, so they give nothing.
  if (m & kAlt) return kNone;
  if (m & kCtrl) return Plain(Word(k.ctrl));
  // Shift turns Num Lock round for the keypad, as on the PC.
  bool digits = ((m & kNumLock) != 0) != ((m & kShift) != 0);
  if (digits) return Typed(k.scan, k.digit);
  return Plain(Word(k.scan));
}

}  // namespace

PcKey KeyForUsage(uint16_t hid, unsigned m) {
  if (hid >= usage::kA && hid <= usage::kZ) return Letter(hid, m);
  if (hid >= kFirstCharacterUsage && hid <= kLastCharacterUsage) {
    if (hid == 0x2B && (m & kShift) && !(m & (kCtrl | kAlt))) return Plain(0x0F00);
    return Character(hid, m);
  }
  if (hid >= 0x3A && hid <= 0x45) return Named(kFunctionKeys[hid - 0x3A], m);
  if (hid == usage::kScrollLock || hid == usage::kPause)
    return (m & kCtrl) ? kBreak : kNone;  // Ctrl+Break: both keys on PC keyboards
  if (hid >= 0x49 && hid <= 0x52) return Named(kEditingKeys[hid - 0x49], m);
  if (hid >= 0x54 && hid <= 0x63) return Keypad(hid, m);
  if (hid == 0x64) {
    // The ISO keyboard's extra key beside the left Shift: scan code 56h.
    if (m & (kCtrl | kAlt)) return kNone;
    return Typed(0x56, (m & kShift) ? '|' : '\\');
  }
  return kNone;  // modifiers, the locks, Print Screen, keys the PC lacked
}

uint16_t KeyForText(char32_t code_point, uint8_t scan) {
  if (code_point < 0x20 || code_point == 0x7F) return 0;
  int byte = UnicodeToCp437(code_point);
  // The PC's symbols for the control codes would arrive as Ctrl keys.
  if (byte < 0x20) return 0;
  return Word(scan, uint8_t(byte));
}

uint8_t ScanCodeForText(char32_t c) { return c < 0x80 ? UsScanCode(uint8_t(c)) : 0; }

}  // namespace host::pixels
