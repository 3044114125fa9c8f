/*
 * Runs programs in real terminal windows on a virtual X display, sends them keystrokes through
 * xdotool and turns xwd dumps into pixels. Spawn starts the child processes and Stop ends them;
 * Output joins the two around a pipe to collect what a short-lived command prints. Separately, the
 * /proc scans find nalvi processes by ancestry or working folder and look at their terminal modes,
 * which tells a caller when keys will be read. XServer must have its display number before a
 * TerminalWindow can be pointed at it through env, and a window needs focus before Key or Type.
 */
#include "real_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace real_terminal {

bool OnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t colon = dirs.find(':', at);
    // For "/usr/bin:/bin" the first colon is at 8, so this takes "/usr/bin" and the next search
    // starts at 9. On the last entry colon is npos; the huge count is clamped by substr, giving
    // the rest of the string.
    std::string dir = dirs.substr(at, colon - at);
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return false;
}

std::string PathVariable() {
  const char* path = getenv("PATH");
  return path ? path : "/usr/bin:/bin";
}

// Returns the child's pid, or -1 if it could not be started. The child sees just the variables in
// env, and its stdin and stderr go to /dev/null; so does stdout when stdout_fd is negative. argv
// must hold at least the program name.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stdout_fd) {
  std::vector<char*> args, envp;
  // The pointers borrow the strings of argv and env, which outlive the spawn call. The cast is
  // needed because posix_spawnp takes char* const[], though it does not write to them.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid. Stop depends on this when it
  // signals -pid to reach the child's descendants as well.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Asks the process group to end, allows about one second (50 waits of 20 ms), then kills it.
