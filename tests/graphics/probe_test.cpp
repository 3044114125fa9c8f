// The terminal probe: scripted terminals' replies (recorded from xterm and
// kitty on this machine, and worse ones) read by the pure reader, whole and
// split at every byte; and the driver against a terminal on the other side
// of a pseudo-terminal that answers everything, only the device attributes,
// or nothing.
#include "machine/host/terminal/probe.h"

#include "machine/host/terminal/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using host::ChooseGraphics;
using host::GraphicsMethod;
using host::ProbeReader;
using host::TerminalCapabilities;

// Replies as this machine's terminals gave them to ProbeQuery(true): the
// device attributes first and last.
const std::string kXtermVt340 =
    "\x1b[?63;1;2;4;6;9;15;16;22;28c\x1b[6;13;6t\x1b[4;312;480t\x1b[?1070;1$y\x1bP1$r0;38:2::1:2:3m\x1b\\"
    "\x1bP1$r0;38:5:123m\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string kKitty =
    "\x1b[?62;c\x1b_Gi=31;OK\x1b\\\x1b[6;20;9t\x1b[4;400;639t\x1b[?0u\x1b[?1070;0$y"
    "\x1bP1$r38:2:1:2:3m\x1b\\\x1bP1$r38:5:123m\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c";
// mlterm: sixel, no name, the 24-bit colour mapped to one of 16.
const std::string kMlterm =
    "\x1b[?63;1;2;3;4;6;7;15;18;22;29c\x1b[6;22;10t\x1b[4;528;800t\x1b[?1;3;0S\x1b[?1070;0$y\x1bP1$r0;38;5;16m\x1b\\"
    "\x1bP1$r0;38;5;123m\x1b\\\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
const std::string kDeviceAttributes = "\x1b[?62;22c";
const std::string kOnlyDeviceAttributes = kDeviceAttributes + kDeviceAttributes;

struct ReaderCase {
  const char* name;
  std::string replies;
  std::string keys;  // what must come out as keys, in order
  bool complete;
  bool kitty, sixel, truecolor, colour256;
  int cell_width, cell_height, keyboard_flags, private_registers, registers;
  std::string terminal_name = "";
};

