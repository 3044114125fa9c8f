// The frontend when standard output is not a terminal: the console's text as
// plain UTF-8 lines, keys from standard input, the real clock.
//
// A row is printed when it leaves the text screen: when it scrolls off the
// top, or with the whole screen when the screen is replaced (a mode switch,
// a full clear) and at the end. The graphics screen prints nothing; its
// retrace waits still take their real time.
//
// Keys typed at a terminal (standard input a terminal, the text elsewhere)
// are read in raw mode, so Ctrl-C is the console's interrupt key and Ctrl-Z
// suspends; the signals that end a run are answered as the terminal
// frontend answers them.
#pragma once

#include <stdint.h>
#include <termios.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/host/pc/changes.h"
#include "machine/host/pc/pc.h"
#include "machine/host/text/keys.h"
#include "machine/host/realtime/real_clock.h"
#include "machine/host/realtime/real_time_frontend.h"

namespace host {

class PlainFrontend : public RealTimeFrontend {
 public:
  // Always fits: the last frontend tried.
  static std::unique_ptr<Frontend> Open(Pc& pc) { return std::make_unique<PlainFrontend>(pc); }

  explicit PlainFrontend(Pc& pc);
  ~PlainFrontend() override;
  PlainFrontend(const PlainFrontend&) = delete;
  PlainFrontend& operator=(const PlainFrontend&) = delete;

  void sleep_until(int64_t t, bool frame_due) override;
  void poll_input(bool key_wanted) override;
  void wait_input() override;
  bool input_ended() const override { return input_ended_; }
  void close() override;
  void standard_output(const char* text, size_t length) override;
 private:
  int ExitStatus(int status) override;
  using Screen = uint8_t[kTextRows][kTextColumns];
  void Look();
  void PrintRow(const Screen& screen, int row);
  void PrintScreen(const Screen& screen);
  void Flush();
  bool ReadByte(bool wait);
  void Deliver();
  void HandleSignals();
  void Suspend(bool whole_group);
  // Waits until `fd` is readable (fd < 0: nothing to read) or `deadline`
  // (-1: none), letting the signals in meanwhile. False when the wait ended
  // for a signal or the deadline.
  bool WaitFor(int fd, int64_t deadline);

  const bool typed_;            // standard input is a terminal
  KeyDecoder decoder_;
  std::vector<DecodedKey> decoded_;
  bool input_ended_ = false;
  bool closed_ = false;
  bool output_failed_ = false;  // a write of standard output failed

  Screen seen_ = {};          // the text screen at the last look
  int seen_cursor_row_ = 0;
  uint8_t seen_mode_ = kTextMode;
  ScreenChanges changes_;       // what changed since the last look
  bool text_pending_ = false;   // text changed while graphics mode was up
  std::string out_;
};

}  // namespace host
