#include "machine/host/text/keys.h"

#include <iterator>

#include "machine/host/text/cp437.h"
#include "machine/host/pc/pc.h"

namespace host {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlC = 0x03;

constexpr uint16_t kEnterKey = 0x1C0D;
constexpr uint16_t kCtrlJKey = 0x240A;
constexpr uint16_t kBackspaceKey = 0x0E08;
constexpr uint16_t kTabKey = 0x0F09;
constexpr uint16_t kEscKey = 0x011B;
constexpr uint16_t kShiftTabKey = 0x0F00;
constexpr uint16_t kSpaceKey = 0x3920;

// The keys a terminal names by sequence, with the PC's scan code for the key
// alone and with Shift, Ctrl or Alt held (the enhanced keyboard's codes; the
// character code is 0 for all of them).
struct Named {
  uint8_t plain, shift, ctrl, alt;
};
enum NamedKey {
  kHome, kUp, kPageUp, kLeft, kRight, kEnd, kDown, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kNamedKeys
};
constexpr Named kNamed[kNamedKeys] = {
    {0x47, 0x47, 0x77, 0x97}, {0x48, 0x48, 0x8D, 0x98}, {0x49, 0x49, 0x84, 0x99},
    {0x4B, 0x4B, 0x73, 0x9B}, {0x4D, 0x4D, 0x74, 0x9D}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x50, 0x50, 0x91, 0xA0}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8). Meta
// counts as Alt; Alt wins over Ctrl, Ctrl over Shift.
DecodedKey NamedWord(NamedKey key, unsigned modifier) {
  unsigned bits = modifier > 0 ? modifier - 1 : 0;
  const Named& n = kNamed[key];
  uint8_t scan = (bits & 10) ? n.alt : (bits & 4) ? n.ctrl : (bits & 1) ? n.shift : n.plain;
  return DecodedKey{uint16_t(scan << 8), false};
}

// The final letter of a CSI or SS3 cursor or function key.
int LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return -1;
  }
}

// The number of a "CSI n ~" key.
int TildeKey(unsigned n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11: case 12: case 13: case 14: case 15: return kF1 + int(n - 11);
    case 17: case 18: case 19: case 20: case 21: return kF6 + int(n - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return -1;
  }
}

// Alt with a character key: the enhanced keyboard's extended codes. The top
// row (1..0, -, =) has codes of its own, 78h..83h.
uint16_t AltWord(uint8_t c) {
  if (c == ' ') return kSpaceKey;
  uint8_t scan = UsScanCode(c);
  if (scan >= 0x02 && scan <= 0x0D) return uint16_t((scan + 0x76) << 8);
  return uint16_t(scan << 8);
}

void Emit(std::vector<DecodedKey>& out, uint16_t word) { out.push_back({word, false}); }

// Ctrl with a character key: the PC's control codes, 0 where it has none.
uint16_t CtrlWord(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint16_t(UsScanCode(c) << 8 | (c - 'a' + 1));
  switch (c) {
    case '2': case '@': return 0x0300;
    case '6': case '^': return 0x071E;
    case '-': case '_': return 0x0C1F;
    case '[': return 0x1A1B;
    case '\\': return 0x2B1C;
    case ']': return 0x1B1D;
    default: return 0;
  }
}

// The kitty keyboard protocol's numbers for the keypad keys (57399 KP_0 to
// 57427 KP_BEGIN): the character a keypad key gives, or a named key.
constexpr uint32_t kKittyKeypadFirst = 57399;
constexpr char kKittyKeypadCharacters[] = "0123456789./*-+\r=,";
constexpr int kKittyKeypadNamed[] = {kLeft, kRight, kUp, kDown, kPageUp, kPageDown,
                                     kHome, kEnd, kInsert, kDelete};
constexpr uint32_t kKittyPause = 57362;

}  // namespace

void KeyDecoder::Feed(const uint8_t* bytes, size_t count, int64_t now,
                      std::vector<DecodedKey>& out) {
  Tick(now, out);
  now_ = now;
  for (size_t i = 0; i < count; ++i) Byte(bytes[i], out);
}

void KeyDecoder::Tick(int64_t now, std::vector<DecodedKey>& out) {
  if (length_ > 0 && now - since_ >= kEscapeTimeoutNanoseconds) Settle(out);
}

