#include "machine/host/terminal/input.h"

#include <errno.h>
#include <unistd.h>

#include "machine/host/present/signals.h"

namespace host {

TerminalInput::TerminalInput(int fd)
    : fd_(fd), tty_(isatty(fd) == 1), decoder_(tty_) {
  have_saved_ = tty_ && tcgetattr(fd_, &saved_) == 0;
}

namespace {

constexpr uint16_t kCtrlZKey = 0x2C1A;

}  // namespace

// Ctrl-Z typed at a terminal is its suspend key, as in any terminal
// program; the keys after it wait for the program to come back.
void TerminalInput::Deliver(Pc& pc) {
  if (suspend_) {
    held_.insert(held_.end(), decoded_.begin(), decoded_.end());
    decoded_.clear();
    return;
  }
  if (tty_) {
    for (size_t i = 0; i < decoded_.size(); ++i) {
      if (decoded_[i].ctrl_break || decoded_[i].word != kCtrlZKey) continue;
      held_.assign(decoded_.begin() + long(i) + 1, decoded_.end());
      decoded_.resize(i);
      suspend_ = true;
      break;
    }
  }
  QueueDecodedKeys(pc, decoded_);
}

void TerminalInput::Resume(Pc& pc) {
  suspend_ = false;
  decoded_ = std::move(held_);
  held_.clear();
  Deliver(pc);
}

void TerminalInput::Read(int64_t at, Pc& pc) {
  uint8_t buffer[4096];
  ssize_t n = ::read(fd_, buffer, tty_ ? sizeof buffer : 1);
  if (n > 0) {
    decoder_.Feed(buffer, size_t(n), at, decoded_);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;  // end of the pipe, or the terminal hung up
    decoder_.Finish(decoded_);
  }
  Deliver(pc);
}

void TerminalInput::Tick(int64_t now, Pc& pc) {
  decoder_.Tick(now, decoded_);
  Deliver(pc);
}

bool TerminalInput::EnterRawMode() {
  if (!have_saved_) return false;
  raw_ = host::EnterRawMode(fd_, saved_);
  return raw_;
}

void TerminalInput::LeaveRawMode() {
  if (!raw_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

}  // namespace host