std::vector<ReaderCase> ReaderCases() {
  return {
      {"xterm_vt340", kXtermVt340, "", true, false, true, true, true, 6, 13, -1, 1, 0, "XTerm(379)"},
      {"kitty", kKitty, "", true, true, false, true, true, 9, 20, 0, -1, 0, "kitty(0.26.5)"},
      {"mlterm", kMlterm, "", true, false, true, false, true, 10, 22, -1, -1, 0},
      {"only_device_attributes", kOnlyDeviceAttributes, "", true, false, false, false, false,
       0, 0, -1, -1, 0},
      {"nothing", "", "", false, false, false, false, false, 0, 0, -1, -1, 0},
      // Keys typed before, between and after the replies stay, in order:
      // letters, an arrow (a CSI that is no reply), Alt-x, Enter.
      {"keys_between_replies",
       "ab\x1b[A" + kKitty.substr(0, 19) + "c\x1bx" + kKitty.substr(19) + "\r\x1b[B", "ab\x1b[Ac\x1bx\r\x1b[B",
       true, true, false, true, true, 9, 20, 0, -1, 0, "kitty(0.26.5)"},
      // Alt-P and Alt-_ followed by letters: strings that cannot be replies.
      {"alt_p_and_alt_underscore", "\x1bPhello\x1b_x" + kOnlyDeviceAttributes, "\x1bPhello\x1b_x",
       true, false, false, false, false, 0, 0, -1, -1, 0},
      // A kitty reply for another image, and an error reply: no graphics.
      {"kitty_not_ours", "\x1b_Gi=7;OK\x1b\\\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\" +
                             kOnlyDeviceAttributes,
       "", true, false, false, false, false, 0, 0, -1, -1, 0},
      // DECRQSS that did not keep the colours: mapped to 16, or invalid.
      {"colours_not_kept", "\x1bP1$r0;31m\x1b\\\x1bP0$r\x1b\\" + kOnlyDeviceAttributes, "", true,
       false, false, false, false, 0, 0, -1, -1, 0},
      // Only the text area: kept as a negative size for the driver to divide.
      {"text_area_only", "\x1b[4;400;640t" + kOnlyDeviceAttributes, "", true, false, false, false,
       false, -640, -400, -1, -1, 0},
      {"xtsmgraphics", "\x1b[?1;0;1024S\x1b[?1;3;0S" + kOnlyDeviceAttributes, "", true, false,
       false, false, false, 0, 0, -1, -1, 1024},
      // Garbage: a control byte inside a reply, a too-long sequence, an
      // endless string; none of it is a key, and DA1 after it still counts.
      {"garbage", "\x1b[?62\x01" + std::string("\x1b[") + std::string(200, '1') + "t" +
                      "\x1b_G" + std::string(3000, 'A') + "\x1b\\" + kOnlyDeviceAttributes,
       "\x01", true, false, false, false, false, 0, 0, -1, -1, 0},
      // An unterminated kitty reply cut off by the device attributes.
      {"unterminated_string", "\x1b_Gi=31;O" + kOnlyDeviceAttributes, "", true, false, false,
       false, false, 0, 0, -1, -1, 0},
      // The same past the longest string kept: cut off all the same, and the
      // keys after the device attributes are keys.
      {"long_unterminated_string",
       "\x1bP>|" + std::string(2000, 'A') + kOnlyDeviceAttributes + "Jo\r", "Jo\r", true, false,
       false, false, false, 0, 0, -1, -1, 0},
      {"long_string_cut_by_escape", "\x1b_G" + std::string(2000, 'A') + "\x1b[?62;4c\x1b[?62;4c", "",
       true, false, true, false, false, 0, 0, -1, -1, 0},
      // Cells no screen has: unknown, as if not said; a sane text area then
      // still counts.
      {"impossible_cell_size", "\x1b[6;100000;100000t" + kOnlyDeviceAttributes, "", true, false,
       false, false, false, 0, 0, -1, -1, 0},
      {"cell_size_zero_then_text_area", "\x1b[6;0;0t\x1b[4;400;640t" + kOnlyDeviceAttributes, "",
       true, false, false, false, false, -640, -400, -1, -1, 0},
      {"largest_cell_size", "\x1b[6;512;512t" + kOnlyDeviceAttributes, "", true, false, false,
       false, false, 512, 512, -1, -1, 0},
      {"cell_size_one_too_wide", "\x1b[6;16;513t" + kOnlyDeviceAttributes, "", true, false, false,
       false, false, 0, 0, -1, -1, 0},
      // Alt-P, Alt-[ or Alt-_ then Esc: both keys.
      {"alt_p_then_escape", "\x1bP\x1b", "\x1bP\x1b", false, false, false, false, false, 0, 0,
       -1, -1, 0},
      // Cut off at the end: a reply part is dropped, a lone Esc is a key.
      {"cut_off_reply", "\x1b[?62;", "", false, false, false, false, false, 0, 0, -1, -1, 0},
      {"lone_escape", "\x1b", "\x1b", false, false, false, false, false, 0, 0, -1, -1, 0},
      {"alt_bracket", "\x1b[", "\x1b[", false, false, false, false, false, 0, 0, -1, -1, 0},
  };
}

void ExpectCase(const ReaderCase& c, const ProbeReader& reader, const std::string& keys,
                const std::string& how) {
  const TerminalCapabilities& caps = reader.capabilities();
  SCOPED_TRACE(std::string(c.name) + " " + how);
  EXPECT_EQ(keys, c.keys);
  EXPECT_EQ(reader.complete(), c.complete);
  EXPECT_EQ(caps.answered, c.complete);
  EXPECT_EQ(caps.kitty_graphics, c.kitty);
  EXPECT_EQ(caps.sixel, c.sixel);
  EXPECT_EQ(caps.truecolor, c.truecolor);
  EXPECT_EQ(caps.colour256, c.colour256);
  EXPECT_EQ(caps.cell_width, c.cell_width);
  EXPECT_EQ(caps.cell_height, c.cell_height);
  EXPECT_EQ(caps.kitty_keyboard_flags, c.keyboard_flags);
  EXPECT_EQ(caps.sixel_private_registers, c.private_registers);
  EXPECT_EQ(caps.sixel_registers, c.registers);
  EXPECT_EQ(caps.name, c.terminal_name);
}

