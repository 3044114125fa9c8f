// The headless PC of the tests: a virtual clock, scripted keys, and the whole
// emulated PC open for assertions. One program run at a time per process;
// each starts from a fresh image of the program (its data as built, its bss
// zeroed), as DOS loads it anew each time.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host/pc/pc.h"

namespace host {

// BIOS key words for scripts: scan code high, character low.
namespace key {
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kEscape = 0x011B;
constexpr uint16_t kF1 = 0x3B00;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kLeft = 0x4B00;
// Ctrl+letter: the letter's scan code, character code 1 to 26.
uint16_t Ctrl(char letter);
// A printable character (code page 437 byte) with its US-keyboard scan code.
uint16_t Char(uint8_t c);
// A byte of typed text as a person types it: '\r' is Enter, 8 Backspace,
// 27 Esc, 1 to 26 the Ctrl letters, anything else a printable key.
uint16_t Typed(uint8_t c);
}  // namespace key

class Headless : public Frontend {
 public:
  // `directory` is the DOS current directory of the run (must exist); the
  // rest of the PC is made as `config` says (its directory_fd is ignored).
  explicit Headless(const std::string& directory, const PcConfig& config = {});
  ~Headless() override;

  // ---- the script: keys become available at the start of a frame
  void Key(uint16_t bios_key, int64_t frame = 0);
  // Each byte a key: '\r' or '\n' is Enter, 8 Backspace, 27 Esc, 1..26 Ctrl.
  void Type(std::string_view text, int64_t frame = 0);
  void CtrlBreak(int64_t frame);
  // When the script has no keys left and the program waits for one: true
  // ends the run as with Ctrl-Break (like the end of a piped input).
  bool end_as_break = true;

  // ---- running: the program's code with this PC as the machine
  int Run();                                   // ProgramMain; the exit status
  int Run(const std::function<void()>& body);  // -1 if body returns normally

  // ---- after (or during) a run
  Pc pc;
  int64_t Frame() const;                       // the current virtual frame
  int64_t time = 0;                            // virtual nanoseconds
  std::string Row(int row) const;              // 0-based row, 80 characters
  uint8_t Attribute(int column, int row) const;
  const std::string& Output() const { return output_; }  // the program's standard output
  const std::string& Error() const { return error_; }    // the lines in words beside it
  // Called at each retrace start the program waits for (frame number).
  std::function<void(int64_t frame)> on_frame;

  // Frontend
  int64_t now() override { return time; }
  void sleep_until(int64_t t, bool frame_due) override;
  void poll_input(bool key_wanted) override;
  void wait_input() override;
  bool input_ended() const override { return false; }  // wait_input decides
  void close() override;
  void standard_output(const char* text, size_t length) override;
  void standard_error(const char* text, size_t length) override;
  [[noreturn]] void exit(int status) override;

 private:
  struct Scripted { int64_t frame; uint16_t key; bool is_break; };
  std::vector<Scripted> script_;
  size_t next_ = 0;
  void* jump_ = nullptr;
  std::string output_, error_;
  void Deliver();
};

}  // namespace host
