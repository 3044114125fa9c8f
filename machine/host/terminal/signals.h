// The terminal given back on every way out of the process: the signals that
// end it, stop it or crash it, and an orderly Release.
//
// A signal handler can reach only one guard, so one is armed at a time per
// process; its state lives in the guard and the handlers find it through a
// lock-free pointer. They use only async-signal-safe calls: write,
// tcsetattr, sigaction, sigprocmask, raise.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace host {

class TerminalGuard {
 public:
  TerminalGuard() = default;
  ~TerminalGuard() { Release(); }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Takes over the signals. The restore bytes go to `out_fd`. Resize and
  // continue only set flags and are blocked but while waiting (wait_mask),
  // so none is missed between a check and the wait.
  void Arm(int out_fd);
  // Gives the signals back to their defaults and the mask as it was; the
  // terminal's modes are restored if they were set. Does nothing when not
  // armed.
  void Release();

  // The terminal at `fd` is in raw mode: on the way out, `modes` again.
  void SetModes(int fd, const termios& modes);
  void ClearModes();
  // The bytes that leave the screen tidy (at most 64; longer is cut).
  void SetRestore(std::string_view bytes);

  // Flags the handlers set, taken once each.
  bool TakeResized();
  bool TakeContinued();

  // The signal mask while blocked: resize and continue let in.
  const sigset_t* wait_mask() const { return &wait_mask_; }

  struct State {
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t armed = 0;          // the terminal is ours to give back
    volatile sig_atomic_t modes_set = 0;      // `modes` are to be restored
    volatile sig_atomic_t restore_length = 0;
    int terminal_fd = -1;
    termios modes{};
    int out_fd = 1;
    char restore[64] = {};
  };

 private:
  State state_;
  sigset_t wait_mask_{};
  sigset_t original_mask_{};
  bool installed_ = false;
};

}  // namespace host
