// The real nalvi with standard output not a terminal: keys from a pipe or a
// file, the console's text as plain lines.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/texts.h"
#include "run_support.h"

namespace {

using run_support::Scratch;

struct PlainRun {
  int status = -1;
  std::string output;
  std::vector<std::string> lines;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Runs nalvi in `directory` with `keys` on standard input, through a pipe or
// from a file, and standard output to a file.
PlainRun RunPlain(const Scratch& directory, const std::string& keys, bool from_pipe) {
  std::string out_path = (directory / "transcript").string();
  std::string in_path = (directory / "keys").string();
  int input[2] = {-1, -1};
  if (from_pipe) {
    EXPECT_EQ(pipe(input), 0);
  } else {
    int fd = open(in_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(write(fd, keys.data(), keys.size()), ssize_t(keys.size()));
    close(fd);
    input[0] = open(in_path.c_str(), O_RDONLY);
  }
  int output = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  if (input[1] >= 0) posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addchdir_np(&actions, directory.str().c_str());
  std::string binary = run_support::Binary();
  char* argv[] = {binary.data(), nullptr};
  char term[] = "TERM=xterm-256color";
  char* envp[] = {term, nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output);
  if (from_pipe) {
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(input[1], keys.data(), keys.size()), ssize_t(keys.size()));
    close(input[1]);  // the end of input
  }
  PlainRun run;
  waitpid(pid, &run.status, 0);
  run.output = run_support::ReadFile(out_path);
  run.lines = Lines(run.output);
  return run;
}

std::string Trimmed(Text t) {
  std::string s(t.chars, t.length);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A whole run from a pipe: the transcript is the screen's rows in the order
// they left it, and the program ends normally.
TEST(PlainOutput, WholeRunWritesTheTranscript) {
  Scratch directory;
  PlainRun run = RunPlain(directory, run_support::JourneyKeys("typical") + "xy", true);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "no escape sequences";
  EXPECT_EQ(run.output.find('\r'), std::string::npos);

  const size_t banner = sizeof kBanner / sizeof kBanner[0];
  ASSERT_GT(run.lines.size(), banner + 30) << run.output;
  for (size_t i = 0; i < banner; ++i) EXPECT_EQ(run.lines[i], Trimmed(kBanner[i])) << "line " << i;
  // Each row once, in screen order, from the scrolled-off top to the end.
  const std::vector<std::string> after_banner = {
      " Real name:Ada Vexley",
      "  Nick:vex",
      "   Past Groups:none",
      "    Present Groups:Nalvi",
      "     Connection Speed:33.6k",
      "      E-mail Address:vex@example.invalid",
      "       How long have u been in the scene?3 years",
      std::string(79, '_'),
      "1.Artist",
  };
  for (size_t i = 0; i < after_banner.size(); ++i)
    EXPECT_EQ(run.lines[banner + i], after_banner[i]) << "line " << banner + i;
  auto at = [&](const std::string& line) {
    for (size_t i = 0; i < run.lines.size(); ++i)
      if (run.lines[i] == line) return int(i);
    return -1;
  };
  EXPECT_GT(at("11.Web Master"), at("1.Artist"));
  EXPECT_EQ(at("Position #: 4"), at("11.Web Master") + 1);
  EXPECT_GT(at("Anything else?(n/#)n"), at("Position #: 4"));
  EXPECT_EQ(at("Anything else?(#?)n"), at("Anything else?(n/#)n") + 1);
  EXPECT_GT(at("Please rename nalvi.app to your nick!"), at("Anything else?(#?)n"));
  // After the finale: two empty rows, then the credit, last.
  const size_t n = run.lines.size();
  EXPECT_EQ(run.lines[n - 1], "BY PelgravoN");
  EXPECT_EQ(run.lines[n - 2], "");
  EXPECT_EQ(run.lines[n - 3], "");
  EXPECT_EQ(run.lines[n - 4].rfind("By PelgravoN (", 0), 0u);
  EXPECT_EQ(run_support::ReadFile(directory / "nalvi.app"),
            run_support::ReadFile(std::filesystem::path(NALVI_SOURCE_DIR) /
                                  "tests/journeys/typical.app"));
}

// Input that ends while the program waits for a key ends it as the
// interrupt key does; so does a Ctrl-C byte. Never a hang.
TEST(PlainOutput, InputEndingEarlyEndsWith255) {
  struct Case {
    const char* name;
    std::string keys;
    bool from_pipe;
    std::string last_line;
  };
  const Case cases[] = {
      {"pipe ends in the form", "Ada\rvex\r", true, "   Past Groups:^C"},
      {"file ends in the form", "Ada\nvex\r\n", false, "   Past Groups:^C"},
      {"file ends mid-answer", "Ada\rve", false, "  Nick:ve^C"},
      {"Ctrl-C byte", "Ada\x03more\r", true, " Real name:Ada^C"},
      {"empty input", "", true, " Real name:^C"},
      {"ends before the finale's key", run_support::JourneyKeys("typical") + "x", true, "^C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch directory;
    PlainRun run = RunPlain(directory, c.keys, c.from_pipe);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 255);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), c.last_line) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  }
}

}  // namespace
