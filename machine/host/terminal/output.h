// The terminal frontend's output: frames written through a non-blocking
// file description of its own, so the shell's description of the terminal
// never becomes non-blocking. A frame goes as far as the terminal takes it;
// the rest goes when the terminal can take more, and until then a newer
// frame is skipped on screen, never in the program's clock.
#pragma once

#include <stdint.h>

#include <string>

#include "machine/host/realtime/real_clock.h"

namespace host {

class PacedOutput {
 public:
  // Opens its own description of standard output; falls back to fd 1.
  PacedOutput();
  ~PacedOutput();
  PacedOutput(const PacedOutput&) = delete;
  PacedOutput& operator=(const PacedOutput&) = delete;

  int fd() const { return fd_; }
  // Part of a frame is still to go.
  bool busy() const { return !frame_.empty(); }

  // Starts `frame` (the last one must have gone) and writes what the
  // terminal takes now.
  void Send(std::string frame);
  // The same, taking `frame`'s bytes and handing back the last frame's
  // buffer, emptied: a caller that makes every frame in the one it gets
  // back allocates nothing once the buffers have grown.
  void Take(std::string& frame);
  // Writes more of the frame; true when all of it has gone (or the terminal
  // is gone, so nothing more can be shown).
  bool TryWrite();
  // What is left of the frame is dropped: a repaint replaces it, and its
  // first escape cancels any sequence cut off mid-way.
  void Drop();
  // Waits up to `nanoseconds` for the frame to go; then drops what is left.
  void FlushFor(const Clock& clock, int64_t nanoseconds);

 private:
  int fd_ = 1;
  bool own_ = false;
  std::string frame_;
  size_t written_ = 0;
};

}  // namespace host
