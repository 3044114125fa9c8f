// The PC's keyboard for frontends that see physical keys: a key by its USB
// HID usage id (what SDL_Scancode numbers are; a browser's KeyboardEvent.code
// names the same keys) and the modifiers held, to the BIOS key word the PC
// would have put in its buffer (scan code high, character low), with the US
// layout's characters. Typed text (the user's own layout) goes through
// KeyForText instead. Extended keys use the enhanced keyboard's codes, the
// grey keys without their E0h marker, as the terminal's decoder gives them.
#pragma once

#include <stdint.h>

namespace host::pixels {

enum Modifier : unsigned {
  kShift = 1,
  kCtrl = 2,
  kAlt = 4,
  kNumLock = 8,
  kCapsLock = 16,
};

struct PcKey {
  uint16_t word = 0;        // the BIOS key word; 0 with !ctrl_break: no key
  bool ctrl_break = false;  // the interrupt key: Ctrl+Break, Ctrl+C
  // The key types a character (no Ctrl, no Alt): a frontend that also gets
  // the text the user's layout made of it takes the character from there,
  // with this key's scan code (word >> 8), and `word` only when none comes.
  bool typed = false;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// HID usage ids of the keys frontends treat themselves.
namespace usage {
constexpr uint16_t kA = 0x04, kC = 0x06, kZ = 0x1D;
constexpr uint16_t kEnter = 0x28, kEscape = 0x29, kF5 = 0x3E;
constexpr uint16_t kScrollLock = 0x47, kPause = 0x48, kKeypadEnter = 0x58;
}  // namespace usage

PcKey KeyForUsage(uint16_t hid_usage, unsigned modifiers);

// A typed character (Unicode) to the BIOS key word with scan code `scan`
// (that of the physical key, or 0); 0 when code page 437 lacks it or it is
// a control character.
uint16_t KeyForText(char32_t code_point, uint8_t scan);

// The scan code of the key that types ASCII `c` on the US layout, 0 if none.
uint8_t ScanCodeForText(char32_t c);

}  // namespace host::pixels