void KeyDecoder::Finish(std::vector<DecodedKey>& out) {
  if (length_ > 0) Settle(out);
}

int64_t KeyDecoder::deadline() const {
  return length_ > 0 ? since_ + kEscapeTimeoutNanoseconds : -1;
}

void KeyDecoder::Clear() {
  length_ = 0;
  utf8_needed_ = 0;
  discarding_ = false;
}

void KeyDecoder::Byte(uint8_t b, std::vector<DecodedKey>& out) {
  bool lf_pairs = after_cr_;
  after_cr_ = false;
  if (length_ == 0) {
    if (b >= 0x80 && !CharacterSetIsUtf8()) {
      // A single-byte set: the byte is a character of its own, or nothing.
      char32_t u = TypedHighByte(b);
      int byte = u ? UnicodeToCp437(u) : -1;
      if (byte >= 127) Emit(out, uint16_t(byte));
      return;
    }
    if (b == kEsc || b >= 0x80) {
      pending_[0] = b;
      length_ = 1;
      since_ = now_;
      if (b >= 0x80) {
        // Lead byte of a UTF-8 character; anything else is dropped.
        utf8_needed_ = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                       : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
        if (utf8_needed_ == 0) Clear();
      }
      return;
    }
    if (b == '\n' && lf_pairs) return;  // CR LF is one Enter
    Plain(b, out);
    return;
  }
  if (pending_[0] == kEsc)
    EscapeByte(b, out);
  else
    Utf8Byte(b, out);
}

void KeyDecoder::Plain(uint8_t b, std::vector<DecodedKey>& out) {
  switch (b) {
    case '\r': after_cr_ = !terminal_; Emit(out, kEnterKey); return;
    // A terminal sends CR for Enter: its line feed is Ctrl-J, a control key.
    case '\n': Emit(out, terminal_ ? kCtrlJKey : kEnterKey); return;
    case kCtrlC: out.push_back({0, true}); return;  // the interrupt key: Ctrl-Break
    case 0x08: case 0x7F: Emit(out, kBackspaceKey); return;
    case '\t': Emit(out, kTabKey); return;
    case 0x00: Emit(out, 0x0300); return;  // Ctrl-@, Ctrl-2 on the PC
    case 0x1C: Emit(out, 0x2B1C); return;  // Ctrl-backslash
    case 0x1D: Emit(out, 0x1B1D); return;  // Ctrl-]
    case 0x1E: Emit(out, 0x071E); return;  // Ctrl-^, Ctrl-6 on the PC
    case 0x1F: Emit(out, 0x0C1F); return;  // Ctrl-_, Ctrl-minus on the PC
    default: break;
  }
  if (b <= 26) {
    Emit(out, uint16_t(UsScanCode(uint8_t('a' + b - 1)) << 8 | b));
    return;
  }
  Emit(out, uint16_t(UsScanCode(b) << 8 | b));
}

// Gives up the pending bytes and reads `b` afresh, so a broken sequence never
// takes the key typed after it.
void KeyDecoder::Restart(uint8_t b, std::vector<DecodedKey>& out) {
  Clear();
  Byte(b, out);
}

void KeyDecoder::EscapeByte(uint8_t b, std::vector<DecodedKey>& out) {
  if (length_ == 1) {
    if (b == '[' || b == 'O') {
      pending_[length_++] = b;
      return;
    }
    Clear();
    // Alt with Backspace, Enter or Tab, as terminals send them; the PC
    // ignores these where it reads a line, as it does here.
    if (terminal_ && (b == 0x7F || b == 0x08)) {
      Emit(out, 0x0E00);
      return;
    }
    if (terminal_ && b == '\r') {
      Emit(out, 0x1C00);
      return;
    }
    if (terminal_ && b == '\t') {
      Emit(out, 0xA500);
      return;
    }
    // A character key, another Esc, a control key or a non-ASCII character:
    // the Esc was a key of its own and the next key is kept. (Alt with a
    // character, sent as Esc and the character, reads the same.)
    Emit(out, kEscKey);
    Byte(b, out);
    return;
  }

  bool csi = pending_[1] == '[';
  // Linux console function keys: CSI [ A .. CSI [ E are F1..F5.
  if (csi && length_ == 2 && b == '[') {
    pending_[length_++] = b;
    return;
  }
  if (csi && length_ == 3 && pending_[2] == '[') {
    if (b >= 'A' && b <= 'E') {
      Clear();
      out.push_back(NamedWord(NamedKey(kF1 + (b - 'A')), 1));
    } else if (b >= 0x20 && b < 0x7F) {
      Clear();
    } else {
      Restart(b, out);
    }
    return;
  }
  if (b >= 0x30 && b <= 0x3F) {  // parameter bytes
    if (length_ < kMaxSequence) {
      pending_[length_++] = b;
    } else {
      discarding_ = true;  // too long: dropped, up to its final byte
    }
    return;
  }
  if (b >= 0x20 && b < 0x7F) {  // the final byte
    bool whole = !discarding_;
    if (whole) Sequence(b, out);
    Clear();
    return;
  }
  Restart(b, out);  // a control byte or non-ASCII inside: malformed
}

