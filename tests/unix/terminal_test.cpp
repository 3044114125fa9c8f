// The real nalvi in a pseudo-terminal read by libvterm, where a person
// would meet it: data files that are no files, the locale's character set,
// a terminal that cannot address the cursor.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "pty_terminal.h"
#include "run_nalvi.h"

namespace {

using namespace std::chrono_literals;
using pty_terminal::PtyTerminal;
using unix_run::Scratch;

constexpr int kPromptRow = 15;  // " Real name:", 0-based

std::string Screen(const PtyTerminal& t) {
  std::string s;
  for (int r = 0; r < t.rows(); ++r) s += t.Row(r) + "\n";
  return s;
}

bool AtTheBanner(PtyTerminal& t, std::chrono::milliseconds within) {
  return t.WaitFor(
      [&] { return t.Row(3).find("Nalvi") != std::string::npos && t.Row(kPromptRow) == " Real name:"; },
      within);
}

// A font or palette that is a FIFO or a terminal does not hold the program:
// the banner comes up (an open that waited for a writer would never end),
// and keys typed are keys.
TEST(UnixTerminal, DataFilesThatAreNotFilesDoNotHoldTheBanner) {
  struct Case {
    const char* name;
    std::function<void(Scratch&)> setup;
  };
  const Case cases[] = {
      {"FIFO font", [](Scratch& d) { ASSERT_EQ(mkfifo((d / "softrock.fnt").c_str(), 0644), 0); }},
      {"FIFO palette", [](Scratch& d) { ASSERT_EQ(mkfifo((d / "pallette.col").c_str(), 0644), 0); }},
      // In the pseudo-terminal /dev/tty is the terminal typed at.
      {"font linked to the terminal", [](Scratch& d) {
         std::filesystem::create_symlink("/dev/tty", d / "softrock.fnt");
       }},
      {"font linked to the zero device", [](Scratch& d) {
         std::filesystem::create_symlink("/dev/zero", d / "softrock.fnt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    c.setup(dir);
    PtyTerminal terminal(80, 25);
    terminal.Start(unix_run::Binary(), {"TERM=xterm-256color"}, dir.str());
    ASSERT_TRUE(AtTheBanner(terminal, 10s)) << Screen(terminal);
    terminal.Send("Jo");
    EXPECT_TRUE(terminal.WaitFor([&] { return terminal.Row(kPromptRow) == " Real name:Jo"; }, 5s))
        << Screen(terminal);
    terminal.Send("\x03");
    int status = terminal.WaitExit(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(unix_run::ReadFile(dir / "nalvi.app"), "General Info\r\nreal name:");  // Jo unfinished
  }
}

// An ISO-8859-1 locale, made here with localedef when the system lacks it.
class Latin1Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string probe = "LC_ALL=en_US.ISO-8859-1 locale charmap 2>/dev/null | grep -qx ISO-8859-1";
    if (system(probe.c_str()) == 0) {
      locale_ = "en_US.ISO-8859-1";
      return;
    }
    // localedef writes where LOCPATH points: no root needed, nothing left.
    std::string path = (locales_ / "en_US.ISO-8859-1").string();
    std::string command = "localedef -i en_US -f ISO-8859-1 '" + path + "' >/dev/null 2>&1";
    int made = system(command.c_str());
    ASSERT_TRUE(std::filesystem::exists(path))
        << "localedef could not make en_US.ISO-8859-1 (status " << made
        << "); it needs the package locales";
    locale_ = "en_US.ISO-8859-1";
    locpath_ = "LOCPATH=" + locales_.str();
  }
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=" + locale_};
    if (!locpath_.empty()) env.push_back(locpath_);
    return env;
  }
  Scratch locales_;
  std::string locale_, locpath_;
};

// Typed é and ü in ISO-8859-1 are stored as the PC's bytes and echoed in
// ISO-8859-1; nothing reaches the terminal as UTF-8.
TEST_F(Latin1Locale, KeysAndScreenInTheLocalesSet) {
  Scratch dir;
  PtyTerminal terminal(80, 25);
  terminal.Start(unix_run::Binary(), Environment(), dir.str());
  ASSERT_TRUE(AtTheBanner(terminal, 5s)) << Screen(terminal);
  terminal.Send("caf\xe9 M\xfcller\r");
  terminal.Send("vex\r");
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.cursor().row == kPromptRow + 2; }, 5s))
      << Screen(terminal);
  terminal.Send("\x03");
  int status = terminal.WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(unix_run::ReadFile(dir / "nalvi.app"),
            "General Info\r\nreal name:caf\x82 M\x81ller\r\nnick:vex\r\npast groups:");
  const std::string& out = terminal.output();
  EXPECT_NE(out.find("\xe9"), std::string::npos) << "é echoed in ISO-8859-1";
  EXPECT_NE(out.find("\xfc"), std::string::npos) << "ü echoed in ISO-8859-1";
  EXPECT_EQ(out.find("\xc3\xa9"), std::string::npos) << "é sent as UTF-8";
  EXPECT_EQ(out.find("\xe2"), std::string::npos) << "a UTF-8 lead byte reached the terminal";
}

