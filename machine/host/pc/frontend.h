// What drives and shows the emulated PC: the terminal, plain lines, the
// headless PC of the tests, and any frontend to come. A frontend supplies
// time and input and looks at the Pc; it never sees the program.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace host {

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Nanoseconds since the PC's power-on, monotonic.
  virtual int64_t now() = 0;
  // Sleep until time `t`, showing the PC meanwhile; keys that arrive are
  // queued. `frame_due` is true when the program waits for a retrace, so a
  // new frame is complete.
  virtual void sleep_until(int64_t t, bool frame_due) = 0;
  // The program looks at the keyboard. Move input that has arrived into the
  // key queue, without waiting. Input that is typed ahead (a pipe) gives its
  // next key only when `key_wanted`: the program asks for a key or whether
  // one is waiting, and the queue is empty (pc.cpp says when).
  virtual void poll_input(bool key_wanted) = 0;
  // The program waits for a key and the queue is empty: return when a key is
  // queued or no more input can come, showing the PC meanwhile.
  virtual void wait_input() = 0;
  // No more input can come (the end of a pipe, a terminal hung up); what was
  // pending is queued already.
  virtual bool input_ended() const = 0;
  // The program ends or closes its console: show the PC a last time and give
  // the terminal back. Called once.
  virtual void close() = 0;
  // Bytes the program sends to standard output after the console is closed.
  virtual void standard_output(const char* text, size_t length) = 0;
  // The line in words beside a run-time error report. By default it goes to
  // the process's standard error, descriptor 2.
  virtual void standard_error(const char* text, size_t length);
  // The program's last step: leave with `status`.
  [[noreturn]] virtual void exit(int status) = 0;
};

}  // namespace host