TEST(ProbeReader, RepliesWholeAndSplitAtEveryByte) {
  for (const ReaderCase& c : ReaderCases()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.replies.data());
    {
      ProbeReader reader;
      std::string keys;
      reader.Feed(bytes, c.replies.size(), keys);
      reader.Finish(keys);
      ExpectCase(c, reader, keys, "whole");
    }
    for (size_t split = 1; split < c.replies.size(); ++split) {
      ProbeReader reader;
      std::string keys;
      reader.Feed(bytes, split, keys);
      reader.Feed(bytes + split, c.replies.size() - split, keys);
      reader.Finish(keys);
      ExpectCase(c, reader, keys, "split at " + std::to_string(split));
      if (HasFailure()) return;
    }
    {
      ProbeReader reader;
      std::string keys;
      for (size_t i = 0; i < c.replies.size(); ++i) reader.Feed(bytes + i, 1, keys);
      reader.Finish(keys);
      ExpectCase(c, reader, keys, "byte by byte");
    }
  }
}

TEST(ProbeQuery, BeginsAndEndsWithDeviceAttributesAndResetsColours) {
  const std::string all = host::ProbeQuery(true);
  EXPECT_EQ(all.substr(0, 3), "\x1b[c");
  EXPECT_EQ(all.substr(all.size() - 3), "\x1b[c");
  EXPECT_EQ(host::ProbeDeviceAttributes(true), 2);
  EXPECT_EQ(host::ProbeDeviceAttributes(false), 1);
  EXPECT_NE(all.find("a=q"), std::string::npos);
  EXPECT_NE(all.find("\x1b[?u"), std::string::npos);
  EXPECT_NE(all.find("\x1b[16t"), std::string::npos);
  // The colours set for DECRQSS are reset before the end.
  EXPECT_LT(all.rfind("\x1bP$qm"), all.rfind("\x1b[0m"));
  EXPECT_EQ(host::ProbeQuery(false), "\x1b[c");
}

// The first device attributes say the terminal answers; only the last ends
// the probe. Asked only once (graphics off), the one reply ends it.
TEST(ProbeReader, FirstDeviceAttributesAnswerLastComplete) {
  std::string keys;
  ProbeReader both(true);
  both.Feed(reinterpret_cast<const uint8_t*>(kDeviceAttributes.data()), kDeviceAttributes.size(),
            keys);
  EXPECT_TRUE(both.capabilities().answered);
  EXPECT_FALSE(both.complete());
  const std::string rest = "\x1b[6;13;6t" + kDeviceAttributes;
  both.Feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), keys);
  EXPECT_TRUE(both.complete());
  EXPECT_EQ(both.capabilities().cell_width, 6);
  ProbeReader once(false);
  once.Feed(reinterpret_cast<const uint8_t*>(kDeviceAttributes.data()), kDeviceAttributes.size(),
            keys);
  EXPECT_TRUE(once.complete());
  EXPECT_EQ(keys, "");
}

