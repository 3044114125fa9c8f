#include "machine/host/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "machine/host/cp437.h"

namespace host {
namespace {

constexpr int64_t kSecond = RealClock::kSecond;
constexpr int64_t kCloseFlushNanoseconds = kSecond;  // per step of close()

constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";

// ---- what the signal handlers share with the frontend. Handlers use only
// async-signal-safe calls: write, tcsetattr, sigaction, sigprocmask, raise.

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t armed = 0;        // the terminal is ours to give back
volatile sig_atomic_t raw_set = 0;      // the modes below are to be restored
int terminal_fd = -1;
termios terminal_modes{};
int output_fd = 1;
// The bytes that leave the screen tidy: end a frame, reset attributes, show
// the cursor, cursor below what the program drew. Rewritten after each frame.
char restore[64];
volatile sig_atomic_t restore_length = 0;

void GiveBack() {
  if (!armed) return;
  int saved_errno = errno;
  size_t length = size_t(restore_length), done = 0;
  while (done < length) {
    ssize_t n = ::write(output_fd, restore + done, length - done);
    if (n > 0) done += size_t(n);
    else if (!(n < 0 && errno == EINTR)) break;
  }
  if (raw_set) tcsetattr(terminal_fd, TCSANOW, &terminal_modes);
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
  GiveBack();
  armed = 0;
  SetDefault(signal_number);
  Unblock(signal_number);
  raise(signal_number);
}

// A crash: give the terminal back; the signal, raised again while blocked,
// is taken with its default action when the handler returns.
void OnCrash(int signal_number) {
  GiveBack();
  armed = 0;
  SetDefault(signal_number);
  raise(signal_number);
}

void InstallStop();

// SIGTSTP: give the terminal back and stop; when continued, the frontend
// takes raw mode again and repaints.
void OnStop(int signal_number) {
  int saved_errno = errno;
  GiveBack();
  SetDefault(signal_number);
  Unblock(signal_number);
  raise(signal_number);
  InstallStop();
  continued = 1;
  errno = saved_errno;
}

void OnResize(int) { resized = 1; }
void OnContinue(int) { continued = 1; }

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

void AppendNumber(std::string& out, int v) {
  char digits[12];
  int n = 0;
  do { digits[n++] = char('0' + v % 10); v /= 10; } while (v);
  while (n) out += digits[--n];
}

// Absolute cursor position, 0-based in, 1-based out.
void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

// A cell the program has not drawn on: a blank character on black.
bool Blank(uint16_t cell) {
  uint8_t c = uint8_t(cell), background = (cell >> 12) & 7;
  return (c == 0 || c == ' ' || c == 0xFF) && background == 0;
}

}  // namespace

TerminalFrontend::TerminalFrontend(Pc& pc) : pc_(pc), decoder_(isatty(0) == 1) {
  in_tty_ = isatty(in_fd_) == 1;

  // A description of our own, so non-blocking writes never leave the shell's
  // terminal description non-blocking.
  out_fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  own_out_ = out_fd_ >= 0;
  if (!own_out_) out_fd_ = 1;

  depth_ = DetectColourDepth(getenv("COLORTERM"), getenv("TERM"));
  // The 16 text colours are the first 16 of the VGA's colour table.
  for (int i = 0; i < 16; ++i) {
    const uint8_t* c = kDefaultPalette[i];
    AppendSgrColour(fg_sgr_[i], depth_, true, Expand6(c[0]), Expand6(c[1]), Expand6(c[2]));
    if (i < 8)
      AppendSgrColour(bg_sgr_[i], depth_, false, Expand6(c[0]), Expand6(c[1]), Expand6(c[2]));
  }
  QuerySize();

  // Resize and continue only set flags; they are let in while blocked in
  // ppoll, so none is missed between a check and the wait.
  sigset_t flags;
  sigemptyset(&flags);
  sigaddset(&flags, SIGWINCH);
  sigaddset(&flags, SIGCONT);
  sigprocmask(SIG_BLOCK, &flags, &original_mask_);
  wait_mask_ = original_mask_;
  sigdelset(&wait_mask_, SIGWINCH);
  sigdelset(&wait_mask_, SIGCONT);

  output_fd = out_fd_;
  terminal_fd = in_fd_;
  UpdateRestore();
  armed = 1;
  for (int s : kEndSignals) Install(s, OnEnd, 0);
  for (int s : kCrashSignals) Install(s, OnCrash, SA_RESETHAND);
  InstallStop();
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);

