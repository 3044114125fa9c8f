// The real nalvi run as a shell would run it: arguments, environment,
// current directory, bytes on standard input, standard output and error
// collected or sent to a file, descriptors closed, and a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace unix_run {

inline std::string Binary() { return NALVI_BINARY; }
inline std::filesystem::path SourceDir() { return NALVI_SOURCE_DIR; }

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A journey's keys (tests/journeys/NAME.keys) as a pipe gives them: a line
// break in the file is no key; \r Enter, \b Backspace, \xHH, \\.
inline std::string JourneyKeys(const std::string& name) {
  std::string text = ReadFile(SourceDir() / "tests/journeys" / (name + ".keys"));
  std::string keys;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') continue;
    if (c != '\\') {
      keys += c;
      continue;
    }
    char e = i + 1 < text.size() ? text[++i] : 0;
    if (e == 'r') keys += '\r';
    else if (e == 'b') keys += '\b';
    else if (e == '\\') keys += '\\';
    else if (e == 'x' && i + 2 < text.size()) {
      keys += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      ADD_FAILURE() << "bad escape in " << name << ".keys";
    }
  }
  return keys;
}

inline std::string Journey(const std::string& name) {
  return ReadFile(SourceDir() / "tests/journeys" / (name + ".app"));
}

struct Options {
  std::vector<std::string> args;
  // The whole environment of the run.
  std::vector<std::string> env = {"TERM=xterm-256color", "PATH=/usr/bin:/bin"};
  std::string directory = ".";
  std::string input;                  // standard input: a pipe with these bytes
  std::string output_file;            // standard output to this file, not collected
  bool close_input = false, close_output = false, close_error = false;
  bool error_to_output = false;       // standard error where standard output goes (2>&1)
  long file_size_limit = -1;          // RLIMIT_FSIZE in bytes; -1 as it is
  std::chrono::milliseconds deadline{20000};
};

struct Result {
  int status = -1;          // the exit status, or 128 + signal
  bool timed_out = false;   // killed at the deadline
  std::string out, err;
  std::chrono::milliseconds took{0};
};

// Runs nalvi once; a run past the deadline is killed and says so.
inline Result Run(const Options& o) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(o.directory.c_str()) != 0) _exit(126);
    dup2(in[0], 0);
    if (!o.output_file.empty()) {
      int fd = open(o.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out[1], 1);
    }
    dup2(o.error_to_output ? 1 : err[1], 2);
    if (o.file_size_limit >= 0) {
      struct rlimit limit = {rlim_t(o.file_size_limit), rlim_t(o.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (o.close_input) close(0);
    if (o.close_output) close(1);
    if (o.close_error) close(2);
    std::vector<std::string> args = {Binary()};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = o.env;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    signal(SIGPIPE, SIG_DFL);
    execve(Binary().c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  Result r;
  size_t sent = 0;
  if (o.input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  auto deadline = start + o.deadline;
  bool out_open = true, err_open = true;
  while (out_open || err_open || in[1] >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (poll(fds, n, int(std::min<int64_t>(left.count(), 100))) < 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], o.input.data() + sent, o.input.size() - sent);
        if (w > 0) sent += size_t(w);
        if (w < 0 || sent == o.input.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (fds[i].fd == out[0] ? r.out : r.err).append(buffer, size_t(got));
      } else {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  return r;
}

// A fresh directory per test (unique, removed afterwards), which can also
// list what it holds.
class Scratch : public test::ScratchDir {
 public:
  // Every entry of the directory with its bytes (or its kind), to see that
  // nothing was touched.
  std::map<std::string, std::string> Listing() const {
    std::map<std::string, std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(path())) {
      struct stat st;
      lstat(e.path().c_str(), &st);
      std::string what = S_ISREG(st.st_mode) ? ReadFile(e.path()) : "not a file";
      what += " mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
      all[e.path().filename().string()] = what;
    }
    return all;
  }
};

}  // namespace unix_run
