// The real nalvi in a pseudo-terminal, seen through a real terminal emulator:
// positions, colours, the view of a small terminal, resizes, the interrupt
// key, signals from outside, and the terminal as the program leaves it.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "pty_terminal.h"
#include "run_support.h"

namespace {

using namespace std::chrono_literals;
using pty_terminal::PtyTerminal;
using pty_terminal::Rgb;
using run_support::Scratch;

const std::vector<std::string> kTrueColour = {"TERM=xterm-256color", "COLORTERM=truecolor"};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGreen{0, 170, 0};
constexpr Rgb kCyan{0, 170, 170};
constexpr Rgb kRed{170, 0, 0};

// 0-based positions of the first prompt: " Real name:" on row 16, column 2.
constexpr int kPromptRow = 15;
constexpr int kAnswerColumn = 11;

Rgb Foreground(const PtyTerminal& t, int column, int row) {
  Rgb rgb{-1, -1, -1};
  pty_terminal::CellRgb(t.Cell(column, row).fg, rgb);
  return rgb;
}

Rgb Background(const PtyTerminal& t, int column, int row) {
  Rgb rgb{-1, -1, -1};
  pty_terminal::CellRgb(t.Cell(column, row).bg, rgb);
  return rgb;
}

std::string Screen(const PtyTerminal& t) {
  std::string s;
  for (int r = 0; r < t.rows(); ++r) s.append("|").append(t.Row(r)).append("\n");
  return s;
}

// "Runtime error NNN at HHHH:LLLL." with upper-case hexadecimal digits.
bool IsReport(const std::string& line, const std::string& number) {
  const std::string head = "Runtime error " + number + " at ";
  if (line.size() != head.size() + 10 || line.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < line.size(); ++i) {
    char c = line[i];
    size_t at = i - head.size();
    bool ok = at == 4 ? c == ':' : at == 9 ? c == '.' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool Raw(const termios& t) {
  return !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_iflag & (IXON | ICRNL)) &&
         !(t.c_oflag & OPOST);
}

class TerminalRun : public ::testing::Test {
 protected:
  void Start(int columns, int rows, const std::vector<std::string>& environment = kTrueColour) {
    terminal = std::make_unique<PtyTerminal>(columns, rows);
    before = terminal->Modes();
    terminal->Start(run_support::Binary(), environment, scratch.str());
  }
  bool WaitForPrompt() {
    return terminal->WaitFor(
        [&] {
          return terminal->Row(kPromptRow) == " Real name:" &&
                 terminal->cursor().row == kPromptRow && terminal->cursor().col == kAnswerColumn;
        },
        10s);
  }
  Scratch scratch;
  std::unique_ptr<PtyTerminal> terminal;
  termios before{};
};

// The banner in green on black, the colour sent in each of the three depths.
TEST_F(TerminalRun, BannerColoursInEachDepth) {
  struct Depth {
    const char* name;
    std::vector<std::string> environment;
    bool rgb;
    int green, black;  // indices when not RGB
  };
  const Depth depths[] = {
      {"24-bit", {"TERM=xterm-256color", "COLORTERM=truecolor"}, true, 0, 0},
      {"24-bit, COLORTERM=24bit", {"TERM=xterm", "COLORTERM=24bit"}, true, 0, 0},
      {"256 colours", {"TERM=xterm-256color"}, false, 34, 16},
      {"16 colours", {"TERM=xterm"}, false, 2, 0},
      // GNU screen cannot show 24-bit colours, whatever COLORTERM was
      // inherited; tmux can
      {"GNU screen", {"TERM=screen", "STY=1.pts-0.host", "COLORTERM=truecolor"}, false, 2, 0},
      {"GNU screen, 256 colours",
       {"TERM=screen-256color", "STY=1.pts-0.host", "COLORTERM=truecolor"}, false, 34, 16},
      {"tmux", {"TERM=screen", "TMUX=default,1,0", "COLORTERM=truecolor"}, true, 0, 0},
  };
  for (const Depth& d : depths) {
    SCOPED_TRACE(d.name);
    Start(80, 25, d.environment);
    ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
    // Row 1: "  ##       ##      %%%  ..."
    EXPECT_EQ(terminal->Char(2, 0), uint32_t('#'));
    EXPECT_EQ(terminal->Char(19, 0), uint32_t('%'));
    EXPECT_EQ(terminal->Row(3).substr(59, 5), "Nalvi");
    for (int column : {0, 2, 40}) {
      VTermScreenCell cell = terminal->Cell(column, 0);
      // Colour 0 is black, never the terminal's own background.
      EXPECT_FALSE(cell.bg.type & VTERM_COLOR_DEFAULT_MASK) << "column " << column;
      EXPECT_FALSE(cell.fg.type & VTERM_COLOR_DEFAULT_MASK) << "column " << column;
      if (d.rgb) {
        EXPECT_TRUE(Foreground(*terminal, column, 0) == kGreen) << "column " << column;
        EXPECT_TRUE(Background(*terminal, column, 0) == kBlack) << "column " << column;
      } else {
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
        EXPECT_EQ(cell.fg.indexed.idx, d.green) << "column " << column;
        EXPECT_EQ(cell.bg.indexed.idx, d.black) << "column " << column;
      }
    }
    EXPECT_TRUE(terminal->cursor_visible());
    // No byte of text memory reaches the terminal raw: every control byte
    // the program sends begins an escape sequence or ends a line.
    for (char c : terminal->output()) {
      if (uint8_t(c) < 0x20) {
        EXPECT_TRUE(c == '\x1b' || c == '\r' || c == '\n') << int(c);
      }
    }
    terminal.reset();
  }
}

// Answers are echoed where the staircase puts them, in cyan.
TEST_F(TerminalRun, AnswersEchoAtTheStaircase) {
  Start(80, 25);
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  terminal->Send("Ada V\xc3\xa9xley\r");  // é is code page 437 byte 130
  terminal->Send("vex\rnon");
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->cursor().col == 3 + 12 + 3; }, 5s))
      << Screen(*terminal);
  EXPECT_EQ(terminal->Row(15), " Real name:Ada Véxley");
  EXPECT_EQ(terminal->Row(16), "  Nick:vex");
  EXPECT_EQ(terminal->Row(17), "   Past Groups:non");
  EXPECT_EQ(terminal->cursor().row, 17);
  for (int column : {1, 11, 15, 20})
    EXPECT_TRUE(Foreground(*terminal, column, 15) == kCyan) << "column " << column;
  EXPECT_TRUE(Foreground(*terminal, 14, 17) == kCyan);
  // Backspace (DEL) and Esc edit the line on screen too.
  terminal->Send("x\x7f\x7f");
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(17) == "   Past Groups:no"; }, 5s))
      << Screen(*terminal);
  terminal->Send("\x1b");
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(17) == "   Past Groups:"; }, 5s))
      << Screen(*terminal);
  EXPECT_EQ(terminal->cursor().col, 15);
}