TEST(ChooseGraphics, Table) {
  TerminalCapabilities kitty, sixel, sixel16, sixel8, text;
  kitty.kitty_graphics = kitty.answered = true;
  sixel.sixel = sixel.answered = true;
  sixel16 = sixel;
  sixel16.sixel_registers = 16;
  sixel8 = sixel;
  sixel8.sixel_registers = 8;
  text.answered = true;
  struct Case {
    const TerminalCapabilities* caps;
    const char *forced, *tmux, *sty, *term;
    GraphicsMethod want;
  } cases[] = {
      {&kitty, nullptr, nullptr, nullptr, "xterm-kitty", GraphicsMethod::kKitty},
      {&sixel, nullptr, nullptr, nullptr, "xterm", GraphicsMethod::kSixel},
      {&sixel16, nullptr, nullptr, nullptr, "xterm", GraphicsMethod::kSixel},
      {&sixel8, nullptr, nullptr, nullptr, "xterm", GraphicsMethod::kBlocks},
      {&text, nullptr, nullptr, nullptr, "xterm-256color", GraphicsMethod::kBlocks},
      {&kitty, nullptr, "/tmp/tmux-0/default,1,0", nullptr, "tmux-256color", GraphicsMethod::kBlocks},
      {&sixel, nullptr, nullptr, "1234.pts-0", "screen", GraphicsMethod::kBlocks},
      {&sixel, nullptr, nullptr, nullptr, "screen.xterm-256color", GraphicsMethod::kBlocks},
      {&text, "kitty", nullptr, nullptr, "xterm", GraphicsMethod::kKitty},
      {&text, "sixel", "/tmp/tmux", nullptr, "tmux", GraphicsMethod::kSixel},
      {&kitty, "blocks", nullptr, nullptr, "xterm-kitty", GraphicsMethod::kBlocks},
      {&kitty, "pixels", nullptr, nullptr, "xterm-kitty", GraphicsMethod::kKitty},  // unknown: ignored
      {&kitty, "", nullptr, nullptr, "xterm-kitty", GraphicsMethod::kKitty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseGraphics(*c.caps, c.forced, c.tmux, c.sty, c.term), c.want)
        << (c.forced ? c.forced : "-") << " " << (c.term ? c.term : "-");
  }
  TerminalCapabilities xterm, kitty_named;
  xterm.name = "XTerm(379)";
  kitty_named.name = "kitty(0.26.5)";
  struct CellsCase {
    const TerminalCapabilities* caps;
    const char *forced, *tmux, *term;
    host::BlockCells want;
  } cells[] = {
      {&xterm, nullptr, nullptr, "xterm", host::BlockCells::kBraille},
      {&kitty_named, nullptr, nullptr, "xterm-kitty", host::BlockCells::kSextants},
      {&text, nullptr, nullptr, "xterm-256color", host::BlockCells::kBraille},
      {&xterm, nullptr, "/tmp/tmux", "tmux-256color", host::BlockCells::kBraille},
      {&kitty_named, nullptr, "/tmp/tmux", "tmux-256color", host::BlockCells::kBraille},
      {&text, nullptr, nullptr, "linux", host::BlockCells::kHalves},
      {&text, "braille", nullptr, "linux", host::BlockCells::kBraille},
      {&text, "sextants", nullptr, "xterm", host::BlockCells::kSextants},
      {&xterm, "halves", nullptr, "xterm", host::BlockCells::kHalves},
      {&text, "quadrants", "/tmp/tmux", "tmux", host::BlockCells::kQuadrants},
  };
  for (const CellsCase& c : cells)
    EXPECT_EQ(host::ChooseBlockCells(*c.caps, c.forced, c.tmux, nullptr, c.term), c.want)
        << (c.forced ? c.forced : "-") << " " << c.caps->name;
  EXPECT_EQ(ChooseGraphics(kitty, "quadrants", nullptr, nullptr, "xterm-kitty"), GraphicsMethod::kBlocks);
  EXPECT_FALSE(host::TermTakesGraphicsQueries("linux"));
  EXPECT_FALSE(host::TermTakesGraphicsQueries("dumb"));
  EXPECT_TRUE(host::TermTakesGraphicsQueries("xterm-256color"));
}

