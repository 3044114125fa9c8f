// A program run in a pseudo-terminal whose output drives a real terminal
// emulator (libvterm): what a person at that terminal would see.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pty_terminal {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

class PtyTerminal {
 public:
  PtyTerminal(int columns, int rows);
  ~PtyTerminal();  // kills the program if it still runs
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Runs `program` in `directory` with exactly `environment`, the
  // pseudo-terminal as its controlling terminal and standard streams, in the
  // terminal's foreground process group. With `input`, standard input is a
  // pipe that gives those bytes and ends.
  void Start(const std::string& program, const std::vector<std::string>& environment,
             const std::string& directory, const std::string* input = nullptr);
  // As Start with the terminal as standard input and standard error and
  // standard output a new file at `output_path`.
  void StartWithOutput(const std::string& program, const std::vector<std::string>& environment,
                       const std::string& directory, const std::string& output_path);
  pid_t pid() const { return pid_; }

  void Send(std::string_view bytes);
  // Reads the program's output into the emulator until `condition` holds;
  // false if it does not within `timeout`.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Reads whatever output arrives within `time`.
  void Pump(std::chrono::milliseconds time);
  // The exit status as waitpid gives it (an end by a signal included), or
  // -1 if the program is still
  // running after `timeout`. Output up to the exit is read.
  int WaitExit(std::chrono::milliseconds timeout);
  // True while the program has not ended (its status is kept for WaitExit).
  bool Running();
  // Fills the terminal's output buffer from the slave side with harmless
  // bytes (attribute resets) until a write would block: the next write of
  // the program must wait for the terminal to read.
  void FillOutput();
  // As WaitExit, without reading the program's output meanwhile: a terminal
  // that has stopped reading.
  int WaitExitUnread(std::chrono::milliseconds timeout);
  // True when the program is stopped by a signal within `timeout`.
  bool WaitStopped(std::chrono::milliseconds timeout);

  // The terminal's size changes, as a window resize does (SIGWINCH).
  void Resize(int columns, int rows);
  // Feeds bytes to the emulator as if the program had sent them.
  void Inject(std::string_view bytes);
  // The emulator reads UTF-8 (the default), or, with false, one byte a
  // character as an ISO-8859-1 terminal does (80h..9Fh are C1 controls).
  void SetUtf8(bool utf8);

  // The modes of the terminal, read through the slave side held here.
  termios Modes() const;

  // ---- what the emulator shows
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  uint32_t Char(int column, int row) const;
  std::string Row(int row) const;  // UTF-8, blank cells as spaces, trailing ones cut
  VTermScreenCell Cell(int column, int row) const;
  VTermPos cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  // True while the program has the alternate screen up.
  bool alternate_screen() const { return alternate_screen_; }
  // The rows that scrolled off the top of the main screen, oldest first, and
  // those followed by the main screen's rows: everything a person can scroll
  // back to (valid once the alternate screen is down).
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  std::vector<std::string> Transcript() const;
  // All bytes the program sent.
  const std::string& output() const { return output_; }

 private:
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
  static int OnPushLine(int columns, const VTermScreenCell* cells, void* user);
  void Launch(const std::string& program, const std::vector<std::string>& environment,
              const std::string& directory, int input_fd, int output_fd, int parent_fd);
  bool ReadOnce(int timeout_ms);

  int columns_, rows_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;     // the program
  pid_t helper_ = -1;  // its session leader, which mirrors its end
  bool reaped_ = false;
  int status_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  std::vector<std::string> scrollback_;
  std::string output_;
};

// A character the finale's cell pictures draw with, where no pixels can
// be: a half block or a Braille pattern.
inline bool IsPictureGlyph(uint32_t ch) {
  return ch == 0x2580 || ch == 0x2584 || (ch > 0x2800 && ch <= 0x28FF);
}

// Colours of a cell as 8-bit RGB, or nothing when it is the terminal's
// default colour or an indexed one.
bool CellRgb(const VTermColor& c, Rgb& rgb);

}  // namespace pty_terminal
