#include "machine/host/terminal/input.h"

#include <errno.h>
#include <unistd.h>

namespace host {

TerminalInput::TerminalInput(int fd)
    : fd_(fd), tty_(isatty(fd) == 1), decoder_(tty_) {
  have_saved_ = tty_ && tcgetattr(fd_, &saved_) == 0;
}

void TerminalInput::Deliver(Pc& pc) { QueueDecodedKeys(pc, decoded_); }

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