// The sixel registers from the replies as the terminals gave them: said,
// else 256 for xterm (its name) and mlterm (the register query failed),
// else unknown. Only the terminal whose register query failed gets a NUL
// after each image.
TEST(SixelRegisters, AsSaidElseWhereMeasured) {
  const std::string said_1024 = "\x1b[?62;4c\x1b[?1;0;1024S\x1b[?62;4c";
  const std::string vt340 = "\x1b[?63;1;2;3;4;6;7;8;9;15;16;18;29c\x1b[?63;1;2;3;4;6;7;8;9;15;16;18;29c";
  const std::string said_zero = "\x1b[?62;4c\x1b[?1;0;0S\x1b[?62;4c";  // no count: a failure too
  struct Case {
    const char* name;
    const std::string* replies;
    int want;
    bool padded;
  } cases[] = {
      {"xterm", &kXtermVt340, 256, false}, {"mlterm", &kMlterm, 256, true},
      {"said", &said_1024, 1024, false},   {"vt340", &vt340, 0, false},
      {"kitty", &kKitty, 0, false},        {"said_zero", &said_zero, 256, true},
  };
  for (const Case& c : cases) {
    ProbeReader reader;
    std::string keys;
    reader.Feed(reinterpret_cast<const uint8_t*>(c.replies->data()), c.replies->size(), keys);
    ASSERT_TRUE(reader.complete()) << c.name;
    EXPECT_EQ(host::SixelRegisters(reader.capabilities()), c.want) << c.name;
    EXPECT_EQ(host::SixelEndPadded(reader.capabilities()), c.padded) << c.name;
    EXPECT_EQ(keys, "") << c.name;
  }
}

// The colours read back raise what the environment gave, never lower it;
// inside a multiplexer the environment's choice stands.
TEST(ProbedColourDepth, Table) {
  using host::ColourDepth;
  TerminalCapabilities both, only256, none;
  both.truecolor = both.colour256 = true;  // xterm 379's read-back
  only256.colour256 = true;                // mlterm's: 24-bit mapped to 16..255
  struct Case {
    ColourDepth environment;
    const TerminalCapabilities* caps;
    const char *tmux, *sty, *term;
    ColourDepth want;
  } cases[] = {
      {ColourDepth::k16, &both, nullptr, nullptr, "xterm", ColourDepth::kTrue},
      {ColourDepth::k16, &only256, nullptr, nullptr, "xterm", ColourDepth::k256},
      {ColourDepth::k256, &only256, nullptr, nullptr, "xterm-256color", ColourDepth::k256},
      {ColourDepth::kTrue, &only256, nullptr, nullptr, "xterm", ColourDepth::kTrue},
      {ColourDepth::kTrue, &none, nullptr, nullptr, "xterm", ColourDepth::kTrue},
      {ColourDepth::k16, &none, nullptr, nullptr, "xterm", ColourDepth::k16},
      {ColourDepth::k16, &both, nullptr, "4242.pts-1", "screen", ColourDepth::k16},
      {ColourDepth::k256, &both, "/tmp/tmux-0/default,1,0", nullptr, "tmux-256color",
       ColourDepth::k256},
      {ColourDepth::k16, &both, nullptr, nullptr, "screen.xterm-256color", ColourDepth::k16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::ProbedColourDepth(c.environment, *c.caps, c.tmux, c.sty, c.term), c.want)
        << int(c.environment) << " " << c.term << (c.sty ? " in screen" : "")
        << (c.tmux ? " in tmux" : "");
}

// ---------------------------------------------------------------- the driver

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A terminal on the master side of a pseudo-terminal: reads the questions,
// and once it has seen them all (ProbeQuery(true)) sends its replies, each
// piece after a pause, then the keys typed after them.
class ScriptedTerminal {
 public:
  ScriptedTerminal(std::vector<std::string> pieces, std::chrono::nanoseconds pause,
                   bool pause_first = true)
      : pieces_(std::move(pieces)), pause_(pause), pause_first_(pause_first) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    size.ws_xpixel = 640;
    size.ws_ypixel = 400;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedTerminal() {
    stop_ = true;
    thread_.join();
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  const std::string& seen() const { return seen_; }
  // Bytes from the terminal's side, now.
  void Type(const std::string& bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    EXPECT_EQ(n, ssize_t(bytes.size()));
  }

 private:
  void Serve() {
    const int64_t give_up = Now() + 5'000'000'000;
    const std::string query = host::ProbeQuery(true);
    while (!stop_ && Now() < give_up && seen_.find(query) == std::string::npos) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 10) > 0) {
        char buffer[512];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) seen_.append(buffer, size_t(n));
      }
    }
    for (const std::string& piece : pieces_) {
      if (stop_) return;
      if (pause_first_ || &piece != &pieces_.front()) std::this_thread::sleep_for(pause_);
      ssize_t n = write(master_, piece.data(), piece.size());
      (void)n;
    }
  }

  int master_ = -1, slave_ = -1;
  std::vector<std::string> pieces_;
  std::chrono::nanoseconds pause_;
  bool pause_first_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::string seen_;
};