  if (in_tty_ && tcgetattr(in_fd_, &saved_) == 0) {
    terminal_modes = saved_;
    EnterRawMode();
  }
}

TerminalFrontend::~TerminalFrontend() {
  if (!closed_) close();
  if (own_out_) ::close(out_fd_);
}

void TerminalFrontend::EnterRawMode() {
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
  if (tcsetattr(in_fd_, TCSANOW, &raw) == 0) {
    raw_ = true;
    raw_set = 1;
  }
}

void TerminalFrontend::QuerySize() {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    columns_ = kTextColumns;
    rows_ = kTextRows;
  }
  picture_.Resize(columns_, rows_);
  repaint_ = true;
}

int64_t TerminalFrontend::now() { return clock_.Now(); }

// ---- signals seen at the points where the program blocks

void TerminalFrontend::HandleSignals() {
  bool repaint = false;
  if (continued) {
    continued = 0;
    if (in_tty_ && !closed_) EnterRawMode();
    repaint = true;
  }
  if (resized) {
    resized = 0;
    repaint = true;
  }
  if (!repaint) return;
  QuerySize();
  picture_.Invalidate();
  cursor_shown_ = -1;
  cursor_row_sent_ = cursor_column_sent_ = -1;
  // What is left of the last frame no longer fits; the repaint replaces it
  // (its first escape cancels any sequence cut off mid-way).
  frame_.clear();
  written_ = 0;
  Present();
}

// ---- input

void TerminalFrontend::Deliver() { QueueDecodedKeys(pc_, decoded_); }

// A terminal's keys are read as they come. Keys from a pipe are read one
// byte at a time and only when the program waits or, in graphics mode (the
// finale's loop), polls for a key: the console looks for a break after
// every key and write, and reading ahead there would let a Ctrl-C in the
// pipe overtake the keys before it.
bool TerminalFrontend::WantInput(bool waiting) const {
  if (input_ended_) return false;
  return in_tty_ || (pc_.keys.empty() && (waiting || pc_.mode == 0x13));
}

void TerminalFrontend::ReadInput(int64_t at) {
  uint8_t buffer[4096];
  ssize_t n = ::read(in_fd_, buffer, in_tty_ ? sizeof buffer : 1);
  if (n > 0) {
    decoder_.Feed(buffer, size_t(n), at, decoded_);
    Deliver();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    input_ended_ = true;  // end of the pipe, or the terminal hung up
  }
}

void TerminalFrontend::poll_input() {
  if (!frame_.empty()) TryWrite();
  pollfd fd{in_fd_, POLLIN, 0};
  while (WantInput(false) && poll(&fd, 1, 0) > 0) {
    ReadInput(now());
    if (in_tty_) break;
  }
  decoder_.Tick(now(), decoded_);
  Deliver();
  // The end of a pipe ends the finale's loop too.
  if (input_ended_ && pc_.mode == 0x13 && pc_.keys.empty() && !pc_.break_flag) {
    decoder_.Finish(decoded_);
    Deliver();
    if (pc_.keys.empty()) PressCtrlBreak(pc_);
  }
}

// ---- waiting

void TerminalFrontend::Wait(int64_t deadline, bool want_key) {
  for (;;) {
    HandleSignals();
    if (frame_waiting_) Present();  // the newest frame, now that the last has gone
    int64_t t = now();
    decoder_.Tick(t, decoded_);
    Deliver();
    if (want_key) {
      if (!pc_.keys.empty()) return;
      if (input_ended_) {
        decoder_.Finish(decoded_);
        Deliver();
        // No more keys can come: end as with the interrupt key.
        if (pc_.keys.empty()) PressCtrlBreak(pc_);
        return;
      }
    } else if (t >= deadline) {
      return;
    }

    int64_t until = want_key ? -1 : deadline;
    int64_t escape = decoder_.deadline();
    if (escape >= 0 && (until < 0 || escape < until)) until = escape;

    pollfd fds[2];
    nfds_t count = 0;
    if (WantInput(want_key)) fds[count++] = pollfd{in_fd_, POLLIN, 0};
    if (!frame_.empty()) fds[count++] = pollfd{out_fd_, POLLOUT, 0};
    if (count == 0 && until < 0) return;  // nothing can come
    if (count == 0) {
      // Nothing to watch: sleep to the absolute deadline.
      clock_.SleepUntil(until);
      continue;
    }
    timespec timeout{};
    if (until >= 0) {
      int64_t left = std::max<int64_t>(until - t, 0);
      timeout.tv_sec = time_t(left / kSecond);
      timeout.tv_nsec = long(left % kSecond);
    }
    int ready = ppoll(fds, count, until >= 0 ? &timeout : nullptr, &wait_mask_);
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd == in_fd_ && fds[i].events == POLLIN && fds[i].revents)
        ReadInput(now());
      if (fds[i].events == POLLOUT && fds[i].revents) TryWrite();
    }
  }
}

