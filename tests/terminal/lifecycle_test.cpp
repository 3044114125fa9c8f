// How a run ends, seen from the terminal it borrowed: every signal that ends
// a process at every phase of the run, the interrupt key with standard output
// elsewhere, a terminal that stops reading, the alternate screen and the last
// words left on the main screen, suspend and resume, and the colours chosen
// inside screen and tmux.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_terminal.h"
#include "run_support.h"

namespace {

using namespace std::chrono_literals;
using pty_terminal::PtyTerminal;
using pty_terminal::Rgb;
using run_support::Scratch;

const std::vector<std::string> kTrueColour = {"TERM=xterm-256color", "COLORTERM=truecolor"};

constexpr Rgb kRed{170, 0, 0};
constexpr Rgb kCyan{0, 170, 170};

// What the program sends when it gives the terminal back: the end of a
// frame, attributes reset, the cursor shown, what was drawn cleared, the
// main screen back.
constexpr char kRestore[] = "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[H\x1b[2J\x1b[?1049l";

// What the shell showed before the program started.
const std::vector<std::string> kShellLines = {"$ seq 1 3", "1", "2", "3", "$ nalvi"};

std::string Screen(const PtyTerminal& t) {
  std::string s;
  for (int r = 0; r < t.rows(); ++r) s.append("|").append(t.Row(r)).append("\n");
  return s;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += "|" + line + "\n";
  return s;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Keys come as typed: no echo, no line editing, no signals from keys.
bool RawKeys(const termios& t) {
  return !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_iflag & (IXON | ICRNL));
}

// As RawKeys, and output processing off: the screen is the program's.
bool Raw(const termios& t) { return RawKeys(t) && !(t.c_oflag & OPOST); }

std::string Typical() {
  return run_support::ReadFile(std::filesystem::path(NALVI_SOURCE_DIR) /
                               "tests/journeys/typical.app");
}

// The typical journey's file up to and including the first `through`.
std::string TypicalThrough(const std::string& through) {
  std::string all = Typical();
  size_t at = all.find(through);
  EXPECT_NE(at, std::string::npos) << through;
  return at == std::string::npos ? all : all.substr(0, at + through.size());
}

// The first `count` answers of the typical journey, each with its Enter.
std::string TypicalAnswers(int count) {
  std::string keys = run_support::JourneyKeys("typical");
  size_t at = 0;
  for (int i = 0; i < count; ++i) at = keys.find('\r', at) + 1;
  return keys.substr(0, at);
}

int PictureCells(const PtyTerminal& t) {
  int count = 0;
  for (int r = 0; r < t.rows(); ++r)
    for (int c = 0; c < t.columns(); ++c) count += pty_terminal::IsPictureGlyph(t.Char(c, r));
  return count;
}

bool RowStartsWith(const PtyTerminal& t, int row, const std::string& text) {
  return t.Row(row).rfind(text, 0) == 0;
}

Rgb Foreground(const PtyTerminal& t, int column, int row) {
  Rgb rgb{-1, -1, -1};
  pty_terminal::CellRgb(t.Cell(column, row).fg, rgb);
  return rgb;
}

// The phases of a run at which a signal can come, each reached the same way
// every time, with what nalvi.app must then hold and the last of the last
// words left on the main screen.
enum class Phase { kFirstPrompt, kMidAnswer, kMenu, kClosingKey, kFinale };

struct PhaseCase {
  Phase phase;
  const char* name;
};
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

const PhaseCase kPhases[] = {
    {Phase::kFirstPrompt, "FirstPrompt"}, {Phase::kMidAnswer, "MidAnswer"},
    {Phase::kMenu, "Menu"},               {Phase::kClosingKey, "ClosingKey"},
    {Phase::kFinale, "Finale"},
};

// The file as the interrupt key leaves it at each phase: the 128-byte blocks
// written and the part-filled buffer after them, each byte once.
std::string FileAt(Phase phase) {
  switch (phase) {
    case Phase::kFirstPrompt: return TypicalThrough("real name:");
    case Phase::kMidAnswer: return TypicalThrough("e-mail:");
    case Phase::kMenu: return TypicalThrough(std::string(56, '_') + "\r\n");
    case Phase::kClosingKey:
    case Phase::kFinale: return Typical();
  }
  return {};
}

// The last row of the last words: the line where the interrupt key's "^C"
// went while the form had the file open; the form's last line after it.
std::string LastRowAt(Phase phase) {
  switch (phase) {
    case Phase::kFirstPrompt: return " Real name:^C";
    case Phase::kMidAnswer: return "      E-mail Address:vex@ex^C";
    case Phase::kMenu: return "Position #: ^C";
    case Phase::kClosingKey:
    case Phase::kFinale: return "By PelgravoN (pelgravon@nalvi.invalid)";
  }
  return {};
}

class Lifecycle : public ::testing::Test {
 protected:
  // A terminal showing what the shell left, then nalvi started in it.
  void Start(const std::vector<std::string>& environment = kTrueColour, int columns = 80,
             int rows = 25) {
    terminal = std::make_unique<PtyTerminal>(columns, rows);
    before = terminal->Modes();
    for (const std::string& line : kShellLines) terminal->Inject(line + "\r\n");
    terminal->Start(run_support::Binary(), environment, scratch.str());
  }