// 80x24: the view follows the cursor down to the screen's last row.
TEST_F(TerminalRun, SmallTerminalShowsTheCursorsPart) {
  Start(80, 24);
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  EXPECT_EQ(terminal->Char(2, 0), uint32_t('#')) << "the top is shown while the cursor is there";
  terminal->Send("a\rb\rc\rd\re\rf\rg\r");
  // The menu scrolls the screen; its prompt is on the screen's row 25.
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(23) == "Position #:"; }, 5s))
      << Screen(*terminal);
  // Ten rows have scrolled off and the view starts at the screen's row 2.
  EXPECT_EQ(terminal->Row(22), "11.Web Master");
  EXPECT_EQ(terminal->Row(12), "1.Artist");
  EXPECT_EQ(terminal->Row(11), std::string(79, '_'));
  EXPECT_EQ(terminal->Row(10), "       How long have u been in the scene?g");
  EXPECT_EQ(terminal->Row(4), " Real name:a");
  EXPECT_EQ(terminal->Row(3).substr(0, 4), "  ==");
  EXPECT_EQ(terminal->cursor().row, 23);
  EXPECT_EQ(terminal->cursor().col, 12);
}

// A resize repaints at once while the program waits for a key: grown, the
// cells the old size hid appear; shrunk, the view moves to the cursor.
TEST_F(TerminalRun, ResizeRedraws) {
  Start(70, 20);
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  EXPECT_EQ(terminal->Char(69, 14), uint32_t('='));

  terminal->Resize(80, 25);
  // Line 15 of the banner is 71 '=' from column 3: columns 71..73 were off
  // the terminal until now.
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Char(72, 14) == uint32_t('='); }, 5s))
      << Screen(*terminal);
  EXPECT_EQ(terminal->Char(73, 14), uint32_t(' '));
  EXPECT_TRUE(Foreground(*terminal, 72, 14) == kGreen);

  terminal->Resize(80, 12);
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(11) == " Real name:"; }, 5s))
      << Screen(*terminal);
  EXPECT_EQ(terminal->cursor().row, 11);
  EXPECT_EQ(terminal->cursor().col, kAnswerColumn);
  EXPECT_EQ(terminal->Row(10).substr(0, 4), "  ==");

  // Narrower than the screen: the columns around the cursor.
  terminal->Send(std::string(60, 'w'));
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->cursor().col == kAnswerColumn + 60; }, 5s))
      << Screen(*terminal);
  terminal->Resize(40, 12);
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(11) == std::string(39, 'w'); }, 5s))
      << Screen(*terminal);
  EXPECT_EQ(terminal->cursor().col, 39);
  EXPECT_EQ(terminal->cursor().row, 11);
}