void TerminalFrontend::sleep_until(int64_t t, bool frame_due) {
  if (frame_due) Present();
  Wait(t, false);
}

void TerminalFrontend::wait_input() {
  Present();
  Wait(-1, true);
}

// ---- output

bool TerminalFrontend::TryWrite() {
  while (written_ < frame_.size()) {
    ssize_t n = ::write(out_fd_, frame_.data() + written_, frame_.size() - written_);
    if (n > 0) {
      written_ += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      break;  // the terminal is gone: nothing more can be shown
    }
  }
  frame_.clear();
  written_ = 0;
  return true;
}

void TerminalFrontend::FlushFor(int64_t nanoseconds) {
  int64_t give_up = now() + nanoseconds;
  while (!TryWrite()) {
    int64_t left = give_up - now();
    if (left <= 0) break;
    pollfd fd{out_fd_, POLLOUT, 0};
    poll(&fd, 1, int(std::max<int64_t>(left / 1'000'000, 1)));
  }
  frame_.clear();
  written_ = 0;
}

void TerminalFrontend::Present() {
  // Only once the last frame has gone; until then this frame is skipped on
  // screen and the newest one is shown when the terminal has caught up.
  if (!TryWrite()) {
    frame_waiting_ = true;
    return;
  }
  frame_waiting_ = false;

  std::string body;
  if (pc_.mode_changed || pc_.mode != mode_) {
    pc_.mode_changed = false;
    mode_ = pc_.mode;
    repaint_ = true;
    picture_.Invalidate();
    // A new screen is shown from its top-left corner.
    view_top_ = view_left_ = 0;
  }
  if (mode_ == 0x13) {
    picture_.Render(pc_, depth_, body);
    if (cursor_shown_ != 0) {
      body += "\x1b[?25l";
      cursor_shown_ = 0;
    }
    cursor_row_sent_ = cursor_column_sent_ = -1;
  } else {
    RenderText(body);
  }
  if (!body.empty()) {
    frame_ = kSyncBegin;
    frame_ += body;
    frame_ += kSyncEnd;
    written_ = 0;
    TryWrite();
  }
  UpdateRestore();
}

