#include "machine/host/plain/plain.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "machine/host/text/cp437.h"

namespace host {
namespace {

constexpr int kBottom = kTextRows - 1;
constexpr uint16_t kCtrlZKey = 0x2C1A;

bool BlankRow(const uint8_t* row) {
  for (int c = 0; c < kTextColumns; ++c)
    if (row[c] != ' ' && row[c] != 0) return false;
  return true;
}

bool SameRow(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, kTextColumns) == 0; }

}  // namespace

PlainFrontend::PlainFrontend(Pc& pc)
    : RealTimeFrontend(pc, 1, std::make_unique<RealClock>()),
      typed_(isatty(0) == 1),
      decoder_(false) {
  memset(seen_, ' ', sizeof seen_);
  // Output processing stays: the terminal still shows standard error.
  termios saved;
  if (typed_ && tcgetattr(0, &saved) == 0) EnterRawMode(0, saved, true);
}

PlainFrontend::~PlainFrontend() {
  if (!closed_) close();
}

// Signals seen where the program waits, answered as the terminal frontend
// answers them.
void PlainFrontend::HandleSignals() {
  if (closed_) return;
  AnswerEnding();
  if (guard_.ending_signal()) return;  // ending: not stopped
  if (guard_.TakeStop()) Suspend(false);
  AnswerEnding();  // ended while stopped
  if (away()) return;
  if (guard_.TakeContinued() && raw()) EnterRawMode();
}

void PlainFrontend::Suspend(bool whole_group) {
  Flush();
  Stop(whole_group);
}

bool PlainFrontend::WaitFor(int fd, int64_t deadline) {
  pollfd p{fd, POLLIN, 0};
  return WaitUntil(&p, fd >= 0 ? 1 : 0, deadline) > 0;
}

// ---- the transcript

void PlainFrontend::PrintRow(const Screen& screen, int row) {
  int end = kTextColumns;
  while (end > 0 && (screen[row][end - 1] == ' ' || screen[row][end - 1] == 0)) --end;
  for (int c = 0; c < end; ++c) AppendCp437(out_, screen[row][c]);
  out_ += '\n';
}

// The whole screen, without its trailing blank rows.
void PlainFrontend::PrintScreen(const Screen& screen) {
  int end = kTextRows;
  while (end > 0 && BlankRow(screen[end - 1])) --end;
  for (int r = 0; r < end; ++r) PrintRow(screen, r);
}

// Compares text memory with the last look and prints the rows that left it.
// The program writes through the console, which looks for a break after each
// write and each key, so between two looks the screen has changed by one
// write: rows above the cursor where it began move only by scrolling.
void PlainFrontend::Look() {
  changes_.Look(pc_);
  bool text_changed = text_pending_ || changes_.text_changed();
  if (changes_.mode_set() || pc_.mode != seen_mode_) {
    if (seen_mode_ != kGraphicsMode) PrintScreen(seen_);
    seen_mode_ = pc_.mode;
    memset(seen_, ' ', sizeof seen_);
    text_changed = true;
  }
  // Text written in graphics mode is looked at when text mode is back.
  text_pending_ = pc_.mode == kGraphicsMode && text_changed;
  if (pc_.mode == kGraphicsMode) return;
  if (!text_changed) {
    seen_cursor_row_ = pc_.cursor_row;
    return;
  }

  Screen now;
  for (int r = 0; r < kTextRows; ++r)
    for (int c = 0; c < kTextColumns; ++c) now[r][c] = uint8_t(pc_.text_cell(c, r));

  bool all_blank = true;
  for (int r = 0; r < kTextRows && all_blank; ++r) all_blank = BlankRow(now[r]);
  if (all_blank) {
    PrintScreen(seen_);  // cleared: the old screen has left
  } else if (pc_.cursor_row == kBottom) {
    // Scrolled by `shift` rows: the rows above the old cursor row moved up.
    int from = seen_cursor_row_;
    for (int shift = 0; shift < from; ++shift) {
      bool moved = true;
      for (int r = 0; r + shift < from && moved; ++r) moved = SameRow(now[r], seen_[r + shift]);
      if (!moved) continue;
      for (int r = 0; r < shift; ++r) PrintRow(seen_, r);
      break;
    }
  }
  memcpy(seen_, now, sizeof seen_);
  seen_cursor_row_ = pc_.cursor_row;
}

