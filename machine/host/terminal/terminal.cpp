#include "machine/host/terminal/terminal.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "machine/host/present/sequences.h"

namespace host {
namespace {

constexpr int64_t kSecond = RealClock::kSecond;
constexpr int64_t kCloseFlushNanoseconds = kSecond;  // per step of close()

constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";

}  // namespace

std::unique_ptr<Frontend> TerminalFrontend::Open(Pc& pc) {
  if (isatty(1) != 1) return nullptr;
  return std::make_unique<TerminalFrontend>(pc);
}

TerminalFrontend::TerminalFrontend(Pc& pc)
    : pc_(pc),
      depth_(DetectColourDepth(getenv("COLORTERM"), getenv("TERM"), getenv("TMUX"),
                               getenv("STY"))),
      text_(depth_) {
  QuerySize();
  guard_.Arm(output_.fd());
  UpdateRestore();
  EnterRawMode();
}

TerminalFrontend::~TerminalFrontend() {
  if (!closed_) close();
}

void TerminalFrontend::EnterRawMode() {
  if (input_.EnterRawMode()) guard_.SetModes(input_.fd(), input_.saved_modes());
}

void TerminalFrontend::QuerySize() {
  winsize size{};
  if (ioctl(output_.fd(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    columns_ = kTextColumns;
    rows_ = kTextRows;
  }
  picture_.Resize(columns_, rows_);
  text_.Resize(columns_, rows_);
}

int64_t TerminalFrontend::now() { return clock_.Now(); }

// ---- signals seen at the points where the program blocks

void TerminalFrontend::HandleSignals() {
  bool repaint = false;
  if (guard_.TakeContinued()) {
    if (!closed_) EnterRawMode();
    repaint = true;
  }
  if (guard_.TakeResized()) repaint = true;
  if (!repaint) return;
  QuerySize();
  picture_.Invalidate();
  text_.Invalidate();
  // What is left of the last frame no longer fits; the repaint replaces it.
  output_.Drop();
  Present();
}

// ---- input

void TerminalFrontend::poll_input(bool key_wanted) {
  if (output_.busy()) output_.TryWrite();
  pollfd fd{input_.fd(), POLLIN, 0};
  while (input_.Wants(key_wanted && pc_.keys.empty()) && poll(&fd, 1, 0) > 0) {
    input_.Read(now(), pc_);
    if (input_.tty()) break;  // one read takes what the terminal has
  }
  input_.Tick(now(), pc_);
}

// ---- waiting

void TerminalFrontend::Wait(int64_t deadline, bool want_key) {
  for (;;) {
    HandleSignals();
    if (frame_waiting_) Present();  // the newest frame, now that the last has gone
    int64_t t = now();
    input_.Tick(t, pc_);
    if (want_key) {
      if (!pc_.keys.empty() || input_.ended()) return;
    } else if (t >= deadline) {
      return;
    }

    int64_t until = want_key ? -1 : deadline;
    int64_t escape = input_.deadline();
    if (escape >= 0 && (until < 0 || escape < until)) until = escape;

    pollfd fds[2];
    nfds_t count = 0;
    const bool reading = input_.Wants(want_key && pc_.keys.empty());
    if (reading) fds[count++] = pollfd{input_.fd(), POLLIN, 0};
    if (output_.busy()) fds[count++] = pollfd{output_.fd(), POLLOUT, 0};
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
    int ready = ppoll(fds, count, until >= 0 ? &timeout : nullptr, guard_.wait_mask());
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (reading && i == 0 && fds[i].revents) input_.Read(now(), pc_);
      if (fds[i].events == POLLOUT && fds[i].revents) output_.TryWrite();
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

void TerminalFrontend::Present() {
  // Only once the last frame has gone; until then this frame is skipped on
  // screen and the newest one is shown when the terminal has caught up.
  if (!output_.TryWrite()) {
    frame_waiting_ = true;
    return;
  }
  frame_waiting_ = false;

  std::string body;
  if (pc_.mode_changed || pc_.mode != mode_) {
    pc_.mode_changed = false;
    mode_ = pc_.mode;
    text_.NewScreen();
    picture_.Invalidate();
  }
  if (mode_ == kGraphicsMode) {
    picture_.Render(pc_, depth_, body);
    text_.HideCursor(body);
  } else {
    text_.Render(pc_, body);
  }
  if (!body.empty()) output_.Send(kSyncBegin + body + kSyncEnd);
  UpdateRestore();
}

// The terminal as the program leaves it: attributes reset, cursor shown, at
// column 1 of the row below the last one used, so a shell prompt comes after
// the program's last words instead of over them.
std::string TerminalFrontend::ExitTail() {
  int row;
  if (pc_.mode == kGraphicsMode) {
    const PictureGeometry& g = picture_.geometry();
    row = g.height > 0 ? g.top + g.height - 1 : rows_ - 1;
  } else {
    row = text_.LastUsedRow(pc_);
  }
  std::string tail = kSyncEnd;
  tail += "\x1b[0m\x1b[?25h";
  AppendCursorPosition(tail, row, 0);
  tail += "\r\n";
  return tail;
}

void TerminalFrontend::UpdateRestore() { guard_.SetRestore(ExitTail()); }

void TerminalFrontend::close() {
  if (closed_) return;
  HandleSignals();
  // What is queued, then the last frame, then the tail; blocking is fine
  // now, for a bounded time each.
  output_.FlushFor(clock_, kCloseFlushNanoseconds);
  Present();
  output_.FlushFor(clock_, kCloseFlushNanoseconds);
  output_.Send(ExitTail());
  output_.FlushFor(clock_, kCloseFlushNanoseconds);

  closed_ = true;
  input_.LeaveRawMode();
  guard_.ClearModes();
  guard_.Release();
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
