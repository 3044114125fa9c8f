// What every frontend that runs the PC on the real clock shares (the
// terminal, plain lines, the window): the clock (given: the real one), the guard of the signals,
// the answer to them where the program waits (an ending signal ends the run
// or becomes the PC's Ctrl-Break; a stop suspends; a continue and a resize
// are the frontend's to repaint), the wait to an absolute deadline with the
// signals let in, raw mode on the terminal keys come from, and the exit, by
// the ending signal when one came.
#pragma once

#include <poll.h>
#include <stdint.h>
#include <termios.h>

#include <memory>

#include "machine/host/pc/frontend.h"
#include "machine/host/pc/pc.h"
#include "machine/host/realtime/real_clock.h"
#include "machine/host/realtime/signals.h"

namespace host {

class RealTimeFrontend : public Frontend {
 public:
  ~RealTimeFrontend() override = default;
  RealTimeFrontend(const RealTimeFrontend&) = delete;
  RealTimeFrontend& operator=(const RealTimeFrontend&) = delete;

  int64_t now() override { return clock_.Now(); }
  // close(), Leave(), then death by the ending signal if one came, else
  // ExitStatus(status).
  [[noreturn]] void exit(int status) override;

 protected:
  // Takes over the signals; a crash's bytes go to `out_fd` (-1: the
  // frontend arms guard_ itself once its output is open). The PC's time is
  // `clock`'s.
  RealTimeFrontend(Pc& pc, int out_fd, std::unique_ptr<const Clock> clock);

  // An ending signal that came: with no file open the run ends here
  // (close(), Leave(), death by it); with one open the PC gets Ctrl-Break,
  // once, and the exit dies by the signal. The other flags are the guard's
  // (TakeStop, TakeContinued, TakeResized).
  void AnswerEnding();

  // Stops the process (its whole group when `whole_group`, as the suspend
  // key does) with the terminal's modes as they were. Returns when
  // continued: by fg, with raw mode again if it was on; or by a shell that
  // ends the job (kill sends SIGTERM, then SIGCONT), the ending signal let
  // in and away() still true, for the ending to be answered without the
  // terminal. Continued in the background (bg), where the keys' terminal
  // may not be set, the process stops again until fg.
  void Stop(bool whole_group);
  // Stopped, or ended while stopped: the terminal is the shell's, to be
  // neither set, nor read, nor written.
  bool away() const { return away_; }

  // Waits for `fds` until `deadline` (PC time; -1 none) with the signals let
  // in; ppoll's result (0 at the deadline, -1 for a signal).
  int WaitUntil(pollfd* fds, nfds_t count, int64_t deadline);

  // Raw mode on the terminal at `fd`, made from its modes `saved`, which
  // every way out of the process puts back. False when the terminal refused.
  bool EnterRawMode(int fd, const termios& saved, bool keep_output = false);
  // Raw mode again on the terminal it was made on (the shell may have
  // changed its modes while the process was stopped).
  bool EnterRawMode();
  // `saved` back now.
  void LeaveRawMode();
  bool raw() const { return raw_; }

  // What the frontend does after close() on every way out (the window
  // shuts its display).
  virtual void Leave() {}
  // The status of a run that ends with `status`.
  virtual int ExitStatus(int status) { return status; }

  Pc& pc_;

 private:
  std::unique_ptr<const Clock> own_clock_;

 protected:
  const Clock& clock_;
  SignalGuard guard_;

 private:
  bool break_pressed_ = false;  // an ending signal became the PC's Ctrl-Break
  bool away_ = false;
  bool raw_ = false;
  int raw_fd_ = -1;
  termios saved_{};
  bool keep_output_ = false;
};

}  // namespace host
