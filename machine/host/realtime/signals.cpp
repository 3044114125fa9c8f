#include "machine/host/realtime/signals.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "machine/host/pc/pc.h"

namespace host {
namespace {

using State = SignalGuard::State;

// The armed guard's state, for the handlers.
std::atomic<State*> armed_state{nullptr};
static_assert(std::atomic<State*>::is_always_lock_free);

// What a crash writes, in two buffers: one is rewritten while the other
// stays whole for a handler that comes meanwhile.
constexpr size_t kRestoreBytes = 64 * 1024;
char restore_bytes[2][kRestoreBytes];
volatile sig_atomic_t restore_length[2] = {0, 0};

void SetDefault(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void Unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// A file grown past the size limit raises SIGXFSZ with the write, which then
// comes back short: the emulated disk is full, and the run goes on. The
// kernel sends it as from the process itself; sent by another process, it
// ends the run as any ending signal.
void OnEnding(int signal_number, siginfo_t* info, void*) {
  if (signal_number == SIGXFSZ && info && (info->si_code > 0 || info->si_pid == getpid())) return;
  State* s = armed_state.load();
  if (s && s->ending == 0) s->ending = signal_number;
}

void OnStop(int) {
  if (State* s = armed_state.load()) s->stop = 1;
}
void OnContinue(int) {
  if (State* s = armed_state.load()) s->continued = 1;
}
void OnResize(int) {
  if (State* s = armed_state.load()) s->resized = 1;
}

// A crash: the terminal back, once; the signal, raised again while blocked,
// takes its default action when the handler returns.
void OnCrash(int signal_number) {
  State* s = armed_state.load();
  if (s && !s->giving_back) {
    s->giving_back = 1;
    int active = s->restore_active;
    if (active >= 0)
      WriteAllBy(s->out_fd, restore_bytes[active], size_t(restore_length[active]),
                 MonotonicNow() + kGiveBackNanoseconds);
    if (s->modes_set) tcsetattr(s->terminal_fd, TCSANOW, &s->modes);
  }
  SetDefault(signal_number);
  raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), int flags, bool keep_ignored,
             void (*action_handler)(int, siginfo_t*, void*) = nullptr) {
  struct sigaction old {};
  sigaction(signal_number, nullptr, &old);
  if (keep_ignored && old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  if (action_handler) {
    action.sa_sigaction = action_handler;
    flags |= SA_SIGINFO;
  } else {
    action.sa_handler = handler;
  }
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

void InstallStop() { Install(SIGTSTP, OnStop, 0, true); }

// The flag signals: blocked but while waiting.
sigset_t FlagSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

}  // namespace

void SignalGuard::Arm(int out_fd) {
  if (installed_) return;
  State* expected = nullptr;
  if (!armed_state.compare_exchange_strong(expected, &state_)) abort();  // one at a time

  sigset_t flags = FlagSignals();
  sigprocmask(SIG_BLOCK, &flags, &original_mask_);
  wait_mask_ = original_mask_;
  for (int s : kEndingSignals) sigdelset(&wait_mask_, s);
  sigdelset(&wait_mask_, SIGTSTP);
  sigdelset(&wait_mask_, SIGCONT);
  sigdelset(&wait_mask_, SIGWINCH);

  struct sigaction stop {};
  sigaction(SIGTSTP, nullptr, &stop);
  stop_ignored_ = stop.sa_handler == SIG_IGN;
  state_.out_fd = out_fd;
  installed_ = true;
  for (int s : kEndingSignals) Install(s, nullptr, 0, true, OnEnding);
  for (int s : kCrashSignals) Install(s, OnCrash, SA_RESETHAND, false);
  InstallStop();
  Install(SIGCONT, OnContinue, 0, false);
  Install(SIGWINCH, OnResize, 0, false);
}

void SignalGuard::Release() {
  if (!installed_) return;
  // Whatever is pending comes in now, to the flags.
  sigset_t flags = FlagSignals();
  sigprocmask(SIG_SETMASK, &wait_mask_, nullptr);
  sigprocmask(SIG_BLOCK, &flags, nullptr);
  state_.restore_active = -1;
  if (state_.modes_set) {
    tcsetattr(state_.terminal_fd, TCSANOW, &state_.modes);
    state_.modes_set = 0;
  }
  for (int s : kEndingSignals) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (!(old.sa_flags & SA_SIGINFO) || old.sa_sigaction != OnEnding) continue;
    // The last lines may still be written to a file past the size limit:
    // a short write there too, never death by the signal.
    if (s == SIGXFSZ) signal(SIGXFSZ, SIG_IGN);
    else SetDefault(s);
  }
  for (int s : kCrashSignals) SetDefault(s);
  SetDefault(SIGTSTP);
  SetDefault(SIGCONT);
  SetDefault(SIGWINCH);
  sigprocmask(SIG_SETMASK, &original_mask_, nullptr);
  armed_state.store(nullptr);
  installed_ = false;
}

void SignalGuard::SetModes(int fd, const termios& modes) {
  state_.modes_set = 0;
  state_.terminal_fd = fd;
  state_.modes = modes;
  state_.modes_set = 1;
}

void SignalGuard::ClearModes() { state_.modes_set = 0; }

void SignalGuard::SetRestore(std::string_view bytes) {
  int next = state_.restore_active == 0 ? 1 : 0;
  size_t n = bytes.size() <= kRestoreBytes ? bytes.size() : 0;
  memcpy(restore_bytes[next], bytes.data(), n);
  restore_length[next] = sig_atomic_t(n);
  state_.restore_active = next;
}

bool SignalGuard::TakeResized() {
  if (!state_.resized) return false;
  state_.resized = 0;
  return true;
}

bool SignalGuard::TakeContinued() {
  if (!state_.continued) return false;
  state_.continued = 0;
  return true;
}

bool SignalGuard::TakeStop() {
  if (!state_.stop) return false;
  state_.stop = 0;
  return true;
}

void SignalGuard::Stop(bool whole_group) {
  state_.stop = 0;
  if (stop_ignored_) return;
  SetDefault(SIGTSTP);
  Unblock(SIGTSTP);
  // A signal the process sends itself, unblocked, is taken before kill
  // returns: here the process stops, and goes on when continued.
  kill(whole_group ? 0 : getpid(), SIGTSTP);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  if (installed_) InstallStop();
  state_.stop = 0;
}

void SignalGuard::LetInPending() {
  if (!installed_) return;
  // Pending signals are taken as the mask opens, before sigprocmask returns.
  sigset_t before;
  sigprocmask(SIG_SETMASK, &wait_mask_, &before);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

void SignalGuard::DieBy(int signal_number) {
  SetDefault(signal_number);
  Unblock(signal_number);
  raise(signal_number);
  _exit(128 + signal_number);  // a signal whose default does not end the process
}

int64_t MonotonicNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool WriteAllBy(int fd, const char* bytes, size_t length, int64_t deadline) {
  int saved_errno = errno;
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, bytes + done, length - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) break;  // gone
    int64_t left = deadline - MonotonicNow();
    if (left <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, int(left / 1'000'000) + 1) < 0 && errno != EINTR) break;
  }
  errno = saved_errno;
  return done == length;
}

int SignalGuard::AnswerEnding(Pc& pc, bool& break_pressed) const {
  int s = ending_signal();
  if (s == 0 || break_pressed) return 0;
  if (pc.handles.empty()) return s;
  PressCtrlBreak(pc);
  break_pressed = true;
  return 0;
}

}  // namespace host