// Ctrl-C is the console's interrupt key: "^C", status 255, the terminal back.
TEST_F(TerminalRun, CtrlCEndsWithStatus255) {
  Start(80, 25);
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  EXPECT_TRUE(Raw(terminal->Modes()));
  terminal->Send("Ada");
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(kPromptRow) == " Real name:Ada"; }, 5s));
  // The BIOS empties its buffer on Ctrl-Break: sent with keys not yet taken,
  // those would go.
  terminal->Send("\x03");
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  // The screen's last words on the main screen, from the shell's cursor
  // (here the top): the banner's rows and the "^C" line; the shell goes on
  // below them.
  EXPECT_FALSE(terminal->alternate_screen());
  EXPECT_EQ(terminal->Row(15), " Real name:Ada^C");
  EXPECT_EQ(terminal->cursor().row, 16);
  EXPECT_EQ(terminal->cursor().col, 0);
  EXPECT_TRUE(terminal->cursor_visible());
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
  // Attributes are reset: what comes next is in the terminal's own colours.
  terminal->Inject("Z");
  VTermScreenCell cell = terminal->Cell(0, 16);
  EXPECT_EQ(cell.chars[0], uint32_t('Z'));
  EXPECT_TRUE(cell.fg.type & VTERM_COLOR_DEFAULT_FG);
  EXPECT_TRUE(cell.bg.type & VTERM_COLOR_DEFAULT_BG);
}

// Signals from outside end the program by the same signal, the terminal
// given back first; so do the signals of a crash. An ending signal takes
// the program's break path (its "^C" is in the last words); a crash leaves
// the screen as it was.
TEST_F(TerminalRun, SignalsFromOutsideRestoreTheTerminal) {
  struct Case {
    int signal_number;
    const char* prompt_row;
  };
  const Case cases[] = {
      {SIGTERM, " Real name:^C"}, {SIGHUP, " Real name:^C"}, {SIGINT, " Real name:^C"},
      {SIGQUIT, " Real name:^C"}, {SIGSEGV, " Real name:"},  {SIGABRT, " Real name:"},
  };
  for (const auto& [signal_number, prompt_row] : cases) {
    SCOPED_TRACE(strsignal(signal_number));
    Start(80, 25);
    ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
    ASSERT_TRUE(Raw(terminal->Modes()));
    kill(terminal->pid(), signal_number);
    int status = terminal->WaitExit(10s);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(SameModes(terminal->Modes(), before));
    EXPECT_TRUE(terminal->cursor_visible());
    EXPECT_EQ(terminal->cursor().row, kPromptRow + 1);
    EXPECT_EQ(terminal->cursor().col, 0);
    EXPECT_EQ(terminal->Row(kPromptRow), prompt_row);
    EXPECT_FALSE(terminal->alternate_screen());
    terminal.reset();
  }
}

