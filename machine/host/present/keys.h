// Terminal bytes to BIOS key words: what a PC keyboard would have put in the
// BIOS buffer for the keys a terminal sends. Pure: bytes and the time they
// arrived go in, keys come out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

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

  // `alt_prefix`: Esc followed by a character is Alt with that character, as
  // terminals send it. Off for piped input, where there is no timing to tell
  // a typed Esc from a prefix: there Esc is always the Esc key, except before
  // the "[" or "O" of a sequence.
  explicit KeyDecoder(bool alt_prefix = true) : alt_prefix_(alt_prefix) {}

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
  void Restart(uint8_t b, std::vector<DecodedKey>& out);
  void Clear();

  bool alt_prefix_;
  uint8_t pending_[kMaxSequence] = {};
  size_t length_ = 0;
  size_t utf8_needed_ = 0;   // bytes still to come of a UTF-8 character
  bool discarding_ = false;  // a sequence too long, dropped to its end
  int64_t now_ = 0;          // when the bytes being fed arrived
  int64_t since_ = 0;        // when the pending bytes began
  bool after_cr_ = false;    // the last byte was CR: a LF now is its pair
};

// The US keyboard's scan code for an ASCII character, 0 when it has none.
uint8_t UsScanCode(uint8_t c);

struct Pc;
// Puts decoded keys into the PC's key buffer (Ctrl-Break as the BIOS does it)
// and empties `keys`.
void QueueDecodedKeys(Pc& pc, std::vector<DecodedKey>& keys);

}  // namespace host