  bool WaitForPrompt() {
    return terminal->WaitFor(
        [&] {
          return terminal->alternate_screen() && terminal->Row(15) == " Real name:" &&
                 terminal->cursor().row == 15 && terminal->cursor().col == 11;
        },
        10s);
  }

  // Brings the run to `phase`, waiting for the screen to show it.
  void Reach(Phase phase) {
    ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
    switch (phase) {
      case Phase::kFirstPrompt:
        return;
      case Phase::kMidAnswer:
        terminal->Send(TypicalAnswers(5) + "vex@ex");
        ASSERT_TRUE(terminal->WaitFor(
            [&] { return terminal->Row(20) == "      E-mail Address:vex@ex" &&
                         terminal->cursor().col == 27; },
            10s))
            << Screen(*terminal);
        return;
      case Phase::kMenu:
        terminal->Send(TypicalAnswers(7));
        ASSERT_TRUE(terminal->WaitFor(
            [&] { return terminal->Row(24) == "Position #:" && terminal->cursor().col == 12; },
            10s))
            << Screen(*terminal);
        return;
      case Phase::kClosingKey:
      case Phase::kFinale:
        terminal->Send(run_support::JourneyKeys("typical"));
        ASSERT_TRUE(terminal->WaitFor(
            [&] { return RowStartsWith(*terminal, 23, "By PelgravoN (") &&
                         terminal->cursor().row == 24; },
            10s))
            << Screen(*terminal);
        if (phase == Phase::kClosingKey) return;
        terminal->Send("x");
        ASSERT_TRUE(terminal->WaitFor(
            [&] { return PictureCells(*terminal) > 20 && !terminal->cursor_visible(); }, 20s))
            << Screen(*terminal);
        return;
    }
  }

  // The terminal as a person finds it after the run: modes, cursor, the main
  // screen with what the shell had shown, then the last words, which are
  // returned with the shell's lines before them.
  std::vector<std::string> ExpectGivenBack(const std::string& last_row) {
    EXPECT_TRUE(SameModes(terminal->Modes(), before));
    EXPECT_TRUE(terminal->cursor_visible());
    EXPECT_FALSE(terminal->alternate_screen());
    const std::string& out = terminal->output();
    size_t frame = out.rfind("\x1b[?2026h");
    size_t restore = out.rfind(kRestore);
    EXPECT_NE(restore, std::string::npos) << "no restore bytes";
    EXPECT_TRUE(frame == std::string::npos || frame < restore) << "a frame after the restore";
    std::vector<std::string> lines = terminal->Transcript();
    for (size_t i = 0; i < kShellLines.size(); ++i)
      EXPECT_EQ(i < lines.size() ? lines[i] : "", kShellLines[i])
          << "the shell's line " << i << "\n" << Lines(lines);
    if (!last_row.empty()) {
      EXPECT_EQ(lines.empty() ? "" : lines.back(), last_row) << Lines(lines);
    }
    // The shell goes on below the last words, at the start of a line.
    EXPECT_EQ(terminal->cursor().col, 0);
    // Attributes are reset: the shell's text comes in the terminal's colours.
    terminal->Inject("Z");
    VTermScreenCell cell = terminal->Cell(0, terminal->cursor().row);
    EXPECT_TRUE(cell.fg.type & VTERM_COLOR_DEFAULT_FG);
    EXPECT_TRUE(cell.bg.type & VTERM_COLOR_DEFAULT_BG);
    return lines;
  }

