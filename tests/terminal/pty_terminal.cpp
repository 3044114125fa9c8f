/*
 * Launch forks twice, and the middle process hands the program's pid back through a pipe, then
 * stays to be waited on in its place. Output takes one path: ReadOnce moves bytes from the master
 * side into both output_ and the emulator, whose callbacks update the cursor, screen and
 * scrollback state. Nothing reads in the background, so the screen advances only while Send or a
 * waiting method calls ReadOnce. The slave side stays open here for the object's lifetime, so the
 * modes can still be read after the program has ended.
 */
#include "pty_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pty_terminal {

using Clock = std::chrono::steady_clock;

PtyTerminal::PtyTerminal(int columns, int rows) : columns_(columns), rows_(rows) {
  winsize size{};
  size.ws_col = uint16_t(columns);
  size.ws_row = uint16_t(rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    perror("openpty");
    abort();
  }
  // Non-blocking, so that a full input queue makes Send's write fail with EAGAIN, where it can
  // drain output, rather than hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = OnTermProp;
  callbacks_.sb_pushline = OnPushLine;
  // libvterm keeps both pointers, so callbacks_ and this object must stay at the same address
  // until vterm_free.
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

PtyTerminal::~PtyTerminal() {
  // Once reaped, the pids may belong to other processes and must not be signalled. Killing the
  // program is enough: the helper's wait then returns, it ends too, and the waitpid here collects
  // it.
  if (helper_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    kill(pid_, SIGCONT);
    waitpid(helper_, nullptr, 0);
  }
  vterm_free(vt_);
  ::close(master_);
  ::close(slave_);
}

int PtyTerminal::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<PtyTerminal*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean;
  return 1;
}

namespace {

// For example, E9h gives C3 A9 and 2580h gives E2 96 80.
void AppendUtf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

void TrimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

int PtyTerminal::OnPushLine(int columns, const VTermScreenCell* cells, void* user) {
  auto* self = static_cast<PtyTerminal*>(user);
  std::string line;
  // An empty cell has 0 as its first character and becomes a space, which keeps later columns in
  // place.
  for (int c = 0; c < columns; ++c) AppendUtf8(line, cells[c].chars[0] ? cells[c].chars[0] : ' ');
  TrimRight(line);
  self->scrollback_.push_back(line);
  return 1;
}

std::vector<std::string> PtyTerminal::Transcript() const {
  std::vector<std::string> lines = scrollback_;
  for (int r = 0; r < rows_; ++r) lines.push_back(Row(r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// As a shell with job control runs a program: a session leader (here a
// helper that only waits) and the program in a process group of its own,
// the terminal's foreground group. Its group is then not orphaned, so the
// stop signals stop it. The helper mirrors how the program ended.
void PtyTerminal::Start(const std::string& program, const std::vector<std::string>& environment,
                        const std::string& directory, const std::string* input) {
  int keys[2] = {-1, -1};
  // Without input both ends stay -1, which Launch takes as "use the terminal" and "nothing to
  // close".
  if (input && pipe(keys) != 0) {
    perror("pipe");
    abort();
  }
  Launch(program, environment, directory, input ? keys[0] : -1, -1, keys[1]);
  if (input) {
    ::close(keys[0]);
    // If the program ends before taking all its input, the write must fail and end the loop
    // instead of killing the test process. The setting stays in force for the whole process.
    signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < input->size()) {
      ssize_t n = ::write(keys[1], input->data() + done, input->size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(keys[1]);  // the end of input
  }
}

void PtyTerminal::StartWithOutput(const std::string& program,
                                  const std::vector<std::string>& environment,
                                  const std::string& directory, const std::string& output_path) {
  int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    perror(output_path.c_str());
    abort();
  }
  Launch(program, environment, directory, -1, out, -1);
  ::close(out);
}

// Standard input `input_fd` and standard output `output_fd` where not -1,
// the terminal otherwise; standard error the terminal. `parent_fd` is the
// test's own end of a pipe, closed in the children.
void PtyTerminal::Launch(const std::string& program, const std::vector<std::string>& environment,
                         const std::string& directory, int input_fd, int output_fd,
                         int parent_fd) {
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // Carries the program's pid from the helper, as fork here returns only the helper's.
  int report[2];
  if (pipe(report) != 0) {
    perror("pipe");
    abort();
  }
  helper_ = fork();
  if (helper_ < 0) {
    perror("fork");
    abort();
  }
  if (helper_ == 0) {
    ::close(report[0]);
    // A write end left open in the children would keep the program from ever seeing the end of its
    // input.
    if (parent_fd >= 0) ::close(parent_fd);
    // Must come before TIOCSCTTY: only a session leader without a controlling terminal can acquire
    // one.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    // Inherited by the program; it also covers the helper, which raises the same crash signal on
    // itself.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // Ignored signals and the signal mask survive execve, so the test process's own settings would
    // otherwise reach the program.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);
      // The new group is still in the background, where tcsetpgrp would raise SIGTTOU and stop the
      // child. The default returns before execve, which would pass the ignoring on.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(slave_, getpid());
      signal(SIGTTOU, SIG_DFL);
      // The copies dup2 makes lack the close-on-exec flag, so they stay open in the program while
      // the originals close.
      dup2(input_fd >= 0 ? input_fd : slave_, 0);
      dup2(output_fd >= 0 ? output_fd : slave_, 1);
      dup2(slave_, 2);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(child, child);
    if (::write(report[1], &child, sizeof child) != sizeof child) _exit(125);
    ::close(report[1]);
    int status;
    // Without WUNTRACED a stop does not end this wait; only the program's end does.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status)) {
      // Dying of the same signal gives waitpid in the test process the same termination signal: a
      // program ended by SIGTERM shows as SIGTERM, not as an exit code.
      signal(WTERMSIG(status), SIG_DFL);
      raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
  }
  ::close(report[1]);
  pid_t child = -1;
  // With this process's write end closed, a helper that dies early gives a read of 0 bytes here
  // instead of a hang.
  if (::read(report[0], &child, sizeof child) != sizeof child) {
    fprintf(stderr, "pty_terminal: the helper did not start the program\n");
    abort();
  }
  ::close(report[0]);
  pid_ = child;
}

void PtyTerminal::Send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ReadOnce(5);  // let the program's output drain so it can read
    } else {
      return;
    }
  }
}

bool PtyTerminal::ReadOnce(int timeout_ms) {
  pollfd fd{master_, POLLIN, 0};
  // False covers a timeout, an error and the end alike; callers loop on true to drain what is
  // pending.
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[65536];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, size_t(n));
  vterm_input_write(vt_, buffer, size_t(n));
  return true;
}