// The finale in an ISO-8859-1 terminal: a picture of characters the set
// has (half blocks as the text screen draws them: '"' and '_'), never a
// UTF-8 block, whose bytes such a terminal takes for C1 controls (84h is
// IND, which moves the cursor and shifts the picture).
TEST_F(Latin1Locale, FinaleInCharactersTheSetHas) {
  Scratch dir;
  PtyTerminal terminal(80, 25);
  terminal.SetUtf8(false);
  // Quadrants asked for: the set has none, half blocks instead.
  std::vector<std::string> env = Environment();
  env.push_back("NALVI_GRAPHICS=quadrants");
  terminal.Start(unix_run::Binary(), env, dir.str());
  ASSERT_TRUE(AtTheBanner(terminal, 5s)) << Screen(terminal);
  terminal.Send(unix_run::JourneyKeys("typical"));
  ASSERT_TRUE(terminal.WaitFor(
      [&] {
        for (int r = 0; r < terminal.rows(); ++r)
          if (terminal.Row(r).rfind("By PelgravoN (", 0) == 0) return true;
        return false;
      },
      10s))
      << Screen(terminal);
  const size_t finale = terminal.output().size();
  terminal.Send("x");
  // The scrolling text's strokes, on the graphics screen (the text screen,
  // with its rules of underscores and the credit line, gone).
  auto finale_drawn = [&] {
    int upper = 0, lower = 0;
    for (int r = 0; r < terminal.rows(); ++r) {
      if (terminal.Row(r).find("By PelgravoN") != std::string::npos) return false;
      for (int c = 0; c < terminal.columns(); ++c) {
        const uint32_t ch = terminal.Char(c, r);
        upper += ch == '"';
        lower += ch == '_';
      }
    }
    return upper > 10 && lower > 10;
  };
  ASSERT_TRUE(terminal.WaitFor(finale_drawn, 10s)) << Screen(terminal);
  terminal.Send("\x03");  // taken once the pass has ended
  const int status = terminal.WaitExit(40s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  const std::string out = terminal.output().substr(finale);
  size_t c1 = std::string::npos;
  for (size_t i = 0; i < out.size() && c1 == std::string::npos; ++i)
    if (uint8_t(out[i]) >= 0x80 && uint8_t(out[i]) < 0xA0) c1 = i;
  EXPECT_EQ(c1, std::string::npos) << "a C1 control at " << c1;
  EXPECT_EQ(out.find("\xe2"), std::string::npos) << "a UTF-8 lead byte reached the terminal";
}

// The same keys in UTF-8, as a reference for the table above.
TEST(UnixTerminal, KeysAndScreenInUtf8) {
  Scratch dir;
  PtyTerminal terminal(80, 25);
  terminal.Start(unix_run::Binary(), {"TERM=xterm-256color", "LANG=C.UTF-8"}, dir.str());
  ASSERT_TRUE(AtTheBanner(terminal, 5s)) << Screen(terminal);
  terminal.Send("caf\xc3\xa9 M\xc3\xbcller\r");
  // Ctrl-Break empties the key buffer: sent once the answer is taken.
  ASSERT_TRUE(terminal.WaitFor([&] { return terminal.cursor().row == kPromptRow + 1; }, 5s))
      << Screen(terminal);
  EXPECT_EQ(terminal.Row(kPromptRow), " Real name:caf\u00e9 M\u00fcller");
  terminal.Send("\x03");
  int status = terminal.WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(unix_run::ReadFile(dir / "nalvi.app"), "General Info\r\nreal name:caf\x82 M\x81ller\r\nnick:");
  EXPECT_NE(terminal.output().find("\xc3\xa9"), std::string::npos);
}

// A colour as the terminal outside shows it: near the wanted one, whether
// it came as 24 bits or as an index of the 16 or 256 (xterm's palette).
bool ShowsAs(const VTermColor& c, int index16, int index256, pty_terminal::Rgb want) {
  if (c.type & VTERM_COLOR_DEFAULT_MASK) return false;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx == index16 || c.indexed.idx == index256;
  pty_terminal::Rgb rgb;
  return pty_terminal::CellRgb(c, rgb) && std::abs(rgb.r - want.r) <= 8 &&
         std::abs(rgb.g - want.g) <= 8 && std::abs(rgb.b - want.b) <= 8;
}

// The path of a tool the test needs: missing, the test is skipped, but not
// in CI, where every tool is installed.
std::string Tool(const char* path) {
  if (path[0] != '\0' && access(path, X_OK) == 0) return path;
  return "";
}

// Inside a real GNU screen and a real tmux, in a terminal outside that
// exported COLORTERM=truecolor: the banner is green on black (GNU screen
// shows 24-bit colours as garbage, so it gets 16 or 256), and the run ends
// with the multiplexer.
TEST(UnixTerminal, ColoursInsideGnuScreenAndTmux) {
  struct Case {
    const char* name;
    std::string tool;
    std::function<std::string(const Scratch&, const std::string&)> command;
  };
  const Case cases[] = {
      {"GNU screen", Tool(NALVI_SCREEN),
       [](const Scratch& d, const std::string& tool) {
         // A private socket folder and no screenrc of the system's.
         std::filesystem::create_directory(d / "sockets");
         std::filesystem::permissions(d / "sockets", std::filesystem::perms::owner_all);
         return "SCREENDIR='" + (d / "sockets").string() + "' SYSSCREENRC=/dev/null exec '" +
                tool + "' -U -c /dev/null -S nalvi-test '" + unix_run::Binary() + "'";
       }},
      {"tmux", Tool(NALVI_TMUX),
       [](const Scratch& d, const std::string& tool) {
         return "exec '" + tool + "' -S '" + (d / "socket").string() +
                "' -f /dev/null new-session '" + unix_run::Binary() + "'";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tool.empty()) {
      if (getenv("CI")) ADD_FAILURE() << c.name << " is not installed";
      else GTEST_SKIP() << c.name << " is not installed";
      continue;
    }
    Scratch dir, home;
    std::string script = (dir / "inside.sh").string();
    unix_run::WriteFile(script, "#!/bin/sh\ncd '" + dir.str() + "' || exit 1\n" +
                                    c.command(dir, c.tool) + "\n");
    chmod(script.c_str(), 0755);
    PtyTerminal terminal(80, 25);
    terminal.Start(script,
                   {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                    "HOME=" + home.str(), "PATH=/usr/bin:/bin", "SHELL=/bin/sh"},
                   dir.str());
    ASSERT_TRUE(terminal.WaitFor(
        [&] {
          return terminal.Row(3).find("Nalvi") != std::string::npos &&
                 terminal.Row(kPromptRow) == " Real name:";
        },
        10s))
        << Screen(terminal);
    // Row 1: "  ##       ##      %%%  ..." in green on black.
    for (int column : {2, 19}) {
      VTermScreenCell cell = terminal.Cell(column, 0);
      EXPECT_NE(cell.chars[0], uint32_t(' ')) << "column " << column;
      EXPECT_TRUE(ShowsAs(cell.fg, 2, 34, {0, 170, 0})) << "column " << column << ": not green";
      EXPECT_TRUE(ShowsAs(cell.bg, 0, 16, {0, 0, 0})) << "column " << column << ": not black";
    }
    terminal.Send("Jo\r");
    ASSERT_TRUE(terminal.WaitFor([&] { return terminal.Row(kPromptRow + 1) == "  Nick:"; },
                                 5s))
        << Screen(terminal);
    terminal.Send("\x03");
    int status = terminal.WaitExit(10s);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(unix_run::ReadFile(dir / "nalvi.app"), "General Info\r\nreal name:Jo\r\nnick:");
  }
}

// A whole run with its finale inside GNU screen (which has no alternate
// screen unless its screenrc asks) and tmux (which has one), from a shell
// that printed a line before and prints its prompt after: the screen left
// is clean, with the last words (the credit line) and the prompt, under the
// shell's line where the alternate screen kept it.
TEST(UnixTerminal, ScreenLeftCleanInsideGnuScreenAndTmux) {
  struct Case {
    const char* name;
    std::string tool;
    bool alternate;  // the shell's line survives the run
    std::function<std::string(const Scratch&, const std::string&, const std::string&)> command;
    // Ends the session's server, which outlives the client the pty ran.
    std::function<std::string(const Scratch&, const std::string&)> stop;
  };
  const Case cases[] = {
      {"GNU screen", Tool(NALVI_SCREEN), false,
       [](const Scratch& d, const std::string& tool, const std::string& inner) {
         std::filesystem::create_directory(d / "sockets");
         std::filesystem::permissions(d / "sockets", std::filesystem::perms::owner_all);
         return "SCREENDIR='" + (d / "sockets").string() + "' SYSSCREENRC=/dev/null exec '" +
                tool + "' -U -c /dev/null -S nalvi-test sh '" + inner + "'";
       },
       [](const Scratch& d, const std::string& tool) {
         return "SCREENDIR='" + (d / "sockets").string() + "' '" + tool +
                "' -S nalvi-test -X quit";
       }},
      {"tmux", Tool(NALVI_TMUX), true,
       [](const Scratch& d, const std::string& tool, const std::string& inner) {
         // No status line: the pane is the whole terminal.
         unix_run::WriteFile(d / "tmux.conf", "set -g status off\n");
         return "exec '" + tool + "' -S '" + (d / "socket").string() + "' -f '" +
                (d / "tmux.conf").string() + "' new-session \"sh '" + inner + "'\"";
       },
       [](const Scratch& d, const std::string& tool) {
         return "'" + tool + "' -S '" + (d / "socket").string() + "' kill-server";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tool.empty()) {
      if (getenv("CI")) ADD_FAILURE() << c.name << " is not installed";
      else GTEST_SKIP() << c.name << " is not installed";
      continue;
    }
    Scratch dir, home;
    struct Stop {
      std::string command;
      ~Stop() {
        if (std::system((command + " >/dev/null 2>&1").c_str()) == -1) perror("system");
      }
    } stop{c.stop(dir, c.tool)};
    for (const char* name : {"softrock.fnt", "pallette.col"})
      std::filesystem::copy_file(std::filesystem::path(NALVI_ASSETS_DIR) / name, dir / name);
    const std::string inner = (dir / "shell.sh").string();
    unix_run::WriteFile(inner, "echo shell-line\n'" + unix_run::Binary() +
                                   "'\necho 'prompt$'\nexec sleep 600\n");
    const std::string script = (dir / "outside.sh").string();
    unix_run::WriteFile(script, "#!/bin/sh\ncd '" + dir.str() + "' || exit 1\n" +
                                    c.command(dir, c.tool, inner) + "\n");
    chmod(script.c_str(), 0755);
    PtyTerminal terminal(80, 25);
    terminal.Start(script,
                   {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + home.str(),
                    "PATH=/usr/bin:/bin", "SHELL=/bin/sh"},
                   dir.str());
    ASSERT_TRUE(terminal.WaitFor([&] { return terminal.Row(kPromptRow) == " Real name:"; }, 10s))
        << Screen(terminal);
    terminal.Send(unix_run::JourneyKeys("typical") + " ");
    // The finale in cells; one more key ends it after its pass.
    const auto drawn = [&] {
      for (int row = 0; row < terminal.rows(); ++row)
        for (int column = 0; column < terminal.columns(); ++column)
          if (pty_terminal::IsPictureGlyph(terminal.Char(column, row))) return true;
      return false;
    };
    ASSERT_TRUE(terminal.WaitFor(drawn, 15s)) << Screen(terminal);
    terminal.Send(" ");
    const auto prompt = [&] {
      for (int row = 0; row < terminal.rows(); ++row)
        if (terminal.Row(row) == "prompt$") return true;
      return false;
    };
    ASSERT_TRUE(terminal.WaitFor(prompt, 30s)) << Screen(terminal);
    terminal.Pump(300ms);
    std::vector<std::string> want;
    if (c.alternate) want.push_back("shell-line");
    want.push_back("BY PelgravoN");
    want.push_back("prompt$");
    for (int row = 0; row < terminal.rows(); ++row) {
      std::string got = terminal.Row(row);
      while (!got.empty() && got.back() == ' ') got.pop_back();
      const std::string expected = size_t(row) < want.size() ? want[size_t(row)] : "";
      EXPECT_EQ(got, expected) << "row " << row << "\n" << Screen(terminal);
      if (got != expected) break;
    }
  }
}

// A terminal that cannot address the cursor gets the plain lines: no escape
// sequence at all, and the interview works.
TEST(UnixTerminal, DumbOrUnknownTerminalGetsPlainLines) {
  const std::vector<std::vector<std::string>> environments = {
      {"TERM=dumb"}, {}, {"TERM="}};
  for (const auto& env : environments) {
    SCOPED_TRACE(env.empty() ? "TERM unset" : env[0]);
    Scratch dir;
    PtyTerminal terminal(80, 25);
    terminal.Start(unix_run::Binary(), env, dir.str());
    terminal.Send(unix_run::JourneyKeys("typical"));
    // The file is complete when the closing lines are written; the lines
    // reach the terminal when the program next waits for a key.
    EXPECT_TRUE(terminal.WaitFor(
        [&] {
          return unix_run::ReadFile(dir / "nalvi.app") == unix_run::Journey("typical") &&
                 terminal.output().find("  Nick:") != std::string::npos;
        },
        10s))
        << terminal.output();
    EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos) << "an escape sequence was sent";
  }
}

}  // namespace