  std::string AppFile() { return run_support::ReadFile(scratch / "nalvi.app"); }

  Scratch scratch;
  std::unique_ptr<PtyTerminal> terminal;
  termios before{};
};

// ---- every signal that ends a process, at every phase

struct SignalCase {
  int number;
  const char* name;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << "SIG" << c.name; }

// Every signal whose default action ends the process, other than those of a
// crash (tested with the terminal's other tests).
const SignalCase kEndingSignals[] = {
    {SIGTERM, "TERM"},     {SIGHUP, "HUP"},     {SIGINT, "INT"},       {SIGQUIT, "QUIT"},
    {SIGPIPE, "PIPE"},     {SIGUSR1, "USR1"},   {SIGUSR2, "USR2"},     {SIGALRM, "ALRM"},
    {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},   {SIGXCPU, "XCPU"},     {SIGXFSZ, "XFSZ"},
    {SIGPWR, "PWR"},       {SIGIO, "IO"},       {SIGSTKFLT, "STKFLT"},
};

class EndingSignal : public Lifecycle,
                     public ::testing::WithParamInterface<std::tuple<SignalCase, PhaseCase>> {};

// What was entered is written out as the interrupt key writes it, once; the
// terminal is given back; the program dies by the signal it got.
TEST_P(EndingSignal, KeepsTheAnswersAndGivesTheTerminalBack) {
  const auto& [signal_case, phase] = GetParam();
  Start();
  Reach(phase.phase);
  if (HasFatalFailure()) return;
  kill(terminal->pid(), signal_case.number);
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), signal_case.number);
  EXPECT_EQ(AppFile(), FileAt(phase.phase));
  ExpectGivenBack(LastRowAt(phase.phase));
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndingSignal, ::testing::Combine(::testing::ValuesIn(kEndingSignals),
                                            ::testing::ValuesIn(kPhases)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The typed interrupt key at the same phases, the yardstick for the table
// above: the same file, the "^C" line as its last words, status 255.
class InterruptKey : public Lifecycle, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(InterruptKey, KeepsTheAnswers) {
  const PhaseCase& phase = GetParam();
  Start();
  Reach(phase.phase);
  if (HasFatalFailure()) return;
  terminal->Send("\x03");
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(AppFile(), FileAt(phase.phase));
  ExpectGivenBack(phase.phase == Phase::kClosingKey ? "^C" : LastRowAt(phase.phase));
}

// Not in the finale: there the interrupt key waits for the end of the pass.
const PhaseCase kKeyPhases[] = {kPhases[0], kPhases[1], kPhases[2], kPhases[3]};

INSTANTIATE_TEST_SUITE_P(Table, InterruptKey, ::testing::ValuesIn(kKeyPhases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the alternate screen and the last words, for each way a run ends
// without a signal

// A normal run: the credit line in red is all that is left.
TEST_F(Lifecycle, NormalEndLeavesTheRedCreditLine) {
  Start();
  Reach(Phase::kFinale);
  if (HasFatalFailure()) return;
  terminal->Send("y");
  int status = terminal->WaitExit(60s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(AppFile(), Typical());
  std::vector<std::string> lines = ExpectGivenBack("BY PelgravoN");
  EXPECT_EQ(lines.size(), kShellLines.size() + 1) << Lines(lines);
  int row = terminal->cursor().row - 1;
  ASSERT_EQ(terminal->Row(row), "BY PelgravoN");
  for (int column = 0; column < 12; ++column) {
    EXPECT_TRUE(Foreground(*terminal, column, row) == kRed) << "column " << column;
    // Black is the terminal's own background, not a black block.
    EXPECT_TRUE(terminal->Cell(column, row).bg.type & VTERM_COLOR_DEFAULT_BG) << column;
  }
}

// The interrupt key: the screen's rows that hold text, in their colours,
// the "^C" line last.
TEST_F(Lifecycle, InterruptKeyLeavesTheScreensText) {
  Start();
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  EXPECT_TRUE(Raw(terminal->Modes()));
  terminal->Send("Ada");
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(15) == " Real name:Ada"; }, 5s));
  terminal->Send("\x03");
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  std::vector<std::string> lines = ExpectGivenBack(" Real name:Ada^C");
  // The banner's 15 rows and the prompt's row.
  ASSERT_EQ(lines.size(), kShellLines.size() + 16) << Lines(lines);
  EXPECT_EQ(lines[kShellLines.size()].substr(0, 4), "  ##");
  int row = terminal->cursor().row - 1;
  for (int column : {1, 11, 14, 15})
    EXPECT_TRUE(Foreground(*terminal, column, row) == kCyan) << "column " << column;
  EXPECT_EQ(AppFile(), "General Info\r\nreal name:");
}

// The end of piped keys ends the run as the interrupt key does.
TEST_F(Lifecycle, EndOfPipedKeysLeavesTheScreensText) {
  terminal = std::make_unique<PtyTerminal>(80, 25);
  before = terminal->Modes();
  for (const std::string& line : kShellLines) terminal->Inject(line + "\r\n");
  const std::string keys = "Ada\rvex\r";
  terminal->Start(run_support::Binary(), kTrueColour, scratch.str(), &keys);
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  ExpectGivenBack("   Past Groups:^C");
  EXPECT_EQ(AppFile(), "General Info\r\nreal name:Ada\r\nnick:vex\r\npast groups:");
}

// A run-time error: nothing on the cleared screen, the report after the
// shell's lines.
TEST_F(Lifecycle, RunTimeErrorReportFollowsTheShellsLines) {
  {
    std::ofstream existing(scratch / "nalvi.app");
  }
  std::filesystem::permissions(scratch / "nalvi.app", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  Start();
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 5);
  std::vector<std::string> lines = terminal->Transcript();
  // The report, then its reason from standard error.
  ASSERT_EQ(lines.size(), kShellLines.size() + 2) << Lines(lines);
  EXPECT_EQ(lines[lines.size() - 2].rfind("Runtime error 005 at ", 0), 0u) << Lines(lines);
  EXPECT_EQ(lines.back().rfind("nalvi: nalvi.app: ", 0), 0u) << Lines(lines);
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
  EXPECT_FALSE(terminal->alternate_screen());
  EXPECT_TRUE(terminal->cursor_visible());
}

// A file grown past the size limit is a full disk, run-time error 101, though
// the signal the kernel sends with it is one that ends a run when sent by
// another process.
TEST_F(Lifecycle, FileSizeLimitIsAFullDisk) {
  terminal = std::make_unique<PtyTerminal>(80, 25);
  before = terminal->Modes();
  {
    std::ofstream script(scratch / "limited");
    // The second block's write starts at the limit: the kernel refuses it
    // and sends SIGXFSZ.
    script << "#!/bin/sh\nexec prlimit --fsize=128 " << run_support::Binary() << "\n";
  }
  std::filesystem::permissions(scratch / "limited", std::filesystem::perms::owner_all);
  terminal->Start((scratch / "limited").string(), kTrueColour, scratch.str());
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  terminal->Send(run_support::JourneyKeys("typical"));
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 101);
  std::vector<std::string> lines = terminal->Transcript();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].rfind("Runtime error 101 at ", 0), 0u) << Lines(lines);
  EXPECT_EQ(lines.back().rfind("nalvi: nalvi.app: ", 0), 0u) << Lines(lines);
  EXPECT_EQ(AppFile(), Typical().substr(0, 128));
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
}

