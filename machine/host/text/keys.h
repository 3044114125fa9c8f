// Terminal bytes to BIOS key words: what a PC keyboard would have put in the
// BIOS buffer for the keys a terminal sends. Pure: bytes and the time they
// arrived go in, keys come out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "machine/host/pc/characters.h"

namespace host {

// One decoded key: a BIOS key word (scan code high, character low), or
// Ctrl-Break, which is no key in the buffer but the BIOS's break action.
struct DecodedKey {
  uint16_t word = 0;
  bool ctrl_break = false;
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

class KeyDecoder {
 public:
  // A lone Esc is told from the start of an escape sequence by this pause.
  static constexpr int64_t kEscapeTimeoutNanoseconds = 50'000'000;
  // The longest escape sequence taken; a longer one is dropped.
  static constexpr size_t kMaxSequence = 24;

  // `terminal`: the bytes come from a terminal in raw mode. There Enter
  // sends CR and a line feed is the key Ctrl-J, and a lone Esc is told from
  // the start of a sequence by the timeout. Off for piped input, where CR,
  // LF and CR LF are each one Enter and Esc is always the Esc key, except
  // before the "[" or "O" of a sequence.
  //
  // Either way Esc followed by a character key is the Esc key and then that
  // key, as the PC would take them: Alt with a character is not told from
  // it. The kitty keyboard protocol's "disambiguate escape codes" form
  // (CSI code ; modifiers u) is decoded too; where the terminal sends it,
  // Esc and Alt with a key are keys of their own.
  explicit KeyDecoder(bool terminal = true) : terminal_(terminal) {}

  // Bytes that arrived at time `now` (nanoseconds, any monotonic origin).
  void Feed(const uint8_t* bytes, size_t count, int64_t now,
            std::vector<DecodedKey>& out);
  // Time has passed without bytes: a pending Esc or a cut-off sequence older
  // than the timeout is settled.
  void Tick(int64_t now, std::vector<DecodedKey>& out);
  // No more bytes will come: settle whatever is pending.
  void Finish(std::vector<DecodedKey>& out);
  // When Tick has something to settle, or -1 when nothing is pending.
  int64_t deadline() const;

 private:
  void Byte(uint8_t b, std::vector<DecodedKey>& out);
  void Plain(uint8_t b, std::vector<DecodedKey>& out);
  void EscapeByte(uint8_t b, std::vector<DecodedKey>& out);
  void Utf8Byte(uint8_t b, std::vector<DecodedKey>& out);
  void Settle(std::vector<DecodedKey>& out);
  void Sequence(uint8_t final, std::vector<DecodedKey>& out);
  void KittyKey(std::vector<DecodedKey>& out);
  void Restart(uint8_t b, std::vector<DecodedKey>& out);
  void Clear();

  bool terminal_;
  uint8_t pending_[kMaxSequence] = {};
  size_t length_ = 0;
  size_t utf8_needed_ = 0;   // bytes still to come of a UTF-8 character
  bool discarding_ = false;  // a sequence too long, dropped to its end
  int64_t now_ = 0;          // when the bytes being fed arrived
  int64_t since_ = 0;        // when the pending bytes began
  bool after_cr_ = false;    // piped: the last byte was CR, a LF now is its pair
};

struct Pc;
// Puts decoded keys into the PC's key buffer (Ctrl-Break as the BIOS does it)
// and empties `keys`.
void QueueDecodedKeys(Pc& pc, std::vector<DecodedKey>& keys);

}  // namespace host