// Keys from a pipe, the screen on the terminal: the terminal's modes are
// never touched, Esc is the Esc key however soon a letter follows, a Ctrl-C
// takes effect after the keys before it, and the end of the pipe ends the
// run as the interrupt key does.
TEST_F(TerminalRun, KeysFromAPipe) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> rows;  // from row 16
  };
  const Case cases[] = {
      {"the pipe ends", "Ada\rvex\x1b" "bo\r", {" Real name:Ada", "  Nick:bo", "   Past Groups:^C"}},
      {"Ctrl-C", "Ada\rvex\x03" "more\r", {" Real name:Ada", "  Nick:vex^C", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal = std::make_unique<PtyTerminal>(80, 25);
    before = terminal->Modes();
    terminal->Start(run_support::Binary(), kTrueColour, scratch.str(), &c.keys);
    int status = terminal->WaitExit(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    for (size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(terminal->Row(kPromptRow + int(i)), c.rows[i]) << "row " << kPromptRow + i;
    EXPECT_TRUE(Foreground(*terminal, 8, 16) == kCyan);
    EXPECT_TRUE(SameModes(terminal->Modes(), before));
  }
}

// A run-time error: the terminal is given back before the report, which
// follows the screen's last words (here none: the screen was blank).
TEST_F(TerminalRun, RunTimeErrorReportFollowsTheScreen) {
  {
    std::ofstream existing(scratch / "nalvi.app");
  }
  std::filesystem::permissions(scratch / "nalvi.app", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  Start(80, 25);
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 5) << "access denied";
  EXPECT_FALSE(terminal->alternate_screen());
  EXPECT_TRUE(IsReport(terminal->Row(0), "005")) << Screen(*terminal);
  // Then the reason, from standard error.
  EXPECT_EQ(terminal->Row(1), "nalvi: nalvi.app: access denied (the file is read-only)");
  EXPECT_EQ(terminal->Row(2), "");
  EXPECT_EQ(terminal->cursor().row, 2);
  EXPECT_EQ(terminal->cursor().col, 0);
  EXPECT_TRUE(terminal->cursor_visible());
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
}

// A failure in graphics mode (a short colour table file): the picture goes
// with the alternate screen; the last text screen's words stay on the main
// screen, the report on the line below them.
TEST_F(TerminalRun, FailureDuringTheFinaleLeavesTheTextAndTheReport) {
  {
    std::ofstream short_palette(scratch / "pallette.col", std::ios::binary);
    short_palette << std::string(100, '\x3f');
  }
  Start(80, 25);
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  terminal->Send(run_support::JourneyKeys("typical") + "x");
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 100) << "a data file shorter than its block";
  EXPECT_FALSE(terminal->alternate_screen());
  // The report, then the reason from standard error.
  const int report = terminal->cursor().row - 2;
  ASSERT_GT(report, 0) << Screen(*terminal);
  EXPECT_TRUE(IsReport(terminal->Row(report), "100")) << Screen(*terminal);
  EXPECT_EQ(terminal->Row(report + 1),
            "nalvi: pallette.col: the file is too short (read 100 of 768 bytes)");
  EXPECT_EQ(terminal->Row(report - 1).rfind("By PelgravoN (", 0), 0u) << Screen(*terminal);
  EXPECT_EQ(terminal->cursor().col, 0);
  for (int row = 0; row < terminal->rows(); ++row)
    for (int column = 0; column < terminal->columns(); ++column) {
      uint32_t c = terminal->Char(column, row);
      EXPECT_FALSE(pty_terminal::IsPictureGlyph(c)) << "picture left at row " << row;
    }
  EXPECT_TRUE(terminal->cursor_visible());
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
}

// Stopped from outside, the terminal is given back; continued, raw mode
// returns and the whole screen is painted again.
TEST_F(TerminalRun, StopAndContinue) {
  Start(80, 25);
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  kill(terminal->pid(), SIGTSTP);
  ASSERT_TRUE(terminal->WaitStopped(10s));
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
  EXPECT_TRUE(terminal->cursor_visible());

  terminal->Inject("\x1b[0m\x1b[2J");  // as if the shell had used the screen
  kill(terminal->pid(), SIGCONT);
  ASSERT_TRUE(terminal->WaitFor(
      [&] { return terminal->Char(2, 0) == uint32_t('#') && Raw(terminal->Modes()); }, 10s))
      << Screen(*terminal);
  EXPECT_EQ(terminal->Row(kPromptRow), " Real name:");
  // Keys still work after the continue.
  terminal->Send("Bo");
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(kPromptRow) == " Real name:Bo"; }, 5s))
      << Screen(*terminal);
}