// ---- standard output elsewhere, standard input the terminal

struct RedirectedCase {
  const char* name;
  int signal_number;  // 0: the typed interrupt key
};
void PrintTo(const RedirectedCase& c, std::ostream* os) { *os << c.name; }

class RedirectedOutput : public Lifecycle, public ::testing::WithParamInterface<RedirectedCase> {};

// Ctrl-C is still the interrupt key (raw mode on the input terminal); a
// signal keeps the answers as everywhere; the terminal's modes come back.
TEST_P(RedirectedOutput, KeepsTheAnswers) {
  const RedirectedCase& c = GetParam();
  terminal = std::make_unique<PtyTerminal>(80, 25);
  before = terminal->Modes();
  terminal->StartWithOutput(run_support::Binary(), kTrueColour, scratch.str(),
                            (scratch / "transcript").string());
  // Output processing stays on: standard error may still be the terminal.
  ASSERT_TRUE(terminal->WaitFor(
      [&] { return RawKeys(terminal->Modes()) && (terminal->Modes().c_oflag & OPOST); }, 10s));
  ASSERT_TRUE(terminal->WaitFor([&] { return std::filesystem::exists(scratch / "nalvi.app"); },
                                10s));
  std::string file;
  if (c.signal_number == 0) {
    // Keys are taken one at a time as the program asks: Ctrl-C comes after
    // the answer before it.
    terminal->Send("Ada\r\x03");
    int status = terminal->WaitExit(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(AppFile(), "General Info\r\nreal name:Ada\r\nnick:");
    std::string transcript = run_support::ReadFile(scratch / "transcript");
    EXPECT_NE(transcript.find("\n  Nick:^C\n"), std::string::npos) << transcript;
  } else {
    kill(terminal->pid(), c.signal_number);
    int status = terminal->WaitExit(10s);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(AppFile(), "General Info\r\nreal name:");
  }
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
  // Nothing of the screen went to the terminal.
  EXPECT_EQ(terminal->output().find("Real name"), std::string::npos);
}

const RedirectedCase kRedirected[] = {
    {"CtrlC", 0}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"PIPE", SIGPIPE}};