// A complete CSI or SS3 sequence in pending_, ended by `final`.
void KeyDecoder::Sequence(uint8_t final, std::vector<DecodedKey>& out) {
  bool csi = pending_[1] == '[';
  if (csi && final == 'u') {
    KittyKey(out);
    return;
  }
  unsigned params[2] = {0, 0};
  size_t count = 0;
  for (size_t i = 2; i < length_; ++i) {
    uint8_t c = pending_[i];
    if (c >= '0' && c <= '9') {
      if (count < 2 && params[count] < 10000) params[count] = params[count] * 10 + (c - '0');
    } else if (c == ';') {
      ++count;
    } else {
      return;  // private or sub-parameters: not a key we know
    }
  }
  if (length_ > 2) ++count;
  if (count > 2) return;  // keys have at most a number and a modifier

  if (!csi) {
    // SS3: cursor and F1..F4 keys, the keypad in application mode; a lone
    // parameter is the modifier.
    int key = LetterKey(final);
    if (key >= 0) {
      out.push_back(NamedWord(NamedKey(key), count >= 1 ? params[count - 1] : 1));
    } else if (final == 'M' && count == 0) {
      Emit(out, kEnterKey);
    } else if (final >= 'j' && final <= 'y' && count == 0) {
      static constexpr char kKeypad[] = "*+,-./0123456789";
      uint8_t c = uint8_t(kKeypad[final - 'j']);
      Emit(out, uint16_t(UsScanCode(c) << 8 | c));
    }
    return;
  }

  unsigned modifier = count >= 2 ? params[1] : 1;
  switch (final) {
    case '~': case '$': case '^': case '@': {
      if (count == 0) return;
      int key = TildeKey(params[0]);
      if (key < 0) return;
      // rxvt ends Shift, Ctrl and Ctrl-Shift forms with $, ^ and @.
      if (final == '$') modifier = 2;
      if (final == '^') modifier = 5;
      if (final == '@') modifier = 6;
      out.push_back(NamedWord(NamedKey(key), modifier));
      return;
    }
    case 'Z':
      Emit(out, kShiftTabKey);
      return;
    case 'a': case 'b': case 'c': case 'd':  // rxvt's Shift-arrows
      if (count == 0) out.push_back(NamedWord(NamedKey(LetterKey(uint8_t(final - 'a' + 'A'))), 2));
      return;
    default: {
      int key = LetterKey(final);
      if (key >= 0) out.push_back(NamedWord(NamedKey(key), modifier));
      return;
    }
  }
}

