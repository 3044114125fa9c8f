// Colours as the terminal is told them, against a table worked out by hand:
// the 16 text colours, a few DAC colours, and colours either side of where
// the choice of palette entry turns.
//
// How the 256-colour entries were worked out: each channel goes to the
// nearest level of the cube 0, 95, 135, 175, 215, 255 (entry 16 + 36r + 6g +
// b); a grey goes to the nearest step of the ramp 8, 18, ..., 238 (entry 232
// + step) when that is nearer, by the distance 3 dr^2 + 4 dg^2 + 2 db^2, than
// the cube's colour. The 16-colour numbers are the nearest by that distance
// of the PC's colours, brown being (170,85,0).
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "machine/host/text/colour.h"

namespace {

using host::ColourDepth;

struct Case {
  const char* what;
  uint8_t r, g, b;   // 8-bit
  int index256;      // xterm palette entry
  int pc16;          // PC colour number
  const char* sgr16; // foreground SGR at 16 colours
};

std::string Sgr(ColourDepth depth, bool foreground, const Case& c) {
  std::string out;
  host::AppendSgrColour(out, depth, foreground, c.r, c.g, c.b);
  return out;
}

void Check(const Case& c) {
  SCOPED_TRACE(::testing::Message() << c.what << " (" << int(c.r) << "," << int(c.g) << ","
                                    << int(c.b) << ")");
  EXPECT_EQ(int(host::Nearest256(c.r, c.g, c.b)), c.index256);
  EXPECT_EQ(Sgr(ColourDepth::k256, true, c), "38;5;" + std::to_string(c.index256));
  EXPECT_EQ(Sgr(ColourDepth::k256, false, c), "48;5;" + std::to_string(c.index256));
  if (c.pc16 < 0) return;
  EXPECT_EQ(int(host::Nearest16(c.r, c.g, c.b)), c.pc16);
  std::string foreground = c.sgr16;
  EXPECT_EQ(Sgr(ColourDepth::k16, true, c), foreground);
  // The background of the same colour is ten on: 40-47, 100-107.
  EXPECT_EQ(Sgr(ColourDepth::k16, false, c), std::to_string(std::stoi(foreground) + 10));
}

TEST(ColourTable, TheSixteenTextColours) {
  const Case cases[] = {
      {"black", 0, 0, 0, 16, 0, "30"},
      {"blue", 0, 0, 170, 19, 1, "34"},
      {"green", 0, 170, 0, 34, 2, "32"},
      {"cyan", 0, 170, 170, 37, 3, "36"},
      {"red", 170, 0, 0, 124, 4, "31"},
      {"magenta", 170, 0, 170, 127, 5, "35"},
      {"brown", 170, 85, 0, 130, 6, "33"},
      {"light grey", 170, 170, 170, 248, 7, "37"},  // grey 168 beats the cube's 175
      {"dark grey", 85, 85, 85, 240, 8, "90"},      // grey 88 beats the cube's 95
      {"light blue", 85, 85, 255, 63, 9, "94"},
      {"light green", 85, 255, 85, 83, 10, "92"},
      {"light cyan", 85, 255, 255, 87, 11, "96"},
      {"light red", 255, 85, 85, 203, 12, "91"},
      {"light magenta", 255, 85, 255, 207, 13, "95"},
      {"yellow", 255, 255, 85, 227, 14, "93"},
      {"white", 255, 255, 255, 231, 15, "97"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ColourTable, DacColours) {
  // 6-bit DAC values and their 8-bit forms, (v * 255 + 31) / 63 by hand.
  struct Dac {
    uint8_t r, g, b;
    Case expected;
  };
  const Dac cases[] = {
      {42, 21, 0, {"the DAC's brown", 170, 85, 0, 130, 6, "33"}},
      {63, 32, 0, {"orange: light red is nearer than brown", 255, 130, 0, 208, 12, "91"}},
      {20, 40, 60, {"sky blue", 81, 162, 243, 75, 9, "94"}},
      {10, 10, 10, {"near black: a ramp grey", 40, 40, 40, 235, 0, "30"}},
      {31, 31, 31, {"grey below the middle", 125, 125, 125, 244, 8, "90"}},
      {32, 32, 32, {"grey above the middle", 130, 130, 130, 244, 7, "37"}},
  };
  for (const Dac& d : cases) {
    EXPECT_EQ(host::Expand6(d.r), d.expected.r) << d.expected.what;
    EXPECT_EQ(host::Expand6(d.g), d.expected.g) << d.expected.what;
    EXPECT_EQ(host::Expand6(d.b), d.expected.b) << d.expected.what;
    Check(d.expected);
  }
}

TEST(ColourTable, EitherSideOfEachTurn) {
  // Red against full green and no blue: no grey comes near, so only the red
  // level moves, across the middles 47.5, 115, 155, 195 and 235.
  // Greys either side of a ramp step, and where the ramp and the cube's
  // greys take turns.
  const Case cases[] = {
      {"red 47", 47, 255, 0, 46, -1, ""},
      {"red 48", 48, 255, 0, 82, -1, ""},
      {"red 114", 114, 255, 0, 82, -1, ""},
      {"red 116", 116, 255, 0, 118, -1, ""},
      {"red 154", 154, 255, 0, 118, -1, ""},
      {"red 156", 156, 255, 0, 154, -1, ""},
      {"red 194", 194, 255, 0, 154, -1, ""},
      {"red 196", 196, 255, 0, 190, -1, ""},
      {"red 234", 234, 255, 0, 190, -1, ""},
      {"red 236", 236, 255, 0, 226, -1, ""},
      {"grey 12", 12, 12, 12, 232, -1, ""},
      {"grey 14", 14, 14, 14, 233, -1, ""},
      {"grey 91: the ramp's 88 beats the cube's 95", 91, 91, 91, 240, -1, ""},
      {"grey 93: the cube's 95 beats the ramp's 98", 93, 93, 93, 59, -1, ""},
      {"grey 95: the cube's own", 95, 95, 95, 59, -1, ""},
      {"grey 97: the ramp's 98 beats the cube's 95", 97, 97, 97, 241, -1, ""},
      {"grey 128: the ramp's own", 128, 128, 128, 244, -1, ""},
      {"grey 135: the cube's own", 135, 135, 135, 102, -1, ""},
      {"grey 238: the ramp's last", 238, 238, 238, 255, -1, ""},
      {"grey 245: still the ramp", 245, 245, 245, 255, -1, ""},
      {"grey 250: the cube's white", 250, 250, 250, 231, -1, ""},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
