// What a run of nalvi without --window loads: the shared libraries mapped
// into the real process (/proc/PID/maps) at the end of the form,
// in a terminal, as plain lines in a terminal, and with its output to a
// file. None of the window's (SDL2 and what it brings): those are loaded by
// the window's own program only.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pty_terminal.h"
#include "run_nalvi.h"

namespace {

using namespace std::chrono_literals;
using pty_terminal::PtyTerminal;
using unix_run::Scratch;

// The libraries a run may load, by the name their file starts with: the C
// library and its loader, the maths, C++ and GCC run-time libraries, zlib.
const char* const kAllowed[] = {"ld-linux", "libc.so", "libm.so", "libstdc++.so",
                                "libgcc_s.so", "libz.so"};

// The file names of the shared objects mapped into process `pid`.
std::set<std::string> MappedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> names;
  std::string line;
  while (std::getline(maps, line)) {
    size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.find(".so") != std::string::npos) names.insert(name);
  }
  return names;
}

std::string Disallowed(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    bool allowed = false;
    for (const char* prefix : kAllowed) allowed = allowed || name.rfind(prefix, 0) == 0;
    if (!allowed) out += name + " ";
  }
  return out;
}

TEST(UnixLibraries, ARunLoadsOnlyTheCAndCxxLibrariesAndZlib) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool output_to_file;
    bool cells;  // the terminal frontend, which probes the terminal first
  };
  const Case cases[] = {
      {"terminal", {"TERM=xterm-256color", "LANG=C.UTF-8"}, false, true},
      {"terminal, truecolor, kitty pictures",
       {"TERM=xterm-kitty", "COLORTERM=truecolor", "NALVI_GRAPHICS=kitty", "LANG=C.UTF-8"}, false, true},
      {"plain lines in a terminal", {"TERM=dumb", "LANG=C"}, false, false},
      {"output to a file", {"TERM=xterm-256color", "LANG=C.UTF-8"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    PtyTerminal terminal(80, 25);
    std::string output = (dir / "out.txt").string();
    if (c.output_to_file)
      terminal.StartWithOutput(unix_run::Binary(), c.env, dir.str(), output);
    else
      terminal.Start(unix_run::Binary(), c.env, dir.str());
    // The whole form typed (and for plain lines the key that starts the
    // finale, which prints the screen it replaces): by the closing lines
    // everything the run needs is loaded.
    if (c.cells) {
      ASSERT_TRUE(terminal.WaitFor([&] { return terminal.Row(15) == " Real name:"; }, 10s))
          << "no first prompt";
    }
    terminal.Send(unix_run::JourneyKeys("typical") + (c.cells ? "" : "\r"));
    bool closing = terminal.WaitFor(
        [&] {
          if (c.cells) {
            for (int r = 0; r < terminal.rows(); ++r)
              if (terminal.Row(r).find("Thank u!") != std::string::npos) return true;
            return false;
          }
          const std::string out = c.output_to_file ? unix_run::ReadFile(output) : terminal.output();
          return out.find("Thank u!") != std::string::npos;
        },
        20s);
    ASSERT_TRUE(closing) << "no closing lines";
    std::set<std::string> names = MappedLibraries(terminal.pid());
    EXPECT_TRUE(names.count("libc.so.6")) << "the maps were not read";
    EXPECT_EQ(Disallowed(names), "");
  }
}

}  // namespace
