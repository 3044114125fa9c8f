// The terminal frontend's keys: from standard input, decoded into BIOS key
// words. A terminal's keys are read as they come (they are the keyboard); a
// pipe's only when the PC asks for its next key (the rule is in pc.cpp),
// one byte at a time, so nothing past what the program takes is read.
#pragma once

#include <stdint.h>
#include <termios.h>

#include <string>
#include <vector>

#include "machine/host/pc/pc.h"
#include "machine/host/text/keys.h"
#include "machine/host/terminal/probe.h"

namespace host {

class TerminalInput {
 public:
  explicit TerminalInput(int fd);

  int fd() const { return fd_; }
  bool tty() const { return tty_; }
  bool ended() const { return ended_; }

  // Whether to read now: a terminal always, a pipe when a key is wanted.
  bool Wants(bool key_wanted) const { return !ended_ && (tty_ || key_wanted); }
  // One read of what is there (the descriptor was ready); keys go to `pc`.
  // The end of the input settles what the decoder holds.
  void Read(int64_t at, Pc& pc);
  // Bytes read elsewhere (keys typed while the terminal was asked what it
  // can do), taken as if read here.
  void Take(const std::string& bytes, int64_t at, Pc& pc);
  // The same through the late replies' filter, when it is on (keys typed
  // ahead of raw mode, read at once).
  void Feed(const std::string& bytes, int64_t at, Pc& pc);
  // Time has passed: a lone Esc older than its timeout becomes a key.
  void Tick(int64_t now, Pc& pc);

  // The probe's replies still on their way after its deadline: until the
  // device attributes' reply, however late, what is read goes through
  // `reader`, which keeps the keys and takes the replies (they are known by
  // their form).
  void FilterLateReplies(const ProbeReader& reader);
  // Once: the late reader's capabilities, when its last reply came.
  bool TakeLateCapabilities(TerminalCapabilities& caps);
  // Ctrl-Z came from a terminal: the keys before it are queued, those after
  // it (and any read meanwhile) held until Resume.
  bool suspend_wanted() const { return suspend_; }
  // The frontend is back from a suspend: the held keys go on.
  void Resume(Pc& pc);
  // When Tick has something to settle, or -1.
  int64_t deadline() const;

  // The terminal's modes at start-up, for raw mode (the frontend's).
  bool has_saved_modes() const { return have_saved_; }
  const termios& saved_modes() const { return saved_; }

 private:
  void Deliver(Pc& pc);
  // Bytes through the late filter (if any) to the decoder.
  void Decode(const uint8_t* bytes, size_t count, int64_t at);
  void EndFilter();

  int fd_;
  bool tty_;
  bool ended_ = false;
  bool have_saved_ = false;
  termios saved_{};
  KeyDecoder decoder_;
  std::vector<DecodedKey> decoded_;
  bool filtering_ = false;
  ProbeReader late_;
  int64_t escape_at_ = -1;      // when the filter came to hold a lone Esc
  bool late_complete_ = false;  // its capabilities not yet taken
  std::string keys_;
  std::vector<DecodedKey> held_;  // keys after a Ctrl-Z, until Resume
  bool suspend_ = false;
};

}  // namespace host
