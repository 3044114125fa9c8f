#include "machine/host/terminal/input.h"

#include <errno.h>
#include <unistd.h>

namespace host {

TerminalInput::TerminalInput(int fd)
    : fd_(fd), tty_(isatty(fd) == 1), decoder_(tty_) {
  have_saved_ = tty_ && tcgetattr(fd_, &saved_) == 0;
}

void TerminalInput::Deliver(Pc& pc) { QueueDecodedKeys(pc, decoded_); }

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
    EndFilter(at);
  } else {
    escape_at_ = late_.holds_lone_escape() ? (escape_at_ >= 0 ? escape_at_ : at) : -1;
  }
  decoder_.Feed(reinterpret_cast<const uint8_t*>(keys_.data()), keys_.size(), at, decoded_);
  keys_.clear();
}

void TerminalInput::EndFilter(int64_t at) {
  std::string rest;
  late_.Finish(rest);
  filtering_ = false;
  escape_at_ = -1;
  keys_ += rest;
  (void)at;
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
      EndFilter(at);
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

void TerminalInput::Tick(int64_t now, Pc& pc) {
  if (filtering_ && (now >= filter_until_ ||
                     (escape_at_ >= 0 && now - escape_at_ >= kFilterEscapeNanoseconds))) {
    // The window is over, or a lone Esc waited long enough to be a key.
    keys_.clear();
    if (now >= filter_until_) {
      EndFilter(now);
    } else {
      late_.Finish(keys_);
      escape_at_ = -1;
    }
    decoder_.Feed(reinterpret_cast<const uint8_t*>(keys_.data()), keys_.size(), now, decoded_);
    keys_.clear();
  }
  decoder_.Tick(now, decoded_);
  Deliver(pc);
}

int64_t TerminalInput::deadline() const {
  int64_t d = decoder_.deadline();
  if (filtering_) {
    int64_t f = escape_at_ >= 0 ? escape_at_ + kFilterEscapeNanoseconds : filter_until_;
    if (f > filter_until_) f = filter_until_;
    if (d < 0 || f < d) d = f;
  }
  return d;
}

void TerminalInput::FilterLateReplies(const ProbeReader& reader, int64_t until) {
  late_ = reader;
  filtering_ = !late_.complete();
  filter_until_ = until;
  escape_at_ = -1;
}

bool TerminalInput::TakeLateCapabilities(TerminalCapabilities& caps) {
  if (!late_complete_) return false;
  late_complete_ = false;
  caps = late_.capabilities();
  return true;
}

bool TerminalInput::EnterRawMode() {
  if (!have_saved_) return false;
  termios raw = saved_;
  // No echo: the program echoes what it takes.
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL);
  // No canonical mode: bytes as they are typed, no line editing, no
  // literal-next key; the program edits its own lines.
  raw.c_lflag &= ~tcflag_t(ICANON | IEXTEN);
  // No signals from keys: Ctrl-C arrives as byte 3 (the console's interrupt
  // key), Ctrl-Z and Ctrl-\ as bytes too.
  raw.c_lflag &= ~tcflag_t(ISIG);
  // No flow control: Ctrl-S and Ctrl-Q reach the program.
  raw.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  // No CR/NL translation on input: Enter arrives as CR.
  raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR);
  // All eight bits of each byte, no parity marks, no break as a signal.
  raw.c_iflag &= ~tcflag_t(ISTRIP | INPCK | PARMRK | BRKINT);
  raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Output processing off: the frames carry their own CR LF.
  raw.c_oflag &= ~tcflag_t(OPOST);
  // A read returns as soon as one byte is there.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  return raw_;
}

void TerminalInput::LeaveRawMode() {
  if (!raw_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

}  // namespace host
