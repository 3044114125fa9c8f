#include "machine/host/terminal/signals.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace host {
namespace {

using State = TerminalGuard::State;

// The armed guard's state, for the handlers.
std::atomic<State*> armed_state{nullptr};
static_assert(std::atomic<State*>::is_always_lock_free);

void GiveBack(State& s) {
  if (!s.armed) return;
  int saved_errno = errno;
  size_t length = size_t(s.restore_length), done = 0;
  while (done < length) {
    ssize_t n = ::write(s.out_fd, s.restore + done, length - done);
    if (n > 0) done += size_t(n);
    else if (!(n < 0 && errno == EINTR)) break;
  }
  if (s.modes_set) tcsetattr(s.terminal_fd, TCSANOW, &s.modes);
  errno = saved_errno;
}

void Unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void SetDefault(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// SIGTERM, SIGHUP, SIGINT, SIGQUIT: give the terminal back, then die by the
// same signal so the parent sees how the program ended.
void OnEnd(int signal_number) {
  if (State* s = armed_state.load()) {
    GiveBack(*s);
    s->armed = 0;
  }
  SetDefault(signal_number);
  Unblock(signal_number);
  raise(signal_number);
}

// A crash: give the terminal back; the signal, raised again while blocked,
// is taken with its default action when the handler returns.
void OnCrash(int signal_number) {
  if (State* s = armed_state.load()) {
    GiveBack(*s);
    s->armed = 0;
  }
  SetDefault(signal_number);
  raise(signal_number);
}

void OnResize(int) {
  if (State* s = armed_state.load()) s->resized = 1;
}

void OnContinue(int) {
  if (State* s = armed_state.load()) s->continued = 1;
}

void InstallStop();

// SIGTSTP: give the terminal back and stop; when continued, the frontend
// takes raw mode again and repaints.
void OnStop(int signal_number) {
  int saved_errno = errno;
  State* s = armed_state.load();
  if (s) GiveBack(*s);
  SetDefault(signal_number);
  Unblock(signal_number);
  raise(signal_number);
  InstallStop();
  if (s) s->continued = 1;
  errno = saved_errno;
}

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction old {};
  sigaction(signal_number, nullptr, &old);
  // A signal the shell told us to ignore (nohup, a background job) stays so.
  if (old.sa_handler == SIG_IGN && handler != OnResize && handler != OnContinue) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

void InstallStop() { Install(SIGTSTP, OnStop, SA_RESTART); }

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

}  // namespace

void TerminalGuard::Arm(int out_fd) {
  if (installed_) return;
  State* expected = nullptr;
  if (!armed_state.compare_exchange_strong(expected, &state_)) abort();  // one at a time

  sigset_t flags;
  sigemptyset(&flags);
  sigaddset(&flags, SIGWINCH);
  sigaddset(&flags, SIGCONT);
  sigprocmask(SIG_BLOCK, &flags, &original_mask_);
  wait_mask_ = original_mask_;
  sigdelset(&wait_mask_, SIGWINCH);
  sigdelset(&wait_mask_, SIGCONT);

  state_.out_fd = out_fd;
  state_.armed = 1;
  installed_ = true;
  for (int s : kEndSignals) Install(s, OnEnd, 0);
  for (int s : kCrashSignals) Install(s, OnCrash, SA_RESETHAND);
  InstallStop();
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
}

void TerminalGuard::Release() {
  if (!installed_) return;
  state_.armed = 0;
  if (state_.modes_set) {
    tcsetattr(state_.terminal_fd, TCSANOW, &state_.modes);
    state_.modes_set = 0;
  }
  for (int s : kEndSignals) SetDefault(s);
  for (int s : kCrashSignals) SetDefault(s);
  SetDefault(SIGTSTP);
  SetDefault(SIGWINCH);
  SetDefault(SIGCONT);
  sigprocmask(SIG_SETMASK, &original_mask_, nullptr);
  armed_state.store(nullptr);
  installed_ = false;
}

void TerminalGuard::SetModes(int fd, const termios& modes) {
  state_.modes_set = 0;
  state_.terminal_fd = fd;
  state_.modes = modes;
  state_.modes_set = 1;
}

void TerminalGuard::ClearModes() { state_.modes_set = 0; }

void TerminalGuard::SetRestore(std::string_view bytes) {
  state_.restore_length = 0;
  size_t n = std::min(bytes.size(), sizeof state_.restore);
  memcpy(state_.restore, bytes.data(), n);
  state_.restore_length = sig_atomic_t(n);
}

bool TerminalGuard::TakeResized() {
  if (!state_.resized) return false;
  state_.resized = 0;
  return true;
}

bool TerminalGuard::TakeContinued() {
  if (!state_.continued) return false;
  state_.continued = 0;
  return true;
}

}  // namespace host
