// The real nalvi in a pseudo-terminal whose replies to the start-up
// questions are scripted: what it then sends. The kitty keyboard protocol
// pushed and popped again at the exit, colours read back used, and the
// finale as one kitty image that is re-fitted on a resize, taken off when
// the text screen returns, and whose pace holds while the terminal stops
// reading.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_terminal.h"
#include "tests/terminal/run_support.h"

namespace {

using namespace std::chrono_literals;
using pty_terminal::PtyTerminal;
using Clock = std::chrono::steady_clock;

constexpr int kPromptRow = 15;  // " Real name:"

// Device attributes: the probe asks them first and last; the last reply
// ends it.
const std::string kDeviceAttributes = "\x1b[?62;22c";
// The probe's last questions: XTVERSION, then the device attributes.
const std::string kQuestionsEnd = "\x1b[>0q\x1b[c";

// How often `needle` is in `haystack`.
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// Where `out` begins a sequence inside a string (kitty's APC, sixel's DCS):
// the offset, or npos. In a string an Esc may only begin its terminator;
// anything else there is taken for the string's data, or garbles it.
size_t SequenceInsideString(const std::string& out) {
  bool in_string = false;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b') continue;
    const char next = out[i + 1];
    if (in_string) {
      if (next != '\\') return i;
      in_string = false;
    } else if (next == '_' || next == 'P') {
      in_string = true;
    }
    ++i;
  }
  return std::string::npos;
}

class ScriptedRun : public ::testing::Test {
 protected:
  // Starts nalvi; `replies` are what the terminal answers to the probe.
  void Start(int columns, int rows, const std::string& replies,
             std::vector<std::string> environment = {"TERM=xterm"}) {
    terminal = std::make_unique<PtyTerminal>(columns, rows);
    terminal->Start(run_support::Binary(), environment, scratch.str());
    // Answered once asked, as a terminal does: the first device attributes,
    // then the rest (which ends with the last).
    ASSERT_TRUE(terminal->WaitFor(
        [&] { return terminal->output().find(kQuestionsEnd) != std::string::npos; }, 10s));
    terminal->Send(kDeviceAttributes + replies);
  }
  bool WaitForPrompt() {
    return terminal->WaitFor([&] { return terminal->Row(kPromptRow) == " Real name:"; }, 10s);
  }
  // Through the interview to the finale's first picture (`marker` in the
  // output); false if it does not come.
  bool ToTheFinale(const std::string& marker) {
    if (!WaitForPrompt()) return false;
    terminal->Send(run_support::JourneyKeys("typical"));
    auto credit = [&] {
      for (int r = 0; r < terminal->rows(); ++r)
        if (terminal->Row(r).rfind("By PelgravoN (", 0) == 0) return true;
      return false;
    };
    if (!terminal->WaitFor(credit, 10s)) return false;
    terminal->Send("x");
    return terminal->WaitFor([&] { return terminal->output().find(marker) != std::string::npos; },
                             20s);
  }
  run_support::Scratch scratch;
  std::unique_ptr<PtyTerminal> terminal;
};

// Where the terminal has the kitty keyboard protocol, only its first flag
// is pushed, and popped again on the way out (here the interrupt key);
// elsewhere neither is ever sent.
TEST_F(ScriptedRun, KeyboardProtocolPushedAndPoppedAgain) {
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "offered" : "not offered");
    Start(80, 25, (offered ? "\x1b[?0u" : "") + kDeviceAttributes);
    ASSERT_TRUE(WaitForPrompt());
    terminal->Send("\x03");
    const int status = terminal->WaitExit(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string& out = terminal->output();
    EXPECT_EQ(Count(out, "\x1b[>1u"), offered ? 1u : 0u);
    EXPECT_EQ(Count(out, "\x1b[<u"), offered ? 1u : 0u);
    if (offered) {
      EXPECT_LT(out.find("\x1b[>1u"), out.find("\x1b[<u"));
    }
    EXPECT_EQ(out.find("\x1b[>3u"), std::string::npos);
  }
}

