/*
 * Keeps one frame and the offset of its first unsent byte. Send and Take replace both, and
 * TryWrite resumes at that offset. A finished frame ends in Drop, since an empty frame_ is what
 * marks the output idle.
 */
#include "machine/host/terminal/output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace host {

PacedOutput::PacedOutput() {
  fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  own_ = fd_ >= 0;
  if (!own_) fd_ = 1;
}

PacedOutput::~PacedOutput() {
  // The fallback, fd 1, belongs to the process and stays open.
  if (own_) ::close(fd_);
}

void PacedOutput::Send(std::string frame) {
  frame_ = std::move(frame);
  written_ = 0;
  TryWrite();
}

void PacedOutput::Take(std::string& frame) {
  frame_.swap(frame);
  frame.clear();
  written_ = 0;
  TryWrite();
}

bool PacedOutput::TryWrite() {
  while (written_ < frame_.size()) {
    ssize_t n = ::write(fd_, frame_.data() + written_, frame_.size() - written_);
    if (n > 0) {
      written_ += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // written_ stands, so the next call continues mid-frame.
      return false;
    } else {
      break;  // the terminal is gone: nothing more can be shown
    }
  }
  Drop();
  return true;
}

void PacedOutput::Drop() {
  frame_.clear();
  written_ = 0;
}

void PacedOutput::FlushFor(const Clock& clock, int64_t nanoseconds) {
  int64_t give_up = clock.Now() + nanoseconds;
  while (!TryWrite()) {
    int64_t left = give_up - clock.Now();
    if (left <= 0) break;
    pollfd fd{fd_, POLLOUT, 0};
    // At least 1 ms: 400,000 ns left divides to 0, and the loop would spin until the deadline.
    poll(&fd, 1, int(std::max<int64_t>(left / 1'000'000, 1)));
  }
  Drop();
}

}  // namespace host
