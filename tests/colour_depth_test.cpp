// The colour depth a terminal is sent, from what its environment says.
#include "machine/host/text/colour.h"

#include <gtest/gtest.h>

namespace {

using host::ColourDepth;

const char* Name(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::k16: return "16";
    case ColourDepth::k256: return "256";
    case ColourDepth::kTrue: return "24-bit";
  }
  return "?";
}

TEST(ColourDepth, FromTheEnvironment) {
  struct Case {
    const char* name;
    const char* colorterm;
    const char* term;
    const char* tmux;
    const char* sty;
    ColourDepth depth;
  };
  const char* kTmux = "default,1234,0";
  const char* kSty = "4321.pts-0.host";
  const Case cases[] = {
      // a terminal of its own
      {"truecolor", "truecolor", "xterm-256color", nullptr, nullptr, ColourDepth::kTrue},
      {"24bit", "24bit", "xterm", nullptr, nullptr, ColourDepth::kTrue},
      {"TERM names 256", nullptr, "xterm-256color", nullptr, nullptr, ColourDepth::k256},
      {"other COLORTERM", "yes", "xterm-256color", nullptr, nullptr, ColourDepth::k256},
      {"plain xterm", nullptr, "xterm", nullptr, nullptr, ColourDepth::k16},
      {"nothing set", nullptr, nullptr, nullptr, nullptr, ColourDepth::k16},
      {"empty", "", "", "", "", ColourDepth::k16},
      // GNU screen shows 24-bit colours as garbage, whatever COLORTERM says
      {"screen, inherited truecolor", "truecolor", "screen", nullptr, kSty, ColourDepth::k16},
      {"screen-256color, inherited truecolor", "truecolor", "screen-256color", nullptr, kSty,
       ColourDepth::k256},
      {"screen.xterm-256color", "truecolor", "screen.xterm-256color", nullptr, kSty,
       ColourDepth::k256},
      {"screen over ssh (no STY)", "truecolor", "screen", nullptr, nullptr, ColourDepth::k16},
      {"STY with another TERM", "truecolor", "xterm-256color", nullptr, kSty, ColourDepth::k256},
      {"screen without COLORTERM", nullptr, "screen", nullptr, kSty, ColourDepth::k16},
      // tmux passes 24-bit colours on (or translates them), whatever its TERM
      {"tmux, TERM screen", "truecolor", "screen", kTmux, nullptr, ColourDepth::kTrue},
      {"tmux, TERM tmux-256color", "truecolor", "tmux-256color", kTmux, nullptr,
       ColourDepth::kTrue},
      {"tmux without COLORTERM", nullptr, "tmux-256color", kTmux, nullptr, ColourDepth::k256},
      {"tmux inside screen", "truecolor", "tmux-256color", kTmux, kSty, ColourDepth::kTrue},
      // both set and TERM screen*: the inner one is not known, so no 24 bits
      {"screen inside tmux, or tmux inside screen", "truecolor", "screen-256color", kTmux, kSty,
       ColourDepth::k256},
      {"empty STY is no screen", "truecolor", "xterm-256color", nullptr, "", ColourDepth::kTrue},
      {"empty TMUX is no tmux", "truecolor", "screen", "", nullptr, ColourDepth::k16},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(Name(host::DetectColourDepth(c.colorterm, c.term, c.tmux, c.sty)), Name(c.depth))
        << c.name;
}

}  // namespace