// The banner's green in 24 bits where the terminal read a 24-bit colour
// back as set, though TERM and COLORTERM say nothing of it; in 256 where
// it kept only an index; in 16 where it said nothing.
TEST_F(ScriptedRun, ColoursAsTheTerminalReadThemBack) {
  struct Case {
    const char* name;
    std::string replies;
    const char* want;  // the banner's foreground as sent
  } cases[] = {
      {"24-bit", "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP1$r0;38:5:123m\x1b\\" + kDeviceAttributes,
       "38;2;0;170;0"},
      {"256", "\x1bP1$r0;38;5;16m\x1b\\\x1bP1$r0;38;5;123m\x1b\\" + kDeviceAttributes, "38;5;34"},
      {"16", kDeviceAttributes, "\x1b[32;40m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(80, 25, c.replies);
    ASSERT_TRUE(WaitForPrompt());
    // What came after the questions.
    const std::string& all = terminal->output();
    const std::string out = all.substr(all.find(kQuestionsEnd) + kQuestionsEnd.size());
    EXPECT_NE(out.find(c.want), std::string::npos) << out.substr(0, 300);
    if (std::string(c.name) != "24-bit") {
      EXPECT_EQ(out.find("38;2;"), std::string::npos);
    }
    terminal->Send("\x03");
    ASSERT_TRUE(WIFEXITED(terminal->WaitExit(10s)));
  }
}

// kitty: the finale as one image, replaced when the terminal grows (the
// new one at the new scale), deleted when the text screen returns; and the
// pass ends on time though the terminal stopped reading for seconds.
TEST_F(ScriptedRun, KittyImageRefittedOnResizeAndTakenOffAtTheEnd) {
  // kitty's answers: graphics, cells of 8x16 pixels.
  Start(80, 25, "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t" + kDeviceAttributes);
  ASSERT_TRUE(ToTheFinale("\x1b_Ga=T")) << terminal->output().size();
  const auto finale_start = Clock::now();
  // 80x25 cells of 8x16: 640x400 pixels, scale 2.
  auto placement = [&](size_t from) {
    const std::string& out = terminal->output();
    const size_t at = out.find("\x1b_Ga=T", from);
    return at == std::string::npos ? std::string() : out.substr(at, out.find(';', at) - at);
  };
  const std::string first = placement(0);
  EXPECT_NE(first.find(",s=640,"), std::string::npos) << first;
  EXPECT_NE(first.find(",v=400,"), std::string::npos) << first;

  // A stall: nothing read for 4 s; the picture's frames are skipped, never
  // the program's clock.
  std::this_thread::sleep_for(4s);
  terminal->Pump(100ms);
  const size_t before_resize = terminal->output().size();
  terminal->Resize(160, 50);  // 1280x800: scale 4
  ASSERT_TRUE(terminal->WaitFor([&] { return !placement(before_resize).empty(); }, 5s));
  const std::string second = placement(before_resize);
  EXPECT_NE(second.find(",s=1280,"), std::string::npos) << second;
  EXPECT_NE(second.find(",v=800,"), std::string::npos) << second;
  // One image id: the old one deleted before the new one is placed.
  const std::string& out = terminal->output();
  const size_t deleted = out.find("\x1b_Ga=d,d=I,i=20033", before_resize);
  EXPECT_LT(deleted, out.find("\x1b_Ga=T", before_resize));
  EXPECT_NE(first.find(",i=20033,"), std::string::npos);
  EXPECT_NE(second.find(",i=20033,"), std::string::npos);

  terminal->Send("y");  // ends the scroll loop after its pass
  const int status = terminal->WaitExit(40s);
  const auto took = Clock::now() - finale_start;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // One pass is 1054 frames of 70.086 Hz: 15.04 s. A program that waited
  // for the stalled terminal would take the stall longer.
  EXPECT_LT(took, 15s + 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  // The image is deleted once the text screen is back: after the last
  // picture, before the credit line.
  const size_t last_picture = out.rfind("\x1b_Ga=");
  ASSERT_NE(last_picture, std::string::npos);
  EXPECT_EQ(out.compare(last_picture, 6, "\x1b_Ga=d"), 0) << out.substr(last_picture, 40);
  // The last words on the main screen: the credit line.
  // Nothing of the questions was left on it.
  EXPECT_EQ(terminal->Row(0), "BY PelgravoN");
  for (int r = 1; r < terminal->rows(); ++r) EXPECT_EQ(terminal->Row(r), "") << r;
}

// A frame cut off at a resize (the terminal had stopped reading, here
// three times) ends its image string before the next frame begins: no
// sequence ever starts inside a string.
TEST_F(ScriptedRun, CutFramesEndTheirStringFirst) {
  Start(80, 25, "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t" + kDeviceAttributes);
  ASSERT_TRUE(ToTheFinale("\x1b_Ga=T")) << terminal->output().size();
  const int sizes[][2] = {{160, 50}, {100, 40}, {120, 45}};
  for (const auto& size : sizes) {
    // Not read for a second: the frame under way is stuck part-written.
    std::this_thread::sleep_for(1s);
    const size_t before = terminal->output().size();
    terminal->Resize(size[0], size[1]);
    const std::string scale = ",s=" + std::to_string(size[0] * 8 / 320 * 320) + ",";
    ASSERT_TRUE(terminal->WaitFor(
        [&] {
          const size_t at = terminal->output().find("\x1b_Ga=T", before);
          return at != std::string::npos &&
                 terminal->output().find(scale, at) != std::string::npos;
        },
        10s));
  }
  terminal->Send("\x03");  // taken once the pass has ended
  const int status = terminal->WaitExit(40s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  const std::string& out = terminal->output();
  const size_t at = SequenceInsideString(out);
  EXPECT_EQ(at, std::string::npos) << out.substr(at < 60 ? 0 : at - 60, 120);
}

// What a terminal answers never becomes keys nor unbounded work: replies
// long after the deadline, a reply string past the longest kept and never
// ended, a cell no screen has. The name typed meanwhile is echoed whole;
// the finale is drawn within bounds.
TEST_F(ScriptedRun, RepliesNeverBecomeKeysNorUnboundedWork) {
  struct Case {
    const char* name;
    std::string replies;       // at once
    std::string late_replies;  // after 6 s, once "Jo" is typed
    bool finale;               // on to the finale, drawn in blocks
  } cases[] = {
      {"late replies", "", "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1bP>|XTerm(379)\x1b\\" + kDeviceAttributes,
       false},
      {"long unterminated string", "\x1bP>|" + std::string(2000, 'A') + kDeviceAttributes, "",
       false},
      {"impossible cell size", "\x1b_Gi=31;OK\x1b\\\x1b[6;100000;100000t" + kDeviceAttributes, "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(80, 25, c.replies);
    ASSERT_TRUE(WaitForPrompt());
    terminal->Send("Jo");
    if (!c.late_replies.empty()) {
      ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(kPromptRow) == " Real name:Jo"; },
                                    10s));
      std::this_thread::sleep_for(6s);
      terminal->Send(c.late_replies);
      terminal->Pump(300ms);
    }
    EXPECT_TRUE(terminal->WaitFor([&] { return terminal->Row(kPromptRow) == " Real name:Jo"; },
                                  10s))
        << terminal->Row(kPromptRow);
    terminal->Send("\x1b");  // Esc: the line erased, the prompt as it was
    EXPECT_TRUE(terminal->WaitFor([&] { return terminal->Row(kPromptRow) == " Real name:"; }, 10s))
        << terminal->Row(kPromptRow);
    if (c.finale) {
      const size_t before = terminal->output().size();
      EXPECT_TRUE(ToTheFinale("\xe2\xa0"));  // Braille cells, not an image
      terminal->Pump(500ms);
      EXPECT_EQ(terminal->output().find("\x1b_Ga=T"), std::string::npos);
      EXPECT_LT(terminal->output().size() - before, size_t(4) << 20);
    }
    terminal->Send("\x03");  // in the finale taken once the pass has ended
    const int status = terminal->WaitExit(40s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
  }
}

// Keys typed ahead, before nalvi has the terminal (a build or the shell
// still running), came through the line discipline, which made each
// Return a line feed: they are the answers they were meant to be. A line
// feed typed once nalvi has the terminal is Ctrl-J, ignored as ever.
TEST_F(ScriptedRun, KeysTypedAheadKeepTheirEnter) {
  terminal = std::make_unique<PtyTerminal>(80, 25);
  ASSERT_NE(terminal->Modes().c_iflag & ICRNL, 0u);  // as a shell leaves it
  const std::string keys = run_support::JourneyKeys("typical");
  const size_t third = keys.find("none");
  terminal->Send(keys.substr(0, third));  // two answers typed ahead
  terminal->Start(run_support::Binary(), {"TERM=xterm"}, scratch.str());
  ASSERT_TRUE(terminal->WaitFor(
      [&] { return terminal->output().find("\x1b[c") != std::string::npos; }, 10s));
  terminal->Send(kDeviceAttributes);
  ASSERT_TRUE(terminal->WaitFor([&] { return terminal->Row(kPromptRow + 2) == "   Past Groups:"; },
                                10s))
      << terminal->Row(kPromptRow) << "\n" << terminal->Row(kPromptRow + 1);
  EXPECT_EQ(terminal->Row(kPromptRow), " Real name:Ada Vexley");
  EXPECT_EQ(terminal->Row(kPromptRow + 1), "  Nick:vex");
  terminal->Send(std::string("\n").append(keys, third));
  auto credit = [&] {
    for (int r = 0; r < terminal->rows(); ++r)
      if (terminal->Row(r).rfind("By PelgravoN (", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(terminal->WaitFor(credit, 10s));
  terminal->Send("\x03");
  const int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(run_support::ReadFile(scratch.str() + "/nalvi.app"),
            run_support::ReadFile(std::string(NALVI_SOURCE_DIR) + "/tests/journeys/typical.app"));
}

// A paste far beyond the line: the keys are taken in order (the line shows
// the paste's first 126 characters) and the interrupt key still gets
// through. Whether the key queue also overflows (and the bell rings)
// depends on how far the program falls behind the pty, which is the
// machine's load, so it is not asked here.
TEST_F(ScriptedRun, APasteBeyondTheLineKeepsItsFirstKeysInOrder) {
  Start(80, 25, kDeviceAttributes);
  ASSERT_TRUE(WaitForPrompt());
  std::string paste;
  for (int i = 0; paste.size() < (1u << 20); ++i) paste += char('a' + i % 26);
  terminal->Send(paste);
  // " Real name:" and 69 characters, the other 57 wrapped onto the next row.
  EXPECT_TRUE(terminal->WaitFor(
      [&] {
        return terminal->Row(kPromptRow) == " Real name:" + paste.substr(0, 69) &&
               terminal->Row(kPromptRow + 1) == paste.substr(69, 57);
      },
      10s))
      << terminal->Row(kPromptRow) << "\n" << terminal->Row(kPromptRow + 1);
  terminal->Send("\x03");
  const int status = terminal->WaitExit(10s);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(run_support::ReadFile(scratch.str() + "/nalvi.app"), "General Info\r\nreal name:");
}

// Inside tmux and GNU screen, real ones, in a terminal that offers kitty
// graphics: the finale comes out in Braille patterns, and no image command
// reaches the terminal outside.
TEST_F(ScriptedRun, MultiplexersGetBraille) {
  for (const char* multiplexer : {"tmux", "screen"}) {
    SCOPED_TRACE(multiplexer);
    const std::string dir = scratch.str();
    const std::string nalvi = run_support::Binary();
    std::string launch = dir + "/launch-" + multiplexer;
    std::string command, quit;
    if (std::string(multiplexer) == "tmux") {
      command = "exec tmux -S '" + dir + "/tmux.sock' -f /dev/null new-session -c '" + dir +
                "' \"exec '" + nalvi + "'\"";
      quit = "tmux -S '" + dir + "/tmux.sock' kill-server";
    } else {
      std::filesystem::create_directory(dir + "/screens");
      std::filesystem::permissions(dir + "/screens", std::filesystem::perms::owner_all);
      command = "cd '" + dir + "' && exec screen -c /dev/null -S nalvi '" + nalvi + "'";
      quit = "SCREENDIR='" + dir + "/screens' screen -S nalvi -X quit";
    }
    {
      std::ofstream script(launch);
      script << "#!/bin/sh\n" << command << "\n";
    }
    std::filesystem::permissions(launch, std::filesystem::perms::owner_all);
    const char* path = getenv("PATH");
    terminal = std::make_unique<PtyTerminal>(80, 25);
    terminal->Start(launch,
                    {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                     "HOME=" + dir, "SCREENDIR=" + dir + "/screens", "SHELL=/bin/sh"},
                    dir);
    // The outer terminal's answers, for whoever asks: it has kitty graphics.
    terminal->Send("\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t" + kDeviceAttributes);
    const bool reached = ToTheFinale("\xe2\xa0");  // a Braille pattern, U+2801 on
    auto picture_cells = [&] {
      int count = 0;
      for (int r = 0; r < terminal->rows(); ++r)
        for (int c = 0; c < terminal->columns(); ++c) {
          const uint32_t ch = terminal->Char(c, r);
          count += ch > 0x2800 && ch <= 0x28FF;
        }
      return count;
    };
    const bool drawn = reached && terminal->WaitFor([&] { return picture_cells() > 20; }, 10s);
    const std::string& out = terminal->output();
    // No image, and no question that the multiplexer shows (tmux takes an
    // unknown string for the pane's title).
    const bool images = out.find("\x1b_Ga=") != std::string::npos ||
                        out.find("q\"1;1;") != std::string::npos;
    bool question_shown = false;
    for (int r = 0; r < terminal->rows(); ++r)
      if (terminal->Row(r).find("a=q") != std::string::npos ||
          terminal->Row(r).find("$q") != std::string::npos)
        question_shown = true;
    std::string screen;
    for (int r = 0; r < terminal->rows(); ++r) screen.append("|").append(terminal->Row(r)).append("\n");
    EXPECT_EQ(system(quit.c_str()), 0);
    terminal.reset();
    EXPECT_TRUE(reached) << screen;
    EXPECT_TRUE(drawn) << screen;
    EXPECT_FALSE(images);
    EXPECT_FALSE(question_shown) << screen;
  }
}

}  // namespace
