#include "machine/host/realtime/raw_mode.h"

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

}  // namespace host
