#include "machine/host/realtime/raw_mode.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace host {

bool EnterRawMode(int fd, const termios& saved, bool keep_output) {
  termios raw = saved;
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
  if (!keep_output) raw.c_oflag &= ~tcflag_t(OPOST);
  // A read returns as soon as one byte is there.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

std::string ReadTypedAhead(int fd, const termios& saved) {
  std::string bytes;
  int queued = 0;
  if (ioctl(fd, FIONREAD, &queued) != 0 || queued <= 0) return bytes;
  bytes.resize(size_t(queued));
  size_t done = 0;
  while (done < bytes.size()) {
    // In raw mode a read returns what is there: these bytes are.
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += size_t(n);
    else if (!(n < 0 && errno == EINTR)) break;
  }
  bytes.resize(done);
  if ((saved.c_iflag & ICRNL) && !(saved.c_iflag & IGNCR))
    for (char& c : bytes)
      if (c == '\n') c = '\r';
  return bytes;
}

}  // namespace host
