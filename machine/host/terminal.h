// The terminal frontend: the emulated PC shown in the terminal the program
// was started from, keys read from standard input, the real clock.
//
// The text screen is drawn at the top-left of the terminal by diffing cells
// against what was sent; the graphics screen through Picture. Output goes
// through a non-blocking file description of its own, and a frame the
// terminal cannot take yet is skipped on screen, never in the program's
// clock. The terminal is given back on every way out: close(), the signals
// that end or stop the process, and a crash.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <termios.h>
#include <time.h>

#include <string>
#include <vector>

#include "machine/host/colour.h"
#include "machine/host/keys.h"
#include "machine/host/pc.h"
#include "machine/host/real_clock.h"
#include "machine/host/picture.h"

namespace host {

class TerminalFrontend : public Frontend {
 public:
  // Standard output must be a terminal. Standard input in raw mode when it
  // is one too; otherwise keys come from the pipe as they arrive.
  explicit TerminalFrontend(Pc& pc);
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  int64_t now() override;
  void sleep_until(int64_t t, bool frame_due) override;
  void poll_input() override;
  void wait_input() override;
  void close() override;
  void standard_output(const char* text, size_t length) override;
  [[noreturn]] void exit(int status) override;

 private:
  void EnterRawMode();
  void QuerySize();
  void HandleSignals();
  // Waits until `deadline` (or, with want_key, until a key is queued),
  // reading keys, finishing output and answering signals meanwhile.
  void Wait(int64_t deadline, bool want_key);
  bool WantInput(bool waiting) const;
  void ReadInput(int64_t at);
  void Deliver();
  void Present();
  void RenderText(std::string& out);
  bool TryWrite();
  void FlushFor(int64_t nanoseconds);
  void UpdateRestore();
  std::string ExitTail();

  Pc& pc_;
  RealClock clock_;
  int in_fd_ = 0;
  bool in_tty_ = false;
  bool input_ended_ = false;
  int out_fd_ = 1;
  bool own_out_ = false;
  termios saved_{};
  bool raw_ = false;
  sigset_t wait_mask_{};      // the mask while blocked: resize and continue let in
  sigset_t original_mask_{};
  bool closed_ = false;

  KeyDecoder decoder_;
  std::vector<DecodedKey> decoded_;
  ColourDepth depth_ = ColourDepth::k16;
  std::string fg_sgr_[16], bg_sgr_[8];
  Picture picture_;

  // Output: the frame being written and how much of it has gone.
  std::string frame_;
  size_t written_ = 0;
  bool frame_waiting_ = false;  // a newer frame is due once frame_ has gone

  // The terminal and the text screen as sent.
  int columns_ = 80, rows_ = 25;
  uint16_t shadow_[kTextRows][kTextColumns] = {};
  bool repaint_ = true;         // send everything next time
  int view_top_ = 0, view_left_ = 0;
  int cursor_shown_ = -1;       // the terminal's cursor: 1 shown, 0 hidden, -1 unknown
  int cursor_row_sent_ = -1, cursor_column_sent_ = -1;
  uint8_t mode_ = 3;
};

}  // namespace host