// Either way waitpid reaps the child, so no zombie stays behind.
void Stop(pid_t pid) {
  // A failed Spawn leaves -1 here, and negating that would signal process 1; 0 would signal the
  // caller's own group.
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string Output(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds timeout) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = Spawn(argv, env, fds[1]);
  // The parent's copy of the write end has to go, or read would not report end of file once the
  // child exits.
  close(fds[1]);
  std::string out;
  const auto give_up = Clock::now() + timeout;
  for (;;) {
    // The timeout covers the whole run, not each read: poll gets just the time still left.
    // Whatever arrived before the deadline is returned.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) break;
    char buffer[65536];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  close(fds[0]);
  Stop(pid);
  return out;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The command name sits in parentheses and may itself contain spaces or brackets, so the fields
  // are counted from the last ')'. "42 (my app) S 7 42" gives state S and parent 7.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  if (sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

namespace {

// The processes named nalvi for which `ours` says yes.
std::vector<std::filesystem::path> Nalvis(const std::function<bool(pid_t)>& ours) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Skips /proc entries that aren't processes, and keeps std::stoi below from throwing on them.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (command != "nalvi") continue;
    if (ours(std::stoi(name))) found.push_back(entry.path());
  }
  return found;
}

// The processes named nalvi under `terminal`.
std::vector<std::filesystem::path> NalvisUnder(pid_t terminal) {
  // Climbs from each process's parent towards the root, so the terminal itself doesn't count. The
  // climb stops at process 1, and also at the -1 that ParentOf gives when a process vanishes
  // midway.
  return Nalvis([&](pid_t pid) {
    for (pid_t up = ParentOf(pid); up > 1; up = ParentOf(up))
      if (up == terminal) return true;
    return false;
  });
}

// The processes named nalvi whose working folder is `dir`.
std::vector<std::filesystem::path> NalviIn(const std::filesystem::path& dir) {
  std::error_code error;
  // The cwd link in /proc holds a resolved path, so dir must lose its symlinks before the two can
  // compare equal. A folder that doesn't exist gives an empty path, which matches nothing.
  const std::filesystem::path want = std::filesystem::canonical(dir, error);
  return Nalvis([&](pid_t pid) {
    std::error_code gone;
    const auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", gone);
    return !gone && cwd == want;
  });
}

// Whether one of `processes` reads a terminal in raw mode.
bool TakesKeys(const std::vector<std::filesystem::path>& processes) {
  for (const auto& process : processes) {
    // O_NOCTTY keeps this process from acquiring the terminal as its controlling one, and
    // O_NONBLOCK keeps the open from hanging.
    const int fd = open((process / "fd" / "0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
    termios modes{};
    // Raw here means line buffering (ICANON) is off. If stdin is no terminal, tcgetattr fails and
    // the process is passed over.
    const bool raw = tcgetattr(fd, &modes) == 0 && !(modes.c_lflag & ICANON);
    close(fd);
    if (raw) return true;
  }
  return false;
}

}  // namespace

pid_t NalviUnder(pid_t terminal) {
  const auto found = NalvisUnder(terminal);
  return found.empty() ? -1 : pid_t(std::stoi(found.front().filename().string()));
}

bool NalviRuns(pid_t terminal) { return !NalvisUnder(terminal).empty(); }

bool NalviTakesKeys(pid_t terminal) { return TakesKeys(NalvisUnder(terminal)); }

// Checks that frames never go backwards, that a repeated frame is less than 0.25 s after the
// screenshot before it, and that the average rate fits.
void ExpectThePaceOfAPass(const std::vector<Seen>& seen) {
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].frame, seen[i - 1].frame) << "screenshot " << i << " went back";
    if (seen[i].frame == seen[i - 1].frame) {
      EXPECT_LT(seen[i].seconds - seen[i - 1].seconds, 0.25)
          << "frame " << seen[i].frame << " stayed from " << seen[i - 1].seconds << " s to "
          << seen[i].seconds << " s";
    }
  }
  if (seen.empty()) {
    ADD_FAILURE() << "no screenshot of the pass";
    return;
  }
  const Seen& last = seen.back();
  EXPECT_GT(last.seconds, 10.0) << "the pass was seen for only " << last.seconds << " s";
  if (last.seconds > 1.0) {
    // Divides by the last time alone, so seconds must count from about the first screenshot.
    // Frames 0 to 841 in 12 s give 70.08, within the accepted 63.09 to 77.09.
    const double rate = (last.frame - seen.front().frame) / last.seconds;
    EXPECT_NEAR(rate, 70.0863, 7.0) << seen.size() << " screenshots";
  }
}

bool NalviRunsIn(const std::filesystem::path& dir) { return !NalviIn(dir).empty(); }

bool NalviTakesKeysIn(const std::filesystem::path& dir) { return TakesKeys(NalviIn(dir)); }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto give_up = Clock::now() + timeout;
  while (!done()) {
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts.
    if (Clock::now() > give_up) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Reads a 32-bit-per-pixel xwd dump; shot stays untouched when false is returned. Header words are
// big-endian whatever the pixel byte order is.
bool ParseXwd(const std::string& data, Shot& shot) {
  auto word = [&](int i) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + 4 * i;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  if (data.size() < 100) return false;
  const uint32_t header = word(0), width = word(4), height = word(5), order = word(7);
  const uint32_t bpp = word(11), line = word(12), colours = word(19);
  const uint32_t red = word(14), green = word(15), blue = word(16);
  if (bpp != 32) return false;
  // Pixels follow the header and a colour table of 12-byte entries: a header of 107 bytes and 256
  // colours put them at 107 + 3072 = 3179.
  const size_t start = header + size_t(colours) * 12;
  if (data.size() < start + size_t(line) * height) return false;
  // Counts the zero bits below a colour mask: 0xff0000 gives 16. The test for a zero mask keeps
  // the loop from running forever.
  auto shift = [](uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) { mask >>= 1; ++s; }
    return s;
  };
  shot.width = int(width);
  shot.height = int(height);
  shot.pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Rows are line bytes apart, which can be more than 4 * width when they are padded.
      const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + start + size_t(y) * line + 4 * x;
      const uint32_t v = order == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                    : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      shot.pixels[size_t(y) * width + x] = Rgb{uint8_t((v & red) >> shift(red)),
                                               uint8_t((v & green) >> shift(green)),
                                               uint8_t((v & blue) >> shift(blue))};
    }
  return true;
}

