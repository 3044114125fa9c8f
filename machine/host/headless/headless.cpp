// The headless PC of the tests: virtual time that moves only when the program
// waits, keys that arrive at scripted frames, and no screen.
#include "machine/host/headless/headless.h"

#include <fcntl.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "machine/host/text/keys.h"
#include "machine/machine.h"

// The program's writable memory, as the build lays it out (nalvi_program's
// .data and .bss renamed; see CMakeLists.txt). Weak: a program without
// either has no such section.
extern "C" {
[[gnu::weak]] extern char __start_nalvi_program_data[];
[[gnu::weak]] extern char __stop_nalvi_program_data[];
[[gnu::weak]] extern char __start_nalvi_program_bss[];
[[gnu::weak]] extern char __stop_nalvi_program_bss[];
}

namespace host {
namespace {

// Byte copies the sanitizers neither check nor turn into memcpy: the
// program's data holds their red zones between variables.
[[gnu::no_sanitize_address]] void CopyBytes(volatile char* to, const volatile char* from,
                                            size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

[[gnu::no_sanitize_address]] void ZeroBytes(volatile char* to, size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = 0;
}

// The program's data as the loader left it, taken before main: the program
// has no static constructors, so nothing of it has run yet.
struct ProgramImage {
  char* data = __start_nalvi_program_data;
  size_t data_size = size_t(__stop_nalvi_program_data - __start_nalvi_program_data);
  char* bss = __start_nalvi_program_bss;
  size_t bss_size = size_t(__stop_nalvi_program_bss - __start_nalvi_program_bss);
  std::vector<char> pristine;

  ProgramImage() : pristine(data_size) { CopyBytes(pristine.data(), data, data_size); }

  // As DOS loads a program: its data as in the file, its bss zero.
  void Load() {
    CopyBytes(data, pristine.data(), data_size);
    ZeroBytes(bss, bss_size);
  }
};

ProgramImage program_image;

}  // namespace

namespace key {

uint16_t Ctrl(char letter) {
  uint8_t code = uint8_t(letter) & 0x1F;
  return uint16_t(UsScanCode(uint8_t('a' + code - 1)) << 8 | code);
}

uint16_t Char(uint8_t c) { return uint16_t(UsScanCode(c) << 8 | c); }

uint16_t Typed(uint8_t c) {
  if (c == '\r') return kEnter;
  if (c == 8) return kBackspace;
  if (c == 27) return kEscape;
  if (c >= 1 && c <= 26) return Ctrl(char('a' + c - 1));
  return Char(c);
}

}  // namespace key

Headless::Headless(const std::string& directory, const PcConfig& config) {
  PcConfig made = config;
  made.directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (made.directory_fd < 0) {
    perror(("headless PC: cannot open directory " + directory).c_str());
    abort();
  }
  Reset(pc, made);
  pc.frontend = this;
}

Headless::~Headless() {
  ReleaseProgram(pc);
  ::close(pc.config.directory_fd);
  if (the_pc == &pc) the_pc = nullptr;
}

// ---- the script

void Headless::Key(uint16_t bios_key, int64_t frame) {
  // Kept in frame order; keys of one frame in the order given.
  auto at = std::upper_bound(
      script_.begin() + std::ptrdiff_t(next_), script_.end(), frame,
      [](int64_t f, const Scripted& s) { return f < s.frame; });
  script_.insert(at, Scripted{frame, bios_key, false});
}

void Headless::Type(std::string_view text, int64_t frame) {
  for (char ch : text) Key(ch == '\n' ? key::kEnter : key::Typed(uint8_t(ch)), frame);
}

void Headless::CtrlBreak(int64_t frame) {
  auto at = std::upper_bound(
      script_.begin() + std::ptrdiff_t(next_), script_.end(), frame,
      [](int64_t f, const Scripted& s) { return f < s.frame; });
  script_.insert(at, Scripted{frame, 0, true});
}

void Headless::Deliver() {
  while (next_ < script_.size() && FrameStart(script_[next_].frame) <= time) {
    const Scripted& s = script_[next_++];
    if (s.is_break)
      PressCtrlBreak(pc);
    else
      QueueKey(pc, s.key);
  }
}

// ---- running

int Headless::Run() { return Run(ProgramMain); }

int Headless::Run(const std::function<void()>& body) {
  // Each run starts from a fresh image of the program.
  program_image.Load();
  Pc* saved = the_pc;
  the_pc = &pc;
  jmp_buf exit_jump;
  jump_ = &exit_jump;
  // exit() comes back here with status + 1 (longjmp cannot carry 0).
  int jumped = setjmp(exit_jump);
  if (jumped == 0) body();
  int status = jumped - 1;
  jump_ = nullptr;

  // What the program left behind: its heap block and its open files.
  ReleaseProgram(pc);
  the_pc = saved;
  return status;
}

int64_t Headless::Frame() const { return FrameAt(time); }

std::string Headless::Row(int row) const {
  std::string line;
  if (row < 0 || row >= kTextRows) return line;
  for (int column = 0; column < kTextColumns; ++column)
    line.push_back(char(pc.text_cell(column, row) & 0xFF));
  return line;
}

uint8_t Headless::Attribute(int column, int row) const {
  if (column < 0 || column >= kTextColumns || row < 0 || row >= kTextRows) return 0;
  return uint8_t(pc.text_cell(column, row) >> 8);
}

// ---- Frontend

void Headless::sleep_until(int64_t t, bool frame_due) {
  if (t > time) time = t;
  Deliver();
  if (frame_due && on_frame) on_frame(FrameAt(t));
}

void Headless::poll_input(bool) { Deliver(); }

void Headless::wait_input() {
  if (!pc.keys.empty()) return;
  if (next_ < script_.size()) {
    time = std::max(time, FrameStart(script_[next_].frame));
    Deliver();
    return;
  }
  if (end_as_break) {
    PressCtrlBreak(pc);
    return;
  }
  fprintf(stderr,
          "headless PC: the program waits for a key at frame %lld and the script "
          "has none left. The screen:\n",
          static_cast<long long>(Frame()));
  for (int row = 0; row < kTextRows; ++row) fprintf(stderr, "|%s|\n", Row(row).c_str());
  abort();
}

void Headless::close() {}

void Headless::standard_output(const char* text, size_t length) { output_.append(text, length); }

void Headless::standard_error(const char* text, size_t length) { error_.append(text, length); }

void Headless::exit(int status) {
  if (!jump_) {
    fprintf(stderr, "headless PC: the program exited (status %d) outside Run()\n", status);
    abort();
  }
  longjmp(*static_cast<jmp_buf*>(jump_), status + 1);
}

}  // namespace host