// The kitty keyboard protocol: CSI code[:alternates] [; modifiers[:event]
// [; text]] u, with modifiers 1 + (Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16,
// Meta 32, Caps Lock 64, Num Lock 128). Meta counts as Alt; Super, Hyper
// and the locks are not keys of the PC. A release (event 3) is no key press.
// The protocol's own replies (CSI ? flags u) are not keys.
void KeyDecoder::KittyKey(std::vector<DecodedKey>& out) {
  uint32_t fields[2][2] = {};  // code, alternate; modifiers, event
  size_t field = 0, sub = 0;
  for (size_t i = 2; i < length_; ++i) {
    uint8_t c = pending_[i];
    if (c >= '0' && c <= '9') {
      if (field < 2 && sub < 2 && fields[field][sub] < 0x110000)
        fields[field][sub] = fields[field][sub] * 10 + (c - '0');
    } else if (c == ':') {
      ++sub;
    } else if (c == ';') {
      ++field;
      sub = 0;
    } else {
      return;  // a private marker: a reply, not a key
    }
  }
  uint32_t code = fields[0][0];
  unsigned bits = fields[1][0] > 0 ? fields[1][0] - 1 : 0;
  if (fields[1][1] == 3) return;
  bool shift = bits & 1, alt = bits & (2 | 32), ctrl = bits & 4;

  switch (code) {
    case 27: Emit(out, alt ? 0x0100 : kEscKey); return;
    case 13: Emit(out, alt ? 0x1C00 : ctrl ? 0x1C0A : kEnterKey); return;
    case 9: Emit(out, alt ? 0xA500 : ctrl ? 0x9400 : shift ? kShiftTabKey : kTabKey); return;
    case 127: Emit(out, alt ? 0x0E00 : ctrl ? 0x0E7F : kBackspaceKey); return;
    case 32: Emit(out, kSpaceKey); return;
    default: break;
  }
  if (code == kKittyPause) {
    if (ctrl) out.push_back({0, true});  // Ctrl-Pause is Ctrl-Break
    return;
  }
  if (code >= kKittyKeypadFirst && code < kKittyKeypadFirst + sizeof kKittyKeypadCharacters - 1) {
    uint8_t c = uint8_t(kKittyKeypadCharacters[code - kKittyKeypadFirst]);
    if (c == '\r') Emit(out, 0xE00D);  // the keypad's Enter
    else if (!alt && !ctrl) Emit(out, uint16_t(UsScanCode(c) << 8 | c));
    return;
  }
  uint32_t named = code - (kKittyKeypadFirst + sizeof kKittyKeypadCharacters - 1);
  if (code >= kKittyKeypadFirst && named < std::size(kKittyKeypadNamed)) {
    out.push_back(NamedWord(NamedKey(kKittyKeypadNamed[named]), 1 + (shift ? 1 : 0) +
                                                                  (alt ? 2 : 0) + (ctrl ? 4 : 0)));
    return;
  }
  if (code > 32 && code < 127) {
    uint8_t c = uint8_t(code);
    if (alt) {
      Emit(out, AltWord(c));
    } else if (ctrl) {
      if (c == 'c') out.push_back({0, true});  // the interrupt key
      else if (uint16_t word = CtrlWord(c)) Emit(out, word);
    } else {
      if (shift && c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
      Emit(out, uint16_t(UsScanCode(c) << 8 | c));
    }
    return;
  }
  // A character beyond ASCII: a key of its own only without Alt or Ctrl.
  if (code >= 128 && !alt && !ctrl) {
    int byte = UnicodeToCp437(char32_t(code));
    if (byte >= 127) Emit(out, uint16_t(byte));
  }
}

void KeyDecoder::Utf8Byte(uint8_t b, std::vector<DecodedKey>& out) {
  if ((b & 0xC0) != 0x80) {
    Restart(b, out);  // a cut-off character: dropped
    return;
  }
  pending_[length_++] = b;
  if (--utf8_needed_ > 0) return;
  char32_t cp = pending_[0] & (length_ == 2 ? 0x1F : length_ == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length_; ++i) cp = cp << 6 | (pending_[i] & 0x3F);
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid = cp >= kLeast[length_] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  Clear();
  if (!valid) return;
  // Characters outside code page 437 have no key. The PC's symbols for the
  // control codes are left out too: as keys they would be control keys.
  int byte = UnicodeToCp437(cp);
  if (byte >= 127) Emit(out, uint16_t(byte));
}

void KeyDecoder::Settle(std::vector<DecodedKey>& out) {
  bool escape = pending_[0] == kEsc;
  size_t length = length_;
  uint8_t second = length > 1 ? pending_[1] : 0;
  Clear();
  if (!escape) return;  // a cut-off UTF-8 character
  if (length == 1) {
    Emit(out, kEscKey);
  } else if (length == 2) {
    // Esc [ or Esc O with nothing after: the Esc key and that key.
    Emit(out, kEscKey);
    Plain(second, out);
  }
  // A sequence cut off further in is dropped.
}

void QueueDecodedKeys(Pc& pc, std::vector<DecodedKey>& keys) {
  for (const DecodedKey& k : keys) {
    if (k.ctrl_break)
      PressCtrlBreak(pc);
    else
      QueueKey(pc, k.word);
  }
  keys.clear();
}

}  // namespace host