XServer::XServer() {
  // It says its display number on a pipe.
  int display_pipe[2];
  if (pipe(display_pipe) != 0) return;
  pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0",
                "1920x1200x24", "-nolisten", "tcp", "-noreset"},
               {"PATH=" + PathVariable()}, display_pipe[1]);
  // With this copy closed, a server that dies early ends the read below at once instead of using
  // up the ten seconds.
  close(display_pipe[1]);
  std::string number;
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (number.find('\n') == std::string::npos && Clock::now() < give_up) {
    pollfd p{display_pipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char c;
      if (read(display_pipe[0], &c, 1) != 1) break;
      number += c;
    }
  }
  close(display_pipe[0]);
  // The newline proves the number is complete: "5\n" becomes ":5". Without it display_ is not set
  // here.
  if (size_t end = number.find('\n'); end != std::string::npos) {
    display_.assign(1, ':');
    display_.append(number, 0, end);
  }
}

XServer::~XServer() { Stop(pid_); }

TerminalWindow::TerminalWindow(const std::vector<std::string>& argv, std::vector<std::string> env,
                               const std::string& title)
    : env_(std::move(env)) {
  pid_ = Spawn(argv, env_);
  if (pid_ <= 0) return;
  // The window appears some time after the process starts, so the search is repeated up to 100
  // times with a 100 ms pause.
  for (int i = 0; i < 100 && window_.empty(); ++i) {
    window_ = Output({"xdotool", "search", "--name", title}, env_, std::chrono::milliseconds(2000));
    if (window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The search can print several ids, one per line; the first is kept.
  window_ = window_.substr(0, window_.find('\n'));
}

TerminalWindow::~TerminalWindow() { Stop(pid_); }

bool TerminalWindow::Focused() const {
  std::string now = Output({"xdotool", "getwindowfocus"}, env_, std::chrono::milliseconds(5000));
  return now.substr(0, now.find('\n')) == window_;
}

// Asks again until the window has focus or 30 s pass, and doesn't report which; Focused tells.
void TerminalWindow::Focus() const {
  const auto asked = Clock::now();
  while (!Focused() && Clock::now() - asked < std::chrono::seconds(30))
    Output({"xdotool", "windowfocus", "--sync", window_}, env_, std::chrono::milliseconds(5000));
}

// No window is named, so the key goes to whichever window has focus.
void TerminalWindow::Key(const std::string& name) const {
  Output({"xdotool", "key", name}, env_, std::chrono::milliseconds(5000));
}

void TerminalWindow::Type(const std::string& text) const {
  // At 30 ms a keystroke, the 5 s limit leaves room for roughly 160 characters.
  Output({"xdotool", "type", "--delay", "30", text}, env_, std::chrono::milliseconds(5000));
}

std::string TerminalWindow::Dump() const {
  return Output({"xwd", "-id", window_, "-silent"}, env_, std::chrono::milliseconds(5000));
}

// Raw mode is the sign that nalvi has taken over the terminal; a running process alone wouldn't
// show that.
bool TerminalWindow::WaitForNalvi() const {
  const auto started = Clock::now();
  while (!NalviTakesKeys(pid_) && Clock::now() - started < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return NalviTakesKeys(pid_);
}

void TerminalWindow::TypeInterview() const {
  // Enter as the Return key: a line feed is a control key in a terminal.
  for (const char* answer : {"Jo", "jo", "18", "nowhere", "none", "", "", "", "", "", ""}) {
    // An empty answer sends Return by itself.
    if (*answer) Type(answer);
    Key("Return");
  }
}

}  // namespace real_terminal