INSTANTIATE_TEST_SUITE_P(Table, RedirectedOutput, ::testing::ValuesIn(kRedirected),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z typed with the screen elsewhere suspends too: the input terminal's
// modes back while stopped, keys as typed again once continued.
TEST_F(Lifecycle, CtrlZSuspendsWithOutputRedirected) {
  terminal = std::make_unique<PtyTerminal>(80, 25);
  before = terminal->Modes();
  terminal->StartWithOutput(run_support::Binary(), kTrueColour, scratch.str(),
                            (scratch / "transcript").string());
  ASSERT_TRUE(terminal->WaitFor([&] { return RawKeys(terminal->Modes()); }, 10s));
  terminal->Send("Ada\x1a");
  ASSERT_TRUE(terminal->WaitStopped(10s));
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
  kill(terminal->pid(), SIGCONT);
  ASSERT_TRUE(terminal->WaitFor([&] { return RawKeys(terminal->Modes()); }, 10s));
  terminal->Send("\r\x03");
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(AppFile(), "General Info\r\nreal name:Ada\r\nnick:");
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
}

// ---- a terminal that stops reading

struct StallCase {
  const char* name;
  std::chrono::milliseconds stall;
  bool normal_end;  // a key ends the finale during the stall, else SIGTERM
  bool resumes;
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledTerminal : public Lifecycle, public ::testing::WithParamInterface<StallCase> {};

// Frames may be dropped while the terminal does not read; the restore and
// the last words may not, if it reads again within 30 s. If it never does,
// the program still ends within that time.
TEST_P(StalledTerminal, RestoreReachesItWhenItReadsAgain) {
  const StallCase& c = GetParam();
  Start();
  Reach(Phase::kFinale);
  if (HasFatalFailure()) return;
  // From here nothing is read until the stall is over, and the terminal's
  // buffer is full: every byte the program sends now waits for it.
  auto stalled_at = std::chrono::steady_clock::now();
  terminal->FillOutput();
  if (c.normal_end)
    terminal->Send("y");
  else
    kill(terminal->pid(), SIGTERM);
  if (!c.resumes) {
    int status = terminal->WaitExitUnread(40s);
    auto took = std::chrono::steady_clock::now() - stalled_at;
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(SameModes(terminal->Modes(), before));
    EXPECT_LT(took, 35s);
    return;
  }
  std::this_thread::sleep_until(stalled_at + c.stall);
  // Still there: it waits for the terminal rather than drop the last bytes.
  EXPECT_TRUE(terminal->Running());
  int status = terminal->WaitExit(40s);
  if (c.normal_end) {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectGivenBack("BY PelgravoN");
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    ExpectGivenBack(LastRowAt(Phase::kFinale));
  }
}

const StallCase kStalls[] = {
    {"TwoSeconds", 2s, false, true},
    {"TenSeconds", 10s, false, true},
    {"AcrossTheNormalEnd", 20s, true, true},
    {"NeverReadsAgain", 0s, false, false},  // ends within 30 s all the same
};

INSTANTIATE_TEST_SUITE_P(Table, StalledTerminal, ::testing::ValuesIn(kStalls),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- suspend and resume

// Ctrl-Z stops the program's process group as the terminal's suspend key
// would, with the terminal given back; continued (as `fg` does), it takes
// the terminal again and paints the whole screen.
TEST_F(Lifecycle, CtrlZSuspendsAndFgRepaints) {
  Start();
  ASSERT_TRUE(WaitForPrompt()) << Screen(*terminal);
  terminal->Send("Ada");
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(15) == " Real name:Ada"; }, 5s));
  terminal->Send("\x1a");
  ASSERT_TRUE(terminal->WaitStopped(10s));
  ASSERT_TRUE(terminal->WaitFor([&] { return !terminal->alternate_screen(); }, 5s));
  EXPECT_TRUE(SameModes(terminal->Modes(), before));
  EXPECT_TRUE(terminal->cursor_visible());
  for (size_t i = 0; i < kShellLines.size(); ++i)
    EXPECT_EQ(terminal->Row(int(i)), kShellLines[i]) << "row " << i;

  terminal->Inject("$ fg\r\n");
  kill(terminal->pid(), SIGCONT);
  ASSERT_TRUE(terminal->WaitFor(
      [&] {
        return terminal->alternate_screen() && Raw(terminal->Modes()) &&
               terminal->Char(2, 0) == uint32_t('#') && terminal->Row(15) == " Real name:Ada";
      },
      10s))
      << Screen(*terminal);
  // The answer goes on where it was.
  terminal->Send("\r");
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(16) == "  Nick:"; }, 5s))
      << Screen(*terminal);
  terminal->Send("\x03");
  int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(AppFile(), "General Info\r\nreal name:Ada\r\nnick:");
}

}  // namespace