// A whole run in the common 80x24: the form, the finale drawn in cells
// with the cursor hidden, a key ends it, and the red credit line
// stays with the shell's cursor below it.
TEST_F(TerminalRun, WholeRunLeavesTheCreditLine) {
  Start(80, 24);
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  terminal->Send(run_support::JourneyKeys("typical"));
  // The form ends with its credit on the screen's row 24, the cursor below
  // on row 25: the terminal's last row.
  ASSERT_TRUE(terminal->WaitFor(
      [&] {
        return terminal->Row(22).rfind("By PelgravoN (", 0) == 0 && terminal->cursor().row == 23;
      },
      10s))
      << Screen(*terminal);
  terminal->Send("x");  // the key wait after the form
  auto picture_cells = [&] {
    int count = 0;
    for (int r = 0; r < terminal->rows(); ++r)
      for (int c = 0; c < terminal->columns(); ++c) {
        uint32_t ch = terminal->Char(c, r);
        count += pty_terminal::IsPictureGlyph(ch);
      }
    return count;
  };
  ASSERT_TRUE(terminal->WaitFor([&] { return picture_cells() > 20 && !terminal->cursor_visible(); },
                                20s))
      << Screen(*terminal);
  // The band moves: what the picture shows of it changes from frame to
  // frame, and only the cell rows of scanlines 100 to 115 ever hold it (the
  // 64x24-cell picture of an 80x24 terminal: 48 pixel rows, 4 to a band).
  auto band = [&] {
    std::string cells;
    for (int r = 0; r < terminal->rows(); ++r)
      for (int c = 0; c < terminal->columns(); ++c) {
        uint32_t ch = terminal->Char(c, r);
        const bool glyph = pty_terminal::IsPictureGlyph(ch);
        if (!glyph && !(Background(*terminal, c, r) == kBlack)) ch = '#';
        if (glyph || ch == '#') {
          if (r < 12 || r > 13) ADD_FAILURE() << "picture drawn at row " << r << " column " << c;
          Rgb fg = Foreground(*terminal, c, r), bg = Background(*terminal, c, r);
          cells += std::to_string(r) + ',' + std::to_string(c) + ':' + std::to_string(ch) + '/' +
                   std::to_string(fg.r) + '.' + std::to_string(fg.g) + '.' + std::to_string(fg.b) +
                   '/' + std::to_string(bg.r) + '.' + std::to_string(bg.g) + '.' +
                   std::to_string(bg.b) + ' ';
        }
      }
    return cells;
  };
  const std::string first = band();
  ASSERT_TRUE(terminal->WaitFor([&] { return band() != first; }, 2s))
      << "the band did not move\n" << Screen(*terminal);
  terminal->Send("y");  // ends the scroll loop after its pass
  int status = terminal->WaitExit(60s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The alternate screen goes with the picture; the last text screen's only
  // row with text is left on the main screen, where the shell goes on.
  EXPECT_FALSE(terminal->alternate_screen());
  EXPECT_EQ(terminal->Row(0), "BY PelgravoN");
  for (int column = 0; column < 12; ++column)
    EXPECT_TRUE(Foreground(*terminal, column, 0) == kRed) << "column " << column;
  for (int r = 1; r < 24; ++r) EXPECT_EQ(terminal->Row(r), "") << "row " << r;
  EXPECT_EQ(picture_cells(), 0);
  EXPECT_EQ(terminal->cursor().row, 1);
  EXPECT_EQ(terminal->cursor().col, 0);
  EXPECT_TRUE(terminal->cursor_visible());
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
  EXPECT_EQ(run_support::ReadFile(scratch / "nalvi.app"),
            run_support::ReadFile(std::filesystem::path(NALVI_SOURCE_DIR) /
                                  "tests/journeys/typical.app"));
}

}  // namespace
