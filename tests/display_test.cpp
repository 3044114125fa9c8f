// The VGA routines on the headless PC: retrace timing, the DAC's write
// sequence, pixel addressing and the two mode switches.
#include <string.h>

#include <algorithm>
#include <vector>

#include "display/vga.h"
#include "finale_fixture.h"
#include "machine/machine.h"

namespace {

using finale_test::ScratchTest;

// Each test runs the VGA routines inside a headless PC's Run and then compares the state they
// leave (clock, DAC table, frame buffer, mode, text screen) with values worked out separately. Run
// gives -1 when the callback reaches its end, so that check comes with every run. The retrace test
// builds a PC per case because each needs its own start time, while the others use the fixture's
// pc_. State that a later mode switch would replace is copied out within the callback.
class DisplayTest : public ScratchTest {};

// The first retrace start strictly after time t, by walking the frame starts.
int64_t NextRetraceStart(int64_t t) {
  // The test is <=, so a time exactly on a frame start moves on: FrameStart(3) gives
  // FrameStart(4), but FrameStart(13) - 1 gives FrameStart(13).
  int64_t frame = 0;
  while (host::FrameStart(frame) <= t) ++frame;
  return host::FrameStart(frame);
}

TEST_F(DisplayTest, RetraceWaitReturnsAtTheStartOfTheNextRetrace) {
  // Frame 0 starts at time 0, so the start of frame 1 is also the length of a frame.
  const int64_t frame = host::FrameStart(1);
  struct Case {
    const char* what;
    int64_t start;
  };
  // A retrace covers its first nanosecond but not start + kRetraceNanoseconds. A wait begun within
  // one must let it finish and catch the next.
  const Case cases[] = {
      {"at power-on, inside the first retrace", 0},
      {"at the very start of a retrace", host::FrameStart(3)},
      {"inside a retrace", host::FrameStart(5) + host::kRetraceNanoseconds / 2},
      {"on the last nanosecond of a retrace", host::FrameStart(7) + host::kRetraceNanoseconds - 1},
      {"just after a retrace", host::FrameStart(9) + host::kRetraceNanoseconds},
      {"in the middle of a frame", host::FrameStart(11) + frame / 2},
      {"one nanosecond before a retrace", host::FrameStart(13) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Headless h(dir_.string());
    h.time = c.start;
    int64_t first = 0, second = 0;
    std::vector<int64_t> frames;
    h.on_frame = [&](int64_t f) { frames.push_back(f); };
    // The second wait starts inside the retrace that ended the first, so it must sit that one out
    // and return one frame later.
    EXPECT_EQ(h.Run([&] {
      WaitVerticalRetrace();
      first = h.time;
      WaitVerticalRetrace();
      second = h.time;
    }), -1);
    int64_t expected = NextRetraceStart(c.start);
    // A poll may cost a little time, but the return is inside the retrace
    // that began at `expected`.
    EXPECT_GE(first, expected);
    EXPECT_LT(first, expected + host::kRetraceNanoseconds);
    EXPECT_EQ(host::FrameAt(second), host::FrameAt(first) + 1);
    EXPECT_LT(second - host::FrameStart(host::FrameAt(second)), host::kRetraceNanoseconds);
    // The frame callback must fire once per wait; a skipped or doubled retrace would change the
    // count.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], host::FrameAt(expected));
    EXPECT_EQ(frames[1], frames[0] + 1);
  }
}

TEST_F(DisplayTest, DacEntriesTakeRedGreenBlueAtTheGivenIndex) {
  struct Entry {
    uint8_t index, red, green, blue;
  };
  // Repeated indices and neighbours: each call must address its own entry
  // and leave the others alone.
  const Entry calls[] = {
      {0, 1, 2, 3},     {255, 63, 0, 31}, {17, 10, 20, 30}, {18, 40, 50, 60},
      {17, 5, 6, 7},    {17, 8, 9, 11},   {128, 0, 63, 0},  {1, 63, 63, 63},
  };
  host::Headless& h = *pc_;
  EXPECT_EQ(h.Run([&] {
    SetGraphicsMode();
    // Leave the DAC part-way through a write cycle: every call must start
    // its own by writing the index.
    machine::out_port(0x3C8, 200);
    machine::out_port(0x3C9, 33);
    for (const Entry& e : calls) SetDacEntry(e.index, e.red, e.green, e.blue);
  }), -1);

  uint8_t expected[256][3];
  memcpy(expected, host::kDefaultPalette, sizeof expected);
  // The interrupted cycle wrote only the red component of entry 200, so its green and blue keep
  // their defaults.
  expected[200][0] = 33;
  // Applied in call order, so the last call for an index wins: entry 17 ends as 8, 9, 11.
  for (const Entry& e : calls) {
    expected[e.index][0] = e.red;
    expected[e.index][1] = e.green;
    expected[e.index][2] = e.blue;
  }
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(h.pc.dac[i][k], expected[i][k]) << "entry " << i << " component " << k;
}

TEST_F(DisplayTest, PutPixelStoresAtRowTimes320PlusColumn) {
  struct Pixel {
    uint16_t x, y;
    uint8_t colour;
    uint16_t segment;
  };
  const Pixel pixels[] = {
      {0, 0, 1, 0xA000},     {319, 0, 2, 0xA000},   {0, 1, 3, 0xA000},
      {319, 199, 4, 0xA000}, {160, 100, 5, 0xA000}, {1, 115, 6, 0xA000},
      {319, 100, 7, 0xA000}, {10, 2, 8, 0xA100},  // A100:0290 is A000:1290
  };
  host::Headless& h = *pc_;
  EXPECT_EQ(h.Run([&] {
    SetGraphicsMode();
    for (const Pixel& p : pixels) PutPixel(p.x, p.y, p.colour, p.segment);
  }), -1);

  std::vector<uint8_t> expected(320 * 200, 0);
  // One segment step is 16 bytes, so the last pixel lands at 0x100 * 16 + 2 * 320 + 10 = 4746.
  for (const Pixel& p : pixels)
    expected[(p.segment - 0xA000) * 16 + p.y * 320 + p.x] = p.colour;
  const uint8_t* fb = h.pc.frame_buffer();
  for (size_t at = 0; at < expected.size(); ++at)
    ASSERT_EQ(fb[at], expected[at]) << "x " << at % 320 << " y " << at / 320;
}

TEST_F(DisplayTest, ModeSwitchesGiveABlankScreen) {
  host::Headless& h = *pc_;
  bool graphics_blank = false, default_colours = false;
  uint8_t graphics_mode = 0;
  EXPECT_EQ(h.Run([&] {
    SetGraphicsMode();
    graphics_mode = h.pc.mode;
    const uint8_t* fb = h.pc.frame_buffer();
    graphics_blank = std::all_of(fb, fb + 320 * 200, [](uint8_t b) { return b == 0; });
    default_colours = memcmp(h.pc.dac, host::kDefaultPalette, sizeof h.pc.dac) == 0;
    // Puts a non-zero pixel on the screen, so text mode is entered from a picture that is not
    // blank.
    PutPixel(5, 5, 9, kScreenSegment);
    SetTextMode();
  }), -1);
  EXPECT_EQ(graphics_mode, 0x13);
  EXPECT_TRUE(graphics_blank);
  EXPECT_TRUE(default_colours);
  EXPECT_EQ(h.pc.mode, 3);
  EXPECT_EQ(h.pc.cursor_column, 0);
  EXPECT_EQ(h.pc.cursor_row, 0);
  for (int row = 0; row < host::kTextRows; ++row)
    EXPECT_EQ(h.Row(row), std::string(80, ' ')) << "row " << row;
}

}  // namespace
