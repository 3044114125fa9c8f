#include "machine/host/text/colour.h"

#include <cstdlib>
#include <cstring>

#include "machine/host/text/sequences.h"

namespace host {
namespace {

// The 16 PC text colours in 8-bit form (the VGA's attribute palette:
// brown is (AA,55,00), not dark yellow).
constexpr uint8_t kPcColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  // Weighted for the eye, in integers.
  int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

}  // namespace

ColourDepth DetectColourDepth(const char* colorterm, const char* term, const char* tmux,
                              const char* sty) {
  auto set = [](const char* v) { return v != nullptr && v[0] != '\0'; };
  auto starts = [](const char* v, const char* prefix) {
    return v != nullptr && std::strncmp(v, prefix, std::strlen(prefix)) == 0;
  };
  // GNU screen passes 24-bit colours on as garbage, whatever COLORTERM the
  // terminal outside exported. tmux translates them for the terminal it runs
  // in, and its TERM (often screen*) is no sign of screen. Where both are
  // set and TERM does not name tmux, either may be the inner one: trust
  // neither.
  bool in_screen = set(sty) ? !starts(term, "tmux") : (!set(tmux) && starts(term, "screen"));
  if (!in_screen && colorterm &&
      (std::strstr(colorterm, "truecolor") || std::strstr(colorterm, "24bit")))
    return ColourDepth::kTrue;
  if (term && std::strstr(term, "256")) return ColourDepth::k256;
  return ColourDepth::k16;
}

uint8_t Nearest256(uint8_t r, uint8_t g, uint8_t b) {
  int ri = NearestCubeLevel(r), gi = NearestCubeLevel(g), bi = NearestCubeLevel(b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cube_distance = Distance(r, g, b, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // Grey ramp 232..255: 8, 18, ..., 238.
  int average = (r + g + b) / 3;
  int step = average < 8 ? 0 : (average - 8 + 5) / 10;
  if (step > 23) step = 23;
  int grey = 8 + 10 * step;
  int grey_distance = Distance(r, g, b, grey, grey, grey);
  return uint8_t(grey_distance < cube_distance ? 232 + step : cube);
}

uint8_t Nearest16(uint8_t r, uint8_t g, uint8_t b) {
  int best = 0, best_distance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int d = Distance(r, g, b, kPcColours[i][0], kPcColours[i][1], kPcColours[i][2]);
    if (d < best_distance) best = i, best_distance = d;
  }
  return uint8_t(best);
}

char* PutSgrColour(char* at, ColourDepth depth, bool foreground, uint8_t r, uint8_t g,
                   uint8_t b) {
  switch (depth) {
    case ColourDepth::kTrue:
      memcpy(at, foreground ? "38;2;" : "48;2;", 5);
      at = PutNumber(at + 5, r);
      *at++ = ';';
      at = PutNumber(at, g);
      *at++ = ';';
      return PutNumber(at, b);
    case ColourDepth::k256:
      memcpy(at, foreground ? "38;5;" : "48;5;", 5);
      return PutNumber(at + 5, Nearest256(r, g, b));
    case ColourDepth::k16: {
      // PC colour bits are blue 1, green 2, red 4, bright 8; ANSI's are
      // red 1, green 2, blue 4, and bright is the 90/100 range.
      uint8_t pc = Nearest16(r, g, b);
      unsigned ansi = ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
      unsigned base = (pc & 8) ? (foreground ? 90 : 100) : (foreground ? 30 : 40);
      return PutNumber(at, base + ansi);
    }
  }
  return at;
}

void AppendSgrColour(std::string& out, ColourDepth depth, bool foreground,
                     uint8_t r, uint8_t g, uint8_t b) {
  char sgr[16];
  out.append(sgr, size_t(PutSgrColour(sgr, depth, foreground, r, g, b) - sgr));
}

}  // namespace host