TEST(ProbeTerminal, AnswersEverythingSplitAcrossReads) {
  // kitty's replies in three pieces 5 ms apart, a key typed in the middle.
  ScriptedTerminal terminal({kKitty.substr(0, 14), kKitty.substr(14, 14) + "q", kKitty.substr(28)},
                            std::chrono::milliseconds(5));
  std::string keys;
  const int64_t start = Now();
  TerminalCapabilities caps =
      host::ProbeTerminal(terminal.slave(), terminal.slave(), true, 2'000'000'000, keys);
  const int64_t took = Now() - start;
  EXPECT_TRUE(caps.answered);
  EXPECT_TRUE(caps.kitty_graphics);
  EXPECT_EQ(caps.cell_width, 9);
  EXPECT_EQ(caps.cell_height, 20);
  EXPECT_EQ(caps.kitty_keyboard_flags, 0);
  EXPECT_TRUE(caps.truecolor);
  EXPECT_EQ(keys, "q");
  // The device attributes end it, long before the deadline.
  EXPECT_LT(took, 1'000'000'000);
}

TEST(ProbeTerminal, OnlyDeviceAttributesTakesOneRoundTrip) {
  ScriptedTerminal terminal({kOnlyDeviceAttributes}, std::chrono::milliseconds(0));
  std::string keys;
  const int64_t start = Now();
  TerminalCapabilities caps =
      host::ProbeTerminal(terminal.slave(), terminal.slave(), true, 2'000'000'000, keys);
  EXPECT_LT(Now() - start, 1'000'000'000);
  EXPECT_TRUE(caps.answered);
  EXPECT_FALSE(caps.kitty_graphics);
  EXPECT_FALSE(caps.sixel);
  // No cell size in the replies: the pseudo-terminal's pixel fields.
  EXPECT_EQ(caps.cell_width, 8);
  EXPECT_EQ(caps.cell_height, 16);
  EXPECT_EQ(keys, "");
  EXPECT_NE(terminal.seen().find("a=q"), std::string::npos);
}

// A terminal that answers the first question at once and the rest only
// after the short deadline: its first reply keeps the probe waiting, and
// everything is read in the probe.
TEST(ProbeTerminal, FirstReplyWaitsForTheRest) {
  const size_t first = kKitty.find('c') + 1;
  ScriptedTerminal terminal({kKitty.substr(0, first), kKitty.substr(first)},
                            std::chrono::nanoseconds(2 * host::kProbeTimeoutNanoseconds), false);
  std::string keys;
  const int64_t start = Now();
  TerminalCapabilities caps = host::ProbeTerminal(terminal.slave(), terminal.slave(), true,
                                                  host::kProbeTimeoutNanoseconds, keys);
  EXPECT_TRUE(caps.answered);
  EXPECT_TRUE(caps.kitty_graphics);
  EXPECT_EQ(caps.name, "kitty(0.26.5)");
  EXPECT_GE(Now() - start, 2 * host::kProbeTimeoutNanoseconds);
  EXPECT_EQ(keys, "");
}

TEST(ProbeTerminal, NothingAnsweredEndsAtTheDeadline) {
  // Keys but no replies: the deadline holds and the keys stay keys.
  ScriptedTerminal terminal({"ab", "\x1b[A"}, std::chrono::milliseconds(5));
  std::string keys;
  const int64_t timeout = host::kProbeTimeoutNanoseconds;
  const int64_t start = Now();
  TerminalCapabilities caps =
      host::ProbeTerminal(terminal.slave(), terminal.slave(), true, timeout, keys);
  const int64_t took = Now() - start;
  EXPECT_FALSE(caps.answered);
  EXPECT_GE(took, timeout);
  EXPECT_LT(took, timeout + 900'000'000);
  EXPECT_EQ(keys, "ab\x1b[A");
}

TEST(ProbeTerminal, UnterminatedReplyThenNothing) {
  ScriptedTerminal terminal({"\x1b_Gi=31;OK", "x"}, std::chrono::milliseconds(5));
  std::string keys;
  TerminalCapabilities caps = host::ProbeTerminal(terminal.slave(), terminal.slave(), true,
                                                  host::kProbeTimeoutNanoseconds, keys);
  EXPECT_FALSE(caps.answered);
  EXPECT_FALSE(caps.kitty_graphics);
  EXPECT_EQ(keys, "");
}

// A terminal slow to start answers after the deadline: its replies never
// become keys, the keys around them stay in order, a lone Esc typed while
// replies are still awaited is Esc, and the capabilities are taken late.
TEST(ProbeTerminal, LateRepliesAreTakenOutOfTheKeys) {
  ScriptedTerminal terminal({"a", "\x1b", kKitty.substr(0, 30), kKitty.substr(30) + "b"},
                            std::chrono::milliseconds(150));
  std::string keys;
  ProbeReader reader;
  TerminalCapabilities caps = host::ProbeTerminal(terminal.slave(), terminal.slave(), true,
                                                  1'000'000, keys, reader);
  EXPECT_FALSE(caps.answered);
  host::Pc pc;
  host::Reset(pc);
  host::TerminalInput input(terminal.slave());
  ASSERT_TRUE(input.tty());
  input.Take(keys, Now(), pc);
  input.FilterLateReplies(reader);
  TerminalCapabilities late;
  bool took = false;
  const int64_t give_up = Now() + 5'000'000'000;
  while (Now() < give_up && !(took && pc.keys.size() >= 3)) {
    pollfd fd{terminal.slave(), POLLIN, 0};
    if (poll(&fd, 1, 5) > 0) input.Read(Now(), pc);
    input.Tick(Now(), pc);
    if (input.TakeLateCapabilities(late)) took = true;
  }
  EXPECT_TRUE(took);
  EXPECT_TRUE(late.answered);
  EXPECT_TRUE(late.kitty_graphics);
  EXPECT_EQ(late.cell_width, 9);
  std::string typed;
  for (uint16_t word : pc.keys) typed += char(word & 0xFF);
  EXPECT_EQ(typed, "a\x1b" "b");
  EXPECT_FALSE(input.TakeLateCapabilities(late));  // once
}

// Replies later than any window (a loaded machine, a slow link) are still
// known by their form: never keys, and their capabilities taken. A lone Esc
// the filter holds is Esc after a pause.
TEST(TerminalInput, RepliesAsLateAsTheyComeAreNeverKeys) {
  ScriptedTerminal terminal({}, std::chrono::milliseconds(0));
  ProbeReader reader;  // the probe's deadline passed with nothing read
  host::Pc pc;
  host::Reset(pc);
  host::TerminalInput input(terminal.slave());
  ASSERT_TRUE(input.tty());
  input.FilterLateReplies(reader);
  auto typed = [&] {
    std::string text;
    for (uint16_t word : pc.keys) text += char(word & 0xFF);
    return text;
  };
  auto arrive = [&](const std::string& bytes, int64_t at) {
    terminal.Type(bytes);
    pollfd fd{terminal.slave(), POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 5000), 1);
    input.Read(at, pc);
    input.Tick(at, pc);
  };
  // A minute on: a key, Esc alone, then the replies and a key in one read.
  int64_t t = Now() + 60'000'000'000;
  input.Tick(t, pc);
  arrive("J", t);
  arrive("\x1b", t);
  t += 30'000'000;
  input.Tick(t, pc);  // the filter lets it go
  t += 100'000'000;
  input.Tick(t, pc);  // the decoder too
  TerminalCapabilities late;
  EXPECT_FALSE(input.TakeLateCapabilities(late));
  arrive(kKitty + "o", t);
  t += 100'000'000;
  input.Tick(t, pc);
  EXPECT_EQ(typed(), "J\x1b" "o");
  ASSERT_TRUE(input.TakeLateCapabilities(late));
  EXPECT_TRUE(late.kitty_graphics);
  EXPECT_EQ(late.cell_width, 9);
  // Once the device attributes came, the filter is gone.
  arrive("x", t);
  EXPECT_EQ(typed(), "J\x1b" "ox");
}

}  // namespace
