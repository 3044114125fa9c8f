// The terminal frontend with the real nalvi in a pseudo-terminal read by
// libvterm: start-up to the banner on screen, and the time from a key to its
// echo. Not a test: it prints figures.
//
//   build/bench/terminal_bench [runs] [keys]
//
// Start-up: from the fork to the first prompt ready (banner drawn, cursor
// after " Real name:"), `runs` times. Echo: at the first prompt, `keys`
// times a letter then Backspace, each timed from the write to the pty until
// the emulator shows its effect; and the bytes each one made the program send.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::vector<std::string> kEnvironment = {"TERM=xterm-256color", "COLORTERM=truecolor"};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const char* what, std::vector<double> v, const char* unit) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  std::printf("%-28s n=%-4zu min %8.3f  p50 %8.3f  p90 %8.3f  p99 %8.3f  max %8.3f %s\n", what,
              v.size(), v.front(), at(0.5), at(0.9), at(0.99), v.back(), unit);
}

bool PromptReady(const pty_terminal::PtyTerminal& t) {
  return t.Row(15) == " Real name:" && t.cursor().row == 15 && t.cursor().col == 11 &&
         t.Char(2, 0) == uint32_t('#');
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  int keys = argc > 2 ? std::atoi(argv[2]) : 200;
  std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("nalvi-terminal-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);

  std::vector<double> startup, first_bytes, frame_bytes;
  for (int i = 0; i < runs; ++i) {
    pty_terminal::PtyTerminal terminal(80, 25);
    auto start = Clock::now();
    terminal.Start(NALVI_BINARY, kEnvironment, directory.string());
    bool first = terminal.WaitFor([&] { return !terminal.output().empty(); }, 10s);
    auto got_first = Clock::now();
    if (!first || !terminal.WaitFor([&] { return PromptReady(terminal); }, 10s)) {
      std::fprintf(stderr, "terminal_bench: no prompt\n");
      return 1;
    }
    startup.push_back(Milliseconds(Clock::now() - start));
    first_bytes.push_back(Milliseconds(got_first - start));
    frame_bytes.push_back(double(terminal.output().size()));
  }

  std::vector<double> echo, erase, echo_bytes, erase_bytes;
  {
    pty_terminal::PtyTerminal terminal(80, 25);
    terminal.Start(NALVI_BINARY, kEnvironment, directory.string());
    if (!terminal.WaitFor([&] { return PromptReady(terminal); }, 10s)) return 1;
    for (int i = 0; i < keys; ++i) {
      char letter = char('a' + i % 26);
      size_t before = terminal.output().size();
      auto sent = Clock::now();
      terminal.Send(std::string(1, letter));
      if (!terminal.WaitFor([&] { return terminal.Char(11, 15) == uint32_t(letter) &&
                                         terminal.cursor().col == 12; }, 5s))
        return 1;
      echo.push_back(Milliseconds(Clock::now() - sent));
      echo_bytes.push_back(double(terminal.output().size() - before));

      before = terminal.output().size();
      sent = Clock::now();
      terminal.Send("\x7f");
      if (!terminal.WaitFor([&] { return terminal.Char(11, 15) == uint32_t(' ') &&
                                         terminal.cursor().col == 11; }, 5s))
        return 1;
      erase.push_back(Milliseconds(Clock::now() - sent));
      erase_bytes.push_back(double(terminal.output().size() - before));
    }
  }
  std::filesystem::remove_all(directory);

  std::printf("nalvi in an 80x25 pseudo-terminal, 24-bit colour\n");
  Print("start-up to first byte", first_bytes, "ms");
  Print("start-up to prompt ready", startup, "ms");
  Print("bytes up to the prompt", frame_bytes, "B");
  Print("key to echo", echo, "ms");
  Print("Backspace to erase", erase, "ms");
  Print("bytes per echo", echo_bytes, "B");
  Print("bytes per erase", erase_bytes, "B");
  return 0;
}