namespace {

// A file's whole text, or "" when it cannot be read (a process gone).
std::string ReadText(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

// A real bash with job control: nalvi suspended with Ctrl-Z, put in the
// background with `bg` (where it stops again, as the terminal is not its
// own), then ended with `kill %1`, which sends SIGTERM and then SIGCONT to
// the stopped job.
// The ending is answered before the terminal (the shell's now) is touched:
// what was entered reaches the file, the terminal is not taken back, and
// the job dies by SIGTERM.
TEST(JobControl, KillOfASuspendedRunKeepsTheAnswers) {
  // On the terminal, and with the screen's text to a file (keys from the
  // terminal still).
  for (const std::string redirect : {"", " > transcript"}) {
  SCOPED_TRACE(redirect.empty() ? "the terminal" : "plain lines to a file");
  Scratch scratch;
  PtyTerminal terminal(80, 25);
  const char* path = getenv("PATH");
  // bash with no start-up files, interactive: job control on.
  const std::string launch = scratch.str() + "/shell";
  {
    std::ofstream script(launch);
    script << "#!/bin/sh\nexec bash --norc --noprofile -i\n";
  }
  std::filesystem::permissions(launch, std::filesystem::perms::owner_all);
  terminal.Start(launch, {"TERM=xterm", "PS1=$ ", "HOME=" + scratch.str(),
                          "PATH=" + std::string(path ? path : "/usr/bin:/bin")},
                 scratch.str());
  auto shown = [&](const std::string& text) {
    return terminal.WaitFor(
        [&] {
          for (int r = 0; r < terminal.rows(); ++r)
            if (terminal.Row(r).find(text) != std::string::npos) return true;
          return false;
        },
        10s);
  };
  ASSERT_TRUE(shown("$")) << Screen(terminal);
  std::string command = "'";
  command.append(run_support::Binary()).append("'").append(redirect).append("\r");
  terminal.Send(command);
  if (redirect.empty()) {
    ASSERT_TRUE(terminal.WaitFor(
        [&] { return terminal.output().find("\x1b[c") != std::string::npos; }, 10s));
    terminal.Send("\x1b[?62;22c");
    ASSERT_TRUE(shown(" Real name:")) << Screen(terminal);
    terminal.Send(TypicalAnswers(2) + "no");
    ASSERT_TRUE(shown("   Past Groups:no")) << Screen(terminal);
    terminal.Send("\x1a");
  } else {
    // Keys read one at a time, each once the one before is taken: Ctrl-Z
    // after the rest stops the run at the third question.
    // Once nalvi has the keys' terminal in raw mode (bash's line editor
    // keeps its signal keys).
    ASSERT_TRUE(terminal.WaitFor([&] { return RawKeys(terminal.Modes()); }, 10s))
        << Screen(terminal);
    terminal.Send(TypicalAnswers(2) + "no\x1a");
  }
  ASSERT_TRUE(shown("Stopped")) << Screen(terminal);
  ASSERT_FALSE(terminal.alternate_screen());
  // What the shell's `jobs` says of the job, asked until it says `state`
  // (bash learns of a change only as it handles SIGCHLD).
  auto jobs_say = [&](const std::string& state) {
    const size_t from = terminal.output().size();
    for (int i = 0; i < 100; ++i) {
      terminal.Send("jobs\r");
      if (terminal.WaitFor(
              [&] { return terminal.output().find(state, from) != std::string::npos; }, 100ms))
        return true;
    }
    return false;
  };
  // Put in the background, it may not take the terminal: stopped again
  // (so that kill continues it too).
  terminal.Send("bg\r");
  ASSERT_TRUE(jobs_say("Stopped")) << Screen(terminal);
  EXPECT_FALSE(terminal.alternate_screen());
  // The job, bash's one child.
  const std::string shell = std::to_string(terminal.pid());
  const pid_t job = pid_t(std::strtol(
      ReadText("/proc/" + shell + "/task/" + shell + "/children").c_str(), nullptr, 10));
  ASSERT_GT(job, 0);
  const size_t before_kill = terminal.output().size();
  terminal.Send("kill %1\r");
  // Died by SIGTERM: seen on the job itself while it is a zombie, or in
  // bash's report once bash has reaped it. (bash now and then misses the
  // child's end under load and goes on calling it Stopped: its word alone
  // is not the job's state.)
  auto died_by_sigterm = [&] {
    const std::string stat = ReadText("/proc/" + std::to_string(job) + "/stat");
    if (stat.empty()) return terminal.output().find("Terminated", before_kill) != std::string::npos;
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return false;
    std::istringstream fields(stat.substr(name_end + 1));
    std::vector<std::string> field;  // from the state (the third) on
    for (std::string word; fields >> word;) field.push_back(word);
    if (field.size() < 50 || field[0] != "Z") return false;
    const int status = int(std::strtol(field[49].c_str(), nullptr, 10));  // exit code, the 52nd
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
  };
  bool died = false;
  for (int i = 0; i < 100 && !died; ++i) {
    died = terminal.WaitFor(died_by_sigterm, 100ms);
    if (!died) terminal.Send("jobs\r");  // bash reports an end at its next prompt
  }
  EXPECT_TRUE(died) << Screen(terminal);
  // Every answer finished with Enter, and the label of the one being typed.
  EXPECT_EQ(run_support::ReadFile(scratch.str() + "/nalvi.app"), TypicalThrough("past groups:"));
  EXPECT_FALSE(terminal.alternate_screen());
  // A bash that missed the job's end still counts it as stopped: its first
  // exit only warns of stopped jobs, the second ends it.
  const size_t before_exit = terminal.output().size();
  terminal.Send("exit\r");
  terminal.WaitFor(
      [&] {
        return !terminal.Running() ||
               terminal.output().find("stopped jobs", before_exit) != std::string::npos;
      },
      10s);
  if (terminal.Running()) terminal.Send("exit\r");
  EXPECT_NE(terminal.WaitExit(10s), -1);
  }
}

}  // namespace
