// The signals that end or stop a run, seen where a frontend waits, and the
// terminal given back on every way out of the process.
//
// The ending signals (one list, below), the stop signal, resize and continue
// only set flags. They are blocked except while a frontend waits (ppoll with
// wait_mask()), so none is missed between a look at the flags and the wait,
// and none comes between two steps of the program: a file's block is written
// whole or not at all. At a wait the frontend decides how the run ends (the
// PC's Ctrl-Break while the program has a file open, so that what was
// entered is written as the interrupt key writes it) and then dies by the
// signal it got.
//
// A crash is answered in its handler: the restore bytes (and the last
// words) to the terminal, waiting for it up to kGiveBackNanoseconds, the
// terminal's modes back, then the signal's default action.
//
// A signal handler can reach only one guard, so one is armed at a time per
// process; the handlers find it through a lock-free pointer and use only
// async-signal-safe calls: write, poll, clock_gettime, tcsetattr,
// sigaction, sigprocmask, raise.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <termios.h>

#include <string_view>

namespace host {

struct Pc;

// Every signal whose default action ends the process, but those of a crash:
// what was entered is written out, the terminal given back, then death by
// the same signal.
inline constexpr int kEndingSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,   SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR, SIGIO, SIGSTKFLT,
};

// The signals of a crash.
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// How long the last bytes of a run wait for a terminal that does not read.
inline constexpr int64_t kGiveBackNanoseconds = 30'000'000'000;

class SignalGuard {
 public:
  SignalGuard() = default;
  ~SignalGuard() { Release(); }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Takes over the signals; a crash's bytes go to `out_fd`. A signal the
  // process was told to ignore (nohup, a background job) stays ignored.
  void Arm(int out_fd);
  // Lets in what is pending (to the flags), then gives the signals back to
  // their defaults (SIGXFSZ ignored: the file size limit is a full disk) and
  // the mask as it was; the terminal's modes are restored if they were set.
  // Does nothing when not armed.
  void Release();

  // The terminal at `fd` is in raw mode: on the way out, `modes` again.
  void SetModes(int fd, const termios& modes);
  void ClearModes();
  // What a crash writes: the bytes that leave the screen tidy and the last
  // words after them (up to 64 KiB; longer is not written).
  void SetRestore(std::string_view bytes);

  // Flags the handlers set, taken once each.
  bool TakeResized();
  bool TakeContinued();
  bool TakeStop();
  // The first ending signal received, 0 while none came; kept after Release.
  int ending_signal() const { return state_.ending; }

  // An ending signal seen where the program waits. With a file open the run
  // ends as the interrupt key ends it (Ctrl-Break pressed once), so that what
  // was entered is written; the frontend's exit then dies by the signal, and
  // this returns 0. With none open it returns the signal: nothing can be
  // lost, so the frontend gives the screen back and dies by it at once.
  int AnswerEnding(Pc& pc, bool& break_pressed) const;

  // The signal mask while waiting: the flag signals let in.
  const sigset_t* wait_mask() const { return &wait_mask_; }

  // Lets in the flag signals that are pending, to the flags: a signal sent
  // while the process was stopped (a shell's kill sends SIGTERM, then
  // SIGCONT) is seen before anything is done with the terminal.
  void LetInPending();

  // Stops the process with SIGTSTP's default action, and with it its whole
  // process group when `whole_group` (as the terminal's suspend key does);
  // returns when continued. Does nothing where SIGTSTP was ignored at Arm.
  void Stop(bool whole_group);

  // Dies by `signal_number`, its default action.
  [[noreturn]] static void DieBy(int signal_number);

  struct State {
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t stop = 0;
    volatile sig_atomic_t ending = 0;
    volatile sig_atomic_t giving_back = 0;    // a crash handler is at work
    volatile sig_atomic_t modes_set = 0;      // `modes` are to be restored
    volatile sig_atomic_t restore_active = -1;  // which buffer a crash writes
    int terminal_fd = -1;
    termios modes{};
    int out_fd = 1;
  };

 private:
  State state_;
  sigset_t wait_mask_{};
  sigset_t original_mask_{};
  bool installed_ = false;
  bool stop_ignored_ = false;  // the shell has no job control for us
};

// Whether this process may set the modes of terminal `fd` and write to it
// without being stopped: its process group is the terminal's foreground
// one, or `fd` is no controlling terminal of ours.
bool InForeground(int fd);

// Monotonic time in nanoseconds, for the deadlines of WriteAllBy.
int64_t MonotonicNow();

// Writes `bytes` to `fd` (blocking or not), waiting for it to take them,
// until `deadline` (MonotonicNow's clock); gives up early when the file is
// gone. Async-signal-safe. True when everything went.
bool WriteAllBy(int fd, const char* bytes, size_t length, int64_t deadline);

}  // namespace host
