#include "machine/host/terminal/input.h"

#include <errno.h>
#include <unistd.h>

#include "machine/host/realtime/signals.h"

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

namespace {
// A lone Esc held by the late filter longer than this is a key: a reply's
// bytes come together.
constexpr int64_t kFilterEscapeNanoseconds = 20'000'000;
}  // namespace

void TerminalInput::Decode(const uint8_t* bytes, size_t count, int64_t at) {
  if (!filtering_) {
    decoder_.Feed(bytes, count, at, decoded_);
    return;
  }
  keys_.clear();
  late_.Feed(bytes, count, keys_);
  if (late_.complete()) {
    late_complete_ = true;
    EndFilter();
  } else {
    escape_at_ = late_.holds_lone_escape() ? (escape_at_ >= 0 ? escape_at_ : at) : -1;
  }
  decoder_.Feed(reinterpret_cast<const uint8_t*>(keys_.data()), keys_.size(), at, decoded_);
  keys_.clear();
}

void TerminalInput::EndFilter() {
  std::string rest;
  late_.Finish(rest);
  filtering_ = false;
  escape_at_ = -1;
  keys_ += rest;
}

void TerminalInput::Read(int64_t at, Pc& pc) {
  uint8_t buffer[4096];
  ssize_t n = ::read(fd_, buffer, tty_ ? sizeof buffer : 1);
  if (n > 0) {
    Decode(buffer, size_t(n), at);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;  // end of the pipe, or the terminal hung up
    if (filtering_) {
      keys_.clear();
      EndFilter();
      decoder_.Feed(reinterpret_cast<const uint8_t*>(keys_.data()), keys_.size(), at, decoded_);
      keys_.clear();
    }
    decoder_.Finish(decoded_);
  }
  Deliver(pc);
}

void TerminalInput::Take(const std::string& bytes, int64_t at, Pc& pc) {
  decoder_.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at, decoded_);
  Deliver(pc);
}

void TerminalInput::Feed(const std::string& bytes, int64_t at, Pc& pc) {
  Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at);
  Deliver(pc);
}

void TerminalInput::Tick(int64_t now, Pc& pc) {
  if (filtering_ && escape_at_ >= 0 && now - escape_at_ >= kFilterEscapeNanoseconds) {
    // A lone Esc held by the filter waited long enough to be a key: a
    // reply's bytes come together.
    keys_.clear();
    late_.Finish(keys_);
    escape_at_ = -1;
    decoder_.Feed(reinterpret_cast<const uint8_t*>(keys_.data()), keys_.size(), now, decoded_);
    keys_.clear();
  }
  decoder_.Tick(now, decoded_);
  Deliver(pc);
}

int64_t TerminalInput::deadline() const {
  int64_t d = decoder_.deadline();
  if (filtering_ && escape_at_ >= 0) {
    int64_t f = escape_at_ + kFilterEscapeNanoseconds;
    if (d < 0 || f < d) d = f;
  }
  return d;
}

void TerminalInput::FilterLateReplies(const ProbeReader& reader) {
  late_ = reader;
  filtering_ = !late_.complete();
  escape_at_ = -1;
}

bool TerminalInput::TakeLateCapabilities(TerminalCapabilities& caps) {
  if (!late_complete_) return false;
  late_complete_ = false;
  caps = late_.capabilities();
  return true;
}

}  // namespace host