// A write that fails is said once on standard error; the run goes on, as
// the interview and nalvi.app do not depend on the screen.
void PlainFrontend::Flush() {
  size_t done = 0;
  while (done < out_.size() && !output_failed_) {
    ssize_t n = ::write(1, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (!(n < 0 && errno == EINTR)) {
      output_failed_ = true;
      std::string message = "nalvi: standard output: the screen's text could not be written (";
      message += n < 0 ? strerror(errno) : "nothing was taken";
      message += ")\n";
      ssize_t ignored = ::write(2, message.data(), message.size());
      (void)ignored;
    }
  }
  out_.clear();
}

// ---- keys: one byte at a time, so nothing past what the program takes is
// read from a shared standard input.

// Ctrl-Z typed at a terminal suspends, as the terminal's own suspend key
// would; the keys after it are queued once continued.
void PlainFrontend::Deliver() {
  if (raw()) {
    for (size_t i = 0; i < decoded_.size(); ++i) {
      if (decoded_[i].ctrl_break || decoded_[i].word != kCtrlZKey) continue;
      std::vector<DecodedKey> after(decoded_.begin() + long(i) + 1, decoded_.end());
      decoded_.resize(i);
      QueueDecodedKeys(pc_, decoded_);
      Suspend(true);
      decoded_ = std::move(after);
      i = size_t(-1);
    }
  }
  QueueDecodedKeys(pc_, decoded_);
}

bool PlainFrontend::ReadByte(bool wait) {
  if (input_ended_) return false;
  if (away()) {
    // Ended while stopped: the keys' terminal is the shell's, where a read
    // would stop the process; the ending is answered instead.
    HandleSignals();
    return false;
  }
  if (!wait) {
    pollfd fd{0, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return false;
  } else {
    for (;;) {
      HandleSignals();
      if (!pc_.keys.empty()) return false;  // Ctrl-Break pressed for a signal
      if (WaitFor(0, -1)) break;
    }
  }
  uint8_t b;
  ssize_t n;
  do n = ::read(0, &b, 1); while (n < 0 && errno == EINTR);
  if (n <= 0) {
    input_ended_ = true;
    decoder_.Finish(decoded_);
    Deliver();
    return false;
  }
  decoder_.Feed(&b, 1, now(), decoded_);
  Deliver();
  return true;
}

void PlainFrontend::poll_input(bool key_wanted) {
  Look();
  while (key_wanted && pc_.keys.empty() && ReadByte(false)) {}
}

void PlainFrontend::wait_input() {
  Look();
  Flush();
  while (pc_.keys.empty() && ReadByte(true)) {}
}

void PlainFrontend::sleep_until(int64_t t, bool) {
  Look();
  Flush();
  for (;;) {
    HandleSignals();
    if (now() >= t) return;
    WaitFor(-1, t);
  }
}

void PlainFrontend::close() {
  if (closed_) return;
  closed_ = true;
  Look();
  if (pc_.mode != kGraphicsMode) PrintScreen(seen_);
  Flush();
  LeaveRawMode();
  guard_.Release();
}

void PlainFrontend::standard_output(const char* text, size_t length) {
  Flush();
  out_.assign(text, length);
  Flush();
}

// A run that ended normally but could not show its screen is no success;
// any other end keeps its own status.
int PlainFrontend::ExitStatus(int status) { return status == 0 && output_failed_ ? 1 : status; }

}  // namespace host