bool PtyTerminal::WaitFor(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) {
  auto give_up = Clock::now() + timeout;
  for (;;) {
    // Drained first, so the condition sees the latest screen, and it is tested at least once even
    // with a zero timeout.
    while (ReadOnce(0)) {}
    if (condition()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) return false;
    // Short slices, because a condition may depend on something that changes without output, such
    // as Modes().
    ReadOnce(int(std::min<int64_t>(left.count(), 20)));
  }
}

void PtyTerminal::Pump(std::chrono::milliseconds time) {
  auto until = Clock::now() + time;
  while (Clock::now() < until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    ReadOnce(int(std::max<int64_t>(left.count(), 0)));
  }
}

bool PtyTerminal::Running() {
  if (reaped_) return false;
  int status;
  // WNOHANG gives 0 while the helper lives. A status can be collected only once, hence reaped_ and
  // status_.
  if (waitpid(helper_, &status, WNOHANG) != helper_) return true;
  reaped_ = true;
  status_ = status;
  return false;
}

void PtyTerminal::FillOutput() {
  // Opened anew because O_NONBLOCK belongs to the open file description: set on slave_, it would
  // also apply to the program's standard streams.
  int fd = ::open(ttyname(slave_), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    perror("open the terminal's slave");
    abort();
  }
  std::string resets;
  for (int i = 0; i < 1024; ++i) resets += "\x1b[0m";
  // The kernel moves bytes on to the line discipline's buffer after a write,
  // which makes room again: full is when no room comes back for a while.
  for (;;) {
    while (::write(fd, resets.data(), resets.size()) > 0) {}
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 200) == 0) break;
  }
  ::close(fd);
}

int PtyTerminal::WaitExit(std::chrono::milliseconds timeout) {
  auto give_up = Clock::now() + timeout;
  for (;;) {
    if (!Running()) {
      // The program's last bytes may still be queued; reading stops after 50 ms of silence.
      while (ReadOnce(50)) {}
      return status_;
    }
    if (Clock::now() >= give_up) return -1;
    // Reading while waiting keeps the program from blocking on a full terminal buffer.
    ReadOnce(20);
  }
}

// The state letter of /proc/PID/stat: T when stopped by a signal.
static char ProcessState(pid_t pid) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buffer[512];
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  buffer[n] = 0;
  // The name in parentheses may itself hold spaces or ')', so the search is for the last one: "7
  // (a) b) T 1" gives T.
  const char* paren = strrchr(buffer, ')');
  return paren && paren[1] == ' ' ? paren[2] : 0;
}

int PtyTerminal::WaitExitUnread(std::chrono::milliseconds timeout) {
  auto give_up = Clock::now() + timeout;
  for (;;) {
    if (!Running()) return status_;
    if (Clock::now() >= give_up) return -1;
    usleep(20'000);
  }
}

bool PtyTerminal::WaitStopped(std::chrono::milliseconds timeout) {
  auto give_up = Clock::now() + timeout;
  for (;;) {
    if (ProcessState(pid_) == 'T') {
      // Takes in what the program wrote just before stopping, so the caller sees the screen as it
      // was left.
      while (ReadOnce(50)) {}
      return true;
    }
    if (Clock::now() >= give_up) return false;
    ReadOnce(20);
  }
}

void PtyTerminal::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  // The emulator is resized before the kernel announces the change, so the repaint is read into
  // the new size.
  vterm_set_size(vt_, rows, columns);
  winsize size{};
  size.ws_col = uint16_t(columns);
  size.ws_row = uint16_t(rows);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::SetUtf8(bool utf8) { vterm_set_utf8(vt_, utf8 ? 1 : 0); }

void PtyTerminal::Inject(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

termios PtyTerminal::Modes() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

VTermScreenCell PtyTerminal::Cell(int column, int row) const {
  VTermScreenCell cell{};
  VTermPos pos{row, column};
  vterm_screen_get_cell(screen_, pos, &cell);
  return cell;
}

uint32_t PtyTerminal::Char(int column, int row) const {
  uint32_t c = Cell(column, row).chars[0];
  return c == 0 ? ' ' : c;
}

std::string PtyTerminal::Row(int row) const {
  std::string s;
  for (int column = 0; column < columns_; ++column) AppendUtf8(s, Char(column, row));
  TrimRight(s);
  return s;
}

VTermPos PtyTerminal::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos;
}

bool CellRgb(const VTermColor& c, Rgb& rgb) {
  // The default flag is tested first since a default colour can carry RGB values as well. On
  // false, rgb is left untouched, so a caller can preset a marker such as -1.
  if ((c.type & VTERM_COLOR_DEFAULT_MASK) != 0 || !VTERM_COLOR_IS_RGB(&c)) return false;
  rgb = Rgb{c.rgb.red, c.rgb.green, c.rgb.blue};
  return true;
}

}  // namespace pty_terminal
