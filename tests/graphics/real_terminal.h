// Real terminals on a private X server, for tests that watch nalvi in them:
// the X server (Xvfb, its display number read from -displayfd), a terminal
// window found by its title, keys typed into it through XTEST (xdotool),
// window dumps (xwd) read into pixels, and nalvi's process under the
// terminal found in /proc. Everything started is stopped by its owner's
// destructor, also when a test fails half-way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pixel_screen.h"

namespace real_terminal {

using graphics_test::Rgb;
using Clock = std::chrono::steady_clock;

// Whether `name` is an executable in a directory of PATH.
bool OnPath(const std::string& name);

// Starts `argv` in a process group of its own with `env`, standard input
// from /dev/null, standard output to `stdout_fd` (else /dev/null). -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stdout_fd = -1);
// Ends the process group of `pid` (SIGTERM, then SIGKILL after a second)
// and reaps `pid`.
void Stop(pid_t pid);
// A command's standard output, with a deadline; empty on failure.
std::string Output(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds timeout);

// The parent of a process, from /proc; -1 when it is gone.
pid_t ParentOf(pid_t pid);
// The nalvi under `terminal`, or -1.
pid_t NalviUnder(pid_t terminal);
// Whether a process named nalvi runs under `terminal`.
bool NalviRuns(pid_t terminal);
// Whether the nalvi that `terminal` started has taken its terminal: keys
// typed before that sit in the line discipline, echoed, with Return as a
// line feed.
bool NalviTakesKeys(pid_t terminal);
// The same for a nalvi run in the folder `dir`, wherever its parents are
// (a multiplexer's server is no child of the terminal).
bool NalviRunsIn(const std::filesystem::path& dir);
bool NalviTakesKeysIn(const std::filesystem::path& dir);

// Asks `done` every 20 ms until it says yes, for at most `timeout`; its last answer.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// An X window dump (xwd): 24-bit TrueColor, 32 bits a pixel.
struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
bool ParseXwd(const std::string& data, Shot& shot);

// The PATH this process runs with.
std::string PathVariable();

// A private X server of 1920x1200 at 24 bits; display() is empty when it
// did not start.
// One screenshot of the pass: when it was taken and the frame it showed.
struct Seen {
  double seconds;
  int frame;
};
// The frames of a pass's screenshots advance: never back, never the same
// frame for a quarter of a second or more, the pass seen for over 10 s, at
// the display's 70 a second.
void ExpectThePaceOfAPass(const std::vector<Seen>& seen);

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A terminal started with `argv` and `env` (which names the X server's
// display), its window found by `title`; window() is empty when none came.
class TerminalWindow {
 public:
  TerminalWindow(const std::vector<std::string>& argv, std::vector<std::string> env,
                 const std::string& title);
  ~TerminalWindow();
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& window() const { return window_; }
  const std::vector<std::string>& env() const { return env_; }

  // Whether the window has the focus; Focus asks for it until it has it
  // (a busy X server may take its time), for at most 30 s.
  bool Focused() const;
  void Focus() const;
  // Keys by name (xdotool key) and text (xdotool type), into the focused window.
  void Key(const std::string& name) const;
  void Type(const std::string& text) const;
  // The window's dump (xwd), empty on failure.
  std::string Dump() const;
  // Waits up to 30 s for the nalvi under this terminal to take its terminal.
  bool WaitForNalvi() const;
  // The interview's answers, each with Return.
  void TypeInterview() const;

 private:
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  std::string window_;
};

}  // namespace real_terminal
