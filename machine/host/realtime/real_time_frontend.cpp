/*
 * Joins a clock, a SignalGuard and one terminal's saved modes for frontends to build on. Ending,
 * stop, continue and resize signals set flags while WaitUntil sleeps, and the frontend answers
 * them afterwards through AnswerEnding or Stop. Each successful raw mode is registered with the
 * guard, so that a crash undoes it too.
 */
#include "machine/host/realtime/real_time_frontend.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "machine/host/realtime/raw_mode.h"

namespace host {

RealTimeFrontend::RealTimeFrontend(Pc& pc, int out_fd, std::unique_ptr<const Clock> clock)
    : pc_(pc), own_clock_(std::move(clock)), clock_(*own_clock_) {
  if (out_fd >= 0) guard_.Arm(out_fd);
}

void RealTimeFrontend::AnswerEnding() {
  if (int s = guard_.AnswerEnding(pc_, break_pressed_)) {
    close();
    Leave();
    SignalGuard::DieBy(s);
  }
}

void RealTimeFrontend::Stop(bool whole_group) {
  // Read first, since LeaveRawMode clears raw_.
  const bool was_raw = raw_;
  LeaveRawMode();
  away_ = true;
  guard_.Stop(whole_group);
  for (;;) {
    guard_.TakeContinued();
    guard_.LetInPending();
    if (guard_.ending_signal()) return;
    if (raw_fd_ < 0 || InForeground(raw_fd_)) break;
    // Stops this process alone, whatever whole_group was, then checks the foreground again after
    // the next continue.
    guard_.Stop(false);
  }
  away_ = false;
  if (was_raw) EnterRawMode();
}

int RealTimeFrontend::WaitUntil(pollfd* fds, nfds_t count, int64_t deadline) {
  timespec timeout{};
  if (deadline >= 0) {
    const int64_t left = std::max<int64_t>(deadline - now(), 0);
    // With 2'500'000'000 ns left this gives 2 s and 500'000'000 ns; a past deadline gives zero, so
    // ppoll looks once without sleeping.
    timeout.tv_sec = time_t(left / Clock::kSecond);
    timeout.tv_nsec = long(left % Clock::kSecond);
  }
  return ppoll(count ? fds : nullptr, count, deadline >= 0 ? &timeout : nullptr,
               guard_.wait_mask());
}

bool RealTimeFrontend::EnterRawMode(int fd, const termios& saved, bool keep_output) {
  raw_fd_ = fd;
  saved_ = saved;
  keep_output_ = keep_output;
  raw_ = host::EnterRawMode(fd, saved, keep_output);
  if (raw_) guard_.SetModes(fd, saved);
  return raw_;
}

bool RealTimeFrontend::EnterRawMode() {
  return raw_fd_ >= 0 && EnterRawMode(raw_fd_, saved_, keep_output_);
}

void RealTimeFrontend::LeaveRawMode() {
  if (!raw_) return;
  tcsetattr(raw_fd_, TCSANOW, &saved_);
  raw_ = false;
  guard_.ClearModes();
}

void RealTimeFrontend::exit(int status) {
  close();
  Leave();
  if (int s = guard_.ending_signal()) SignalGuard::DieBy(s);
  std::exit(ExitStatus(status));
}

}  // namespace host