void TerminalFrontend::RenderText(std::string& out) {
  const int view_rows = std::min(rows_, kTextRows);
  const int view_columns = std::min(columns_, kTextColumns);
  const int cursor_row = std::min<int>(pc_.cursor_row, kTextRows - 1);
  const int cursor_column = std::min<int>(pc_.cursor_column, kTextColumns - 1);

  // A terminal smaller than the screen shows the part that holds the cursor,
  // moving only as far as it must.
  int top = view_top_, left = view_left_;
  if (cursor_row < top) top = cursor_row;
  if (cursor_row >= top + view_rows) top = cursor_row - view_rows + 1;
  top = std::clamp(top, 0, kTextRows - view_rows);
  if (cursor_column < left) left = cursor_column;
  if (cursor_column >= left + view_columns) left = cursor_column - view_columns + 1;
  left = std::clamp(left, 0, kTextColumns - view_columns);
  if (top != view_top_ || left != view_left_) {
    view_top_ = top;
    view_left_ = left;
    repaint_ = true;
  }

  const bool all = repaint_;
  if (all) {
    out += "\x1b[0m\x1b[2J";  // outside the screen: the terminal's own colours
    repaint_ = false;
    cursor_shown_ = -1;
  }
  int at_row = -1, at_column = -1, fg = -1, bg = -1;
  for (int r = 0; r < view_rows; ++r) {
    for (int c = 0; c < view_columns; ++c) {
      uint16_t cell = pc_.text_cell(left + c, top + r);
      uint16_t& sent = shadow_[top + r][left + c];
      if (!all && sent == cell) continue;
      sent = cell;
      if (r != at_row || c != at_column) MoveTo(out, r, c);
      // Blink is off: the attribute's top bit is not a colour either.
      int cell_fg = (cell >> 8) & 15, cell_bg = (cell >> 12) & 7;
      if (cell_fg != fg || cell_bg != bg) {
        out += "\x1b[";
        if (cell_fg != fg) out += fg_sgr_[cell_fg];
        if (cell_fg != fg && cell_bg != bg) out += ';';
        if (cell_bg != bg) out += bg_sgr_[cell_bg];
        out += 'm';
        fg = cell_fg;
        bg = cell_bg;
      }
      AppendCp437(out, uint8_t(cell));
      at_row = r;
      at_column = c + 1;
      // In the terminal's last column the next character would wrap: move
      // there explicitly next time.
      if (at_column >= columns_) at_row = -1;
    }
  }
  pc_.text_changed = false;
  if (fg >= 0) out += "\x1b[0m";

  // The PC's cursor is the terminal's cursor.
  const int row = cursor_row - top, column = cursor_column - left;
  bool there = !out.empty() ? at_row == row && at_column == column
                             : row == cursor_row_sent_ && column == cursor_column_sent_;
  if (!there) {
    MoveTo(out, row, column);
  }
  cursor_row_sent_ = row;
  cursor_column_sent_ = column;
  if (cursor_shown_ != 1) {
    out += "\x1b[?25h";
    cursor_shown_ = 1;
  }
}

// The terminal as the program leaves it: attributes reset, cursor shown, at
// column 1 of the row below the last one used, so a shell prompt comes after
// the program's last words instead of over them.
std::string TerminalFrontend::ExitTail() {
  int row;
  if (pc_.mode == 0x13) {
    const PictureGeometry& g = picture_.geometry();
    row = g.height > 0 ? g.top + g.height - 1 : rows_ - 1;
  } else {
    int last = pc_.cursor_row;
    for (int r = kTextRows - 1; r > last; --r) {
      bool used = false;
      for (int c = 0; c < kTextColumns && !used; ++c) used = !Blank(pc_.text_cell(c, r));
      if (used) {
        last = r;
        break;
      }
    }
    row = std::clamp(last - view_top_, 0, std::min(rows_, kTextRows) - 1);
  }
  std::string tail = kSyncEnd;
  tail += "\x1b[0m\x1b[?25h";
  MoveTo(tail, row, 0);
  tail += "\r\n";
  return tail;
}

void TerminalFrontend::UpdateRestore() {
  std::string tail = ExitTail();
  restore_length = 0;
  size_t n = std::min(tail.size(), sizeof restore);
  memcpy(restore, tail.data(), n);
  restore_length = sig_atomic_t(n);
}

void TerminalFrontend::close() {
  if (closed_) return;
  HandleSignals();
  // What is queued, then the last frame, then the tail; blocking is fine
  // now, for a bounded time each.
  FlushFor(kCloseFlushNanoseconds);
  Present();
  FlushFor(kCloseFlushNanoseconds);
  frame_ = ExitTail();
  written_ = 0;
  FlushFor(kCloseFlushNanoseconds);

  armed = 0;
  closed_ = true;
  if (raw_) {
    tcsetattr(in_fd_, TCSANOW, &saved_);
    raw_ = false;
    raw_set = 0;
  }
  for (int s : kEndSignals) SetDefault(s);
  for (int s : kCrashSignals) SetDefault(s);
  SetDefault(SIGTSTP);
  SetDefault(SIGWINCH);
  SetDefault(SIGCONT);
  sigprocmask(SIG_SETMASK, &original_mask_, nullptr);
}

void TerminalFrontend::standard_output(const char* text, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(1, text + done, length - done);
    if (n > 0) done += size_t(n);
    else if (!(n < 0 && errno == EINTR)) break;
  }
}

void TerminalFrontend::exit(int status) {
  close();
  std::exit(status);
}

}  // namespace host
