// The emulated PC itself: the retrace clock of port 3DAh, the DAC, the video
// modes, BIOS scrolling, memory mapping, keys, the heap block, the exit path
// and code locations.
#include <gtest/gtest.h>
#include <link.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/host/headless/headless.h"
#include "machine/host/pc/changes.h"
#include "machine/host/pc/pc.h"
#include "machine/machine.h"

namespace {

namespace fs = std::filesystem;
using host::FrameAt;
using host::FrameStart;
using host::Headless;
using host::kRetraceNanoseconds;

// The VGA status port. Bit 3 (value 8) is set during the vertical retrace, and that is the bit the
// wait below polls; the tests expect 09h inside a retrace and 00h outside it.
constexpr uint16_t kStatus = 0x3DA;
// The frame period cut to whole nanoseconds. The true period has a fraction, so the distance
// between two starts is this value or one more.
constexpr int64_t kFrameNs = host::kFramePeriodPicoseconds / 1000;

// A current directory for the PC; these tests touch no files.
class PcTest : public ::testing::Test {
 protected:
  PcTest() : pc_(::testing::TempDir()) {}
  Headless pc_;
};

// The program's wait: out of a retrace in progress, then into the next one.
// Returns the number of port reads it took; gives up (-1) after many, so a
// clock that never shows the edge fails the test instead of hanging it.
int WaitRetrace() {
  // Far above the few reads a working clock needs, so reaching it means that the bit is stuck.
  constexpr int kGiveUp = 10000;
  // The count starts at 1 for the read that opens the first loop, and each repeat adds one. The
  // increment between the loops does the same for the second loop.
  int polls = 1;
  while (machine::in_port(kStatus) & 8)
    if (++polls > kGiveUp) return -1;
  ++polls;
  while (!(machine::in_port(kStatus) & 8))
    if (++polls > kGiveUp) return -1;
  return polls;
}

// ---- the retrace clock

TEST(FrameClock, StartsAreExactWholeFramesWithoutDrift) {
  // A million frames later a retrace starts exactly a million periods on.
  EXPECT_EQ(FrameStart(1000000), host::kFramePeriodPicoseconds * 1000000 / 1000);
  // Small frame numbers, and some so large that a rounding error added up frame by frame would
  // have grown visible.
  for (int64_t frame : {int64_t(0), int64_t(1), int64_t(69), int64_t(70086),
                        int64_t(123456789), int64_t(1) << 38}) {
    SCOPED_TRACE(frame);
    int64_t start = FrameStart(frame);
    int64_t gap = FrameStart(frame + 1) - start;
    // Starts are rounded to whole nanoseconds one at a time, so neighbouring frames may differ by
    // one.
    EXPECT_TRUE(gap == kFrameNs || gap == kFrameNs + 1) << gap;
    EXPECT_EQ(FrameAt(start), frame);
    EXPECT_EQ(FrameAt(start + gap - 1), frame);
    // FrameAt undoes FrameStart up to the last nanosecond of a frame. For frame 0 the instant
    // before its start must give -1, so the conversion has to round down there too.
    EXPECT_EQ(FrameAt(start - 1), frame - 1);
  }
}

// The retrace covers the first kRetraceNanoseconds of a frame: its last nanosecond still shows the
// bit and the next one does not. Both edges are tried in the first frame and in a later one.
TEST(RetraceBit, FollowsTheClockAndAFirstPollNeverSleeps) {
  struct Case {
    int64_t frame, at;  // at: from the start of `frame`
    uint8_t status;
  } cases[] = {
      {0, 0, 0x09},  // power-on
      {0, kRetraceNanoseconds - 1, 0x09},
      {0, kRetraceNanoseconds, 0x00},
      {7, 0, 0x09},
      {7, kRetraceNanoseconds - 1, 0x09},
      {7, kRetraceNanoseconds, 0x00},
      {7, kFrameNs / 2, 0x00},
      {7, kFrameNs - 1, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " + " << c.at);
    // A new PC for each case, because the rule is about the first poll; later polls may move the
    // clock on.
    Headless pc(::testing::TempDir());
    pc.time = FrameStart(c.frame) + c.at;
    uint8_t status = 0xFF;
    pc.Run([&] { status = machine::in_port(kStatus); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(pc.time, FrameStart(c.frame) + c.at) << "a first poll must not sleep";
  }
}

TEST(RetraceWait, ReturnsAtTheStartOfTheNextRetrace) {
  // Wherever the wait begins in frame 3, even inside its retrace, it ends at
  // the start of frame 4's retrace.
  for (int64_t offset : {int64_t(0), int64_t(1), kRetraceNanoseconds - 1, kRetraceNanoseconds,
                         kRetraceNanoseconds + 1, kFrameNs / 2, kFrameNs - 1}) {
    SCOPED_TRACE(offset);
    Headless pc(::testing::TempDir());
    pc.time = FrameStart(3) + offset;
    int polls = 0;
    pc.Run([&] { polls = WaitRetrace(); });
    // A wait that starts inside frame 3's retrace must not return for that one, as the program
    // would then draw two frames in one.
    EXPECT_EQ(pc.time, FrameStart(4));
    EXPECT_GT(polls, 0);
    // At most two reads for each of the two loops: one that sees the old state and one that sees
    // the change.
    EXPECT_LE(polls, 4);
  }
}

// Simulates a program that does nothing but wait for frame after frame. The run begins in frame
// 10, so wait i has to end exactly at the start of frame 11 + i.
TEST(RetraceWait, BackToBackWaitsAreOneFrameApartAndCostFewPolls) {
  constexpr int kWaits = 500;
  Headless pc(::testing::TempDir());
  pc.time = FrameStart(10) + kFrameNs / 3;
  std::vector<int64_t> frames_seen;
  pc.on_frame = [&](int64_t frame) { frames_seen.push_back(frame); };
  std::vector<int64_t> returned_at;
  int polls = 0;
  pc.Run([&] {
    for (int i = 0; i < kWaits; ++i) {
      int n = WaitRetrace();
      // A failed ASSERT leaves only this lambda and not the test, so the number of entries is
      // checked again after the run.
      ASSERT_GT(n, 0) << "wait " << i << " never ended";
      polls += n;
      returned_at.push_back(pc.time);
    }
  });
  ASSERT_EQ(returned_at.size(), size_t(kWaits));
  for (int i = 0; i < kWaits; ++i) ASSERT_EQ(returned_at[i], FrameStart(11 + i)) << i;
  // Each frame is announced once, as it becomes due.
  ASSERT_EQ(frames_seen.size(), size_t(kWaits));
  // A frame skipped or announced twice would shift all the numbers after it.
  for (int i = 0; i < kWaits; ++i) ASSERT_EQ(frames_seen[i], 11 + i) << i;
  // No spinning: a handful of port reads per frame.
  EXPECT_LE(polls, 3 * kWaits + 1);
}

// A frontend with a clock that keeps running, like a real one: every look at
// it costs a microsecond and every sleep wakes up late, past the end of the
// retrace it waited for.
class LateClock : public host::Frontend {
 public:
  int64_t t = 0;
  int sleeps = 0;
  // Time moves with each look, so code that polls without sleeping still gets somewhere, and two
  // looks never give the same time.
  int64_t now() override { return t += 1000; }
  void sleep_until(int64_t until, bool) override {
    ++sleeps;
    // Wakes 150000 ns after the time asked for. If the clock is already past that point it stays
    // where it is, so it does not run backwards.
    if (until + 150000 > t) t = until + 150000;
  }
  void poll_input(bool) override {}
  bool input_ended() const override { return false; }
  void wait_input() override {}
  void close() override {}
  void standard_output(const char*, size_t) override {}
  [[noreturn]] void exit(int) override { abort(); }
};

// With such a host a retrace may be over before the program polls again. The PC must show it all
// the same, otherwise each wait would lose a frame.
TEST(RetraceWait, AHostThatWakesLateStillSeesEveryRetrace) {
  // Built from host::Pc directly, so that LateClock can be its frontend.
  host::Pc pc;
  host::Reset(pc);
  LateClock clock;
  pc.frontend = &clock;
  clock.t = FrameStart(2) + kFrameNs / 2;
  // The machine:: calls act on the PC that the_pc points to. The old pointer is put back at the
  // end, since this PC lives only as long as the test.
  host::Pc* saved = host::the_pc;
  host::the_pc = &pc;
  constexpr int kWaits = 200;
  int polls = 0;
  for (int i = 0; i < kWaits; ++i) {
    int n = WaitRetrace();
    EXPECT_GT(n, 0) << "wait " << i << " never ended";
    EXPECT_EQ(FrameAt(clock.t), 3 + i) << "wait " << i << " lost a frame";
    // Leaves the loop at the first failure, so that one lost frame does not bring 200 reports.
    // EXPECT and break are used where an ASSERT would return without putting the_pc back.
    if (n < 0 || FrameAt(clock.t) != 3 + i) break;
    polls += n;
  }
  host::the_pc = saved;
  // One sleep to get out of a retrace and one to reach the next.
  EXPECT_LE(clock.sleeps, 2 * kWaits);
  EXPECT_LE(polls, 3 * kWaits + 1);
}

// ---- DAC and video modes

TEST_F(PcTest, DacWriteCycleAdvancesAfterBlueAndRestartsOnIndex) {
  pc_.Run([] {
    machine::out_port(0x3C8, 10);
    // The DAC keeps the low 6 bits: 41h becomes 1 and FFh becomes 63.
    for (uint8_t v : {0x41, 2, 3, 4, 0xFF, 6}) machine::out_port(0x3C9, v);
    // An index write in mid-entry starts the next entry afresh at red.
    machine::out_port(0x3C8, 20);
    // Only the red of entry 20 is written before the index moves, so its green and blue must still
    // be the default ones.
    machine::out_port(0x3C9, 7);
    machine::out_port(0x3C8, 30);
    for (uint8_t v : {8, 9, 10}) machine::out_port(0x3C9, v);
    // After entry 255 the index wraps to 0.
    machine::out_port(0x3C8, 255);
    // The first three values go to entry 255 and the other three to entry 0.
    for (uint8_t v : {11, 12, 13, 14, 15, 16}) machine::out_port(0x3C9, v);
  });
  struct Entry {
    int index;
    std::array<uint8_t, 3> rgb;
  } expected[] = {
      {10, {1, 2, 3}},  // 6 bits kept
      {11, {4, 63, 6}},
      {20, {7, host::kDefaultPalette[20][1], host::kDefaultPalette[20][2]}},
      {30, {8, 9, 10}},
      {31, {host::kDefaultPalette[31][0], host::kDefaultPalette[31][1],
            host::kDefaultPalette[31][2]}},
      {255, {11, 12, 13}},
      {0, {14, 15, 16}},
  };
  for (const Entry& e : expected) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(pc_.pc.dac[e.index][0], e.rgb[0]);
    EXPECT_EQ(pc_.pc.dac[e.index][1], e.rgb[1]);
    EXPECT_EQ(pc_.pc.dac[e.index][2], e.rgb[2]);
  }
  host::ScreenChanges changes;
  changes.Look(pc_.pc);
  EXPECT_TRUE(changes.palette_changed());
  // Presenters get colours widened from the DAC's 6 bits. Entry 0 has blue 16, the last value
  // written above.
  EXPECT_EQ(changes.palette()[0][2], host::Expand6(16));
}

// The table in the project's reference file, as measured on an emulated VGA.
std::vector<std::array<int, 3>> ReferencePalette() {
  std::ifstream in(fs::path(NALVI_SOURCE_DIR) / "docs/reference/vga-mode13h-palette.txt");
  std::vector<std::array<int, 3>> table;
  int index, r, g, b;
  // Reading stops at the first text that is not four numbers. A missing file gives an empty table,
  // which the caller's check for 256 entries catches.
  while (in >> index >> r >> g >> b) {
    // The entries must be listed in order from 0 without gaps, because the index is not stored.
    EXPECT_EQ(index, int(table.size()));
    table.push_back({r, g, b});
  }
  return table;
}

TEST_F(PcTest, Mode13hClearsTheFrameBufferAndLoadsTheDefaultTable) {
  pc_.Run([] {
    machine::set_video_mode(host::kGraphicsMode);
    // Dirties the first two pixels, one in the middle and the last of the 64000, so that a clear
    // which stops short is noticed.
    for (uint16_t at : {0, 1, 31999, 63999}) machine::poke(0xA000, at, 0x5A);
    machine::out_port(0x3C8, 40);
    // Three values fill entry 40 and the fourth is the red of entry 41, so the second mode set
    // meets a write cycle that expects green.
    for (uint8_t v : {1, 2, 3, 4}) machine::out_port(0x3C9, v);  // mid-entry
  });
  host::ScreenChanges changes;
  // This look takes in all that the first run did, so the next one reports only what the second
  // mode set changed.
  changes.Look(pc_.pc);
  pc_.Run([] {
    machine::set_video_mode(host::kGraphicsMode);
    // The write cycle starts again at entry 0, red.
    for (uint8_t v : {5, 6, 7}) machine::out_port(0x3C9, v);
  });
  const host::Pc& pc = pc_.pc;
  EXPECT_EQ(pc.mode, 0x13);
  changes.Look(pc);
  EXPECT_TRUE(changes.mode_set()) << "the same mode set again";
  const uint8_t* frame = pc.frame_buffer();
  EXPECT_EQ(std::count(frame, frame + 64000, 0), 64000);
  for (int y = 0; y < host::kGraphicsHeight; ++y) ASSERT_TRUE(changes.row_changed(y)) << y;

  auto reference = ReferencePalette();
  ASSERT_EQ(reference.size(), 256u);
  EXPECT_EQ(pc.dac[0][0], 5);
  EXPECT_EQ(pc.dac[0][1], 6);
  EXPECT_EQ(pc.dac[0][2], 7);
  // Entry 0 holds the three values written after the mode set, so the comparison starts at 1. It
  // also covers entries 40 and 41, which were overwritten before.
  for (int i = 1; i < 256; ++i) {
    SCOPED_TRACE(i);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(pc.dac[i][c], reference[i][c]);
      EXPECT_EQ(host::kDefaultPalette[i][c], reference[i][c]);
    }
  }
}

// Goes through text and graphics modes, and each time first leaves characters in the first and
// last cell and the cursor in mid-screen, so that something has to be cleared.
TEST_F(PcTest, TextModeBlanksInGreyAndHomesTheCursor) {
  for (uint8_t mode : {uint8_t(3), host::kGraphicsMode, uint8_t(0x12), uint8_t(1)}) {
    SCOPED_TRACE(int(mode));
    pc_.Run([] {
      machine::set_video_mode(host::kGraphicsMode);
      machine::set_video_mode(3);
      machine::poke_word(0xB800, 0, 0x1E41);
      // Offset 3998 is the cell in column 79 of row 24: 2 * (24 * 80 + 79).
      machine::poke_word(0xB800, 3998, 0x1E42);
      machine::set_cursor(40, 12);
    });
    // Start values outside the 80 by 25 screen, so the zeros expected below must come from the
    // call.
    uint8_t column = 99, row = 99;
    uint8_t reported = 0;
    pc_.Run([&] {
      machine::set_video_mode(mode);
      machine::get_cursor(column, row);
      reported = machine::video_mode();
    });
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
    // The host PC has mode 13h and text; any other mode is text.
    EXPECT_EQ(reported, mode == host::kGraphicsMode ? host::kGraphicsMode : host::kTextMode);
    if (mode != host::kGraphicsMode) {
      for (int r = 0; r < host::kTextRows; ++r)
        for (int c = 0; c < host::kTextColumns; ++c)
          ASSERT_EQ(pc_.pc.text_cell(c, r), 0x0720) << c << "," << r;
    }
  }
}

// ---- BIOS scroll up

// Every cell different, so a cell from the wrong place shows.
uint16_t Original(int column, int row) {
  // The low byte is the character and the high byte the attribute, as in text memory. Column 5,
  // row 2 gives '0' + 7 = 37h and (15 + 2) % 127 + 1 = 12h, so the cell is 1237h.
  return uint16_t(('0' + (column + row) % 64) | (((column * 3 + row) % 127) + 1) << 8);
}

TEST_F(PcTest, ScrollUpMovesTheWindowAndBlanksWhatEnters) {
  struct Case {
    uint8_t lines, top, left, bottom, right;
    // The distance by which the rows move, as the check below uses it. Scrolling by 0, or by more
    // than the height, counts as the height itself: the window of rows 2 to 6 has 5 rows, so a
    // distance of 5 leaves no row to copy.
    int moved;  // rows that move up within the window; the rest are blanked
  } cases[] = {
      {1, 2, 5, 6, 10, 1},      // one row
      {3, 2, 5, 6, 10, 3},      // several rows
      {5, 2, 5, 6, 10, 5},      // exactly the height: all blank
      {6, 2, 5, 6, 10, 5},      // more than the height: blank
      {0, 2, 5, 6, 10, 5},      // 0: blank
      {1, 0, 0, 24, 79, 1},     // the whole screen
      {2, 20, 70, 200, 200, 2}, // clipped to the screen
      {1, 7, 7, 7, 7, 1},       // a single cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.lines) << " lines, (" << int(c.top) << ","
                                      << int(c.left) << ")-(" << int(c.bottom) << ","
                                      << int(c.right) << ")");
    pc_.Run([&] {
      // The whole screen is filled anew for each case, as the one before has scrolled part of it.
      for (int r = 0; r < 25; ++r)
        for (int col = 0; col < 80; ++col)
          machine::poke_word(0xB800, uint16_t(2 * (r * 80 + col)), Original(col, r));
      machine::scroll_up(c.lines, 0x4E, c.top, c.left, c.bottom, c.right);
    });
    // The window's edges are cut to the screen, so 200, 200 stands for row 24 and column 79.
    int bottom = std::min<int>(c.bottom, 24), right = std::min<int>(c.right, 79);
    for (int r = 0; r < 25; ++r) {
      for (int col = 0; col < 80; ++col) {
        uint16_t expected = Original(col, r);
        if (r >= c.top && r <= bottom && col >= c.left && col <= right) {
          int lines = c.moved;
          // For one line in rows 2 to 6, row 5 takes over row 6, while row 6 would need row 7,
          // which is below the window, and becomes a space with the attribute passed to the call,
          // 4Eh. Cells outside the window keep their own value.
          expected = r + lines <= bottom ? Original(col, r + lines) : 0x4E20;
        }
        ASSERT_EQ(pc_.pc.text_cell(col, r), expected) << "cell " << col << "," << r;
      }
    }
  }
}

// ---- memory

TEST_F(PcTest, SegmentOffsetPairsMeetAtOnePhysicalAddress) {
  struct Alias {
    uint16_t write_segment, write_offset, read_segment, read_offset;
    uint32_t physical;
  } aliases[] = {
      {0xB800, 0x0000, 0xB000, 0x8000, 0xB8000},
      {0xB7FF, 0x0010, 0xB800, 0x0000, 0xB8000},
      {0xA000, 0xFFFF, 0xAFFF, 0x000F, 0xAFFFF},
      {0x9FFF, 0x0010, 0xA000, 0x0000, 0xA0000},
      {0xBFFF, 0x000F, 0xB000, 0xFFFF, 0xBFFFF},
  };
  uint8_t value = 0x11;
  for (const Alias& a : aliases) {
    SCOPED_TRACE(::testing::Message() << std::hex << a.physical);
    uint8_t read = 0;
    pc_.Run([&] {
      machine::poke(a.write_segment, a.write_offset, value);
      read = machine::peek(a.read_segment, a.read_offset);
    });
    EXPECT_EQ(read, value);
    EXPECT_EQ(pc_.pc.video[a.physical - host::kVideoBase], value);
    // A new value for each pair, so a byte left by an earlier pair cannot pass for this one.
    value = uint8_t(value + 0x22);
  }
}

TEST_F(PcTest, OutsideVideoMemoryWritesVanishAndReadsFloat) {
  // A copy of the video memory to show that no stray write ended up in it.
  std::vector<uint8_t> before(pc_.pc.video, pc_.pc.video + host::kVideoSize);
  struct Place {
    // Among these are the word just below video memory (9FFFEh), the first byte after it (C0000h)
    // and an address past the first megabyte (FFFF:0010 is 100000h).
    uint16_t segment, offset;
  } places[] = {{0x0000, 0x0000}, {0x9FFF, 0x000E}, {0xC000, 0x0000},
                {0xF000, 0xFFFF}, {0xFFFF, 0x0010}, {0x1234, 0x5678}};
  for (const Place& p : places) {
    SCOPED_TRACE(::testing::Message() << std::hex << p.segment << ":" << p.offset);
    uint8_t byte = 0;
    uint16_t word = 0;
    pc_.Run([&] {
      // Neither this value nor the word after it contains FFh, so a byte that was stored after all
      // would be read back as something else.
      machine::poke(p.segment, p.offset, 0x00);
      machine::poke_word(p.segment, p.offset, 0x1234);
      byte = machine::peek(p.segment, p.offset);
      word = machine::peek_word(p.segment, p.offset);
    });
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(word, 0xFFFF);
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), pc_.pc.video));
}

// Cell 81 is column 1 of row 1, at offset 162. Its character 41h is the low byte and lies at the
// lower address, with the attribute 1Eh behind it.
TEST_F(PcTest, WordsAreLittleEndianAndWrapInsideTheSegment) {
  uint16_t across = 0, cell = 0;
  pc_.Run([&] {
    machine::poke_word(0xB800, 2 * 81, 0x1E41);
    cell = machine::peek_word(0xB800, 2 * 81);
    // The high byte would lie at offset 10000h, which does not fit in 16 bits and becomes offset 0
    // of the same segment.
    machine::poke_word(0xA000, 0xFFFF, 0x0201);
    across = machine::peek_word(0xA000, 0xFFFF);
  });
  EXPECT_EQ(pc_.pc.text_cell(1, 1), 0x1E41);
  EXPECT_EQ(pc_.pc.video[0xB8000 + 162 - host::kVideoBase], 0x41);
  EXPECT_EQ(cell, 0x1E41);
  EXPECT_EQ(pc_.pc.video[0xFFFF], 0x01);
  EXPECT_EQ(pc_.pc.video[0x0000], 0x02) << "offset FFFFh + 1 wraps to offset 0";
  EXPECT_EQ(across, 0x0201);
}

TEST_F(PcTest, ChangesAreMarkedForThePresenter) {
  const host::Pc& pc = pc_.pc;
  host::ScreenChanges seen;
  pc_.Run([&] {
    // The first look takes the present screen as its starting point. From then on a look reports
    // what changed since the look before it, which is why one follows each step.
    seen.Look(pc);
    machine::poke(0xB800, 3999, 0x1F);  // last attribute of the page
    seen.Look(pc);
    EXPECT_TRUE(seen.text_changed());
    EXPECT_TRUE(seen.text_row_changed(24));
    EXPECT_FALSE(seen.text_row_changed(23));
    // The page shown takes 80 * 25 * 2 = 4000 bytes, so offset 4000 is the first one outside it.
    machine::poke(0xB800, 4000, 0x1F);  // beyond the shown page
    seen.Look(pc);
    EXPECT_FALSE(seen.text_changed());
    machine::scroll_up(1, 0x07, 3, 0, 5, 79);
    seen.Look(pc);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(seen.text_row_changed(r), r >= 3 && r <= 5) << r;
    machine::set_cursor(4, 4);
    seen.Look(pc);
    EXPECT_TRUE(seen.cursor_moved());
    machine::set_cursor(4, 4);
    seen.Look(pc);
    EXPECT_FALSE(seen.cursor_moved()) << "the cursor set where it is";
    machine::poke(0xA000, 5, 1);  // in text mode the frame buffer is not shown
    seen.Look(pc);
    // A last row before the first row stands for an empty range.
    EXPECT_LT(seen.last_row(), seen.first_row());

    machine::set_video_mode(host::kGraphicsMode);
    // Uses up the changes of the mode set itself, which would otherwise mark all rows.
    seen.Look(pc);
    // The last pixel of row 17, and after it the first pixel of row 199, so that a row number
    // wrong by one at either edge shows.
    machine::poke(0xA000, 17 * 320 + 319, 9);
    machine::poke(0xA000, 199 * 320, 9);
    machine::poke(0xA000, 64000, 9);  // past the last row
    seen.Look(pc);
    for (int y = 0; y < 200; ++y) EXPECT_EQ(seen.row_changed(y), y == 17 || y == 199) << y;
    EXPECT_EQ(seen.first_row(), 17);
    EXPECT_EQ(seen.last_row(), 199);
    EXPECT_FALSE(seen.palette_changed());
    machine::move_bytes(0xA000, 50 * 320, 60 * 320, 320);
    seen.Look(pc);
    EXPECT_FALSE(seen.row_changed(50)) << "moving zeros over zeros changes nothing";
    // Row 17 holds the 9 written at its right end, so this copy does alter row 50, unlike the one
    // before.
    machine::move_bytes(0xA000, 50 * 320, 17 * 320, 320);
    seen.Look(pc);
    EXPECT_TRUE(seen.row_changed(50));
    machine::out_port(0x3C8, 7);
    for (uint8_t v : {1, 2, 3}) machine::out_port(0x3C9, v);
    seen.Look(pc);
    EXPECT_TRUE(seen.palette_changed());
    machine::out_port(0x3C8, 7);
    for (uint8_t v : {1, 2, 3}) machine::out_port(0x3C9, v);
    seen.Look(pc);
    EXPECT_FALSE(seen.palette_changed()) << "the same colour written again";
  });
}

// Each presenter sees every change: one that has looked hides nothing from
// another that has not.
TEST_F(PcTest, ChangesAreSeenByEveryPresenter) {
  const host::Pc& pc = pc_.pc;
  host::ScreenChanges first, second;
  pc_.Run([&] {
    machine::set_video_mode(host::kGraphicsMode);
    first.Look(pc);
    second.Look(pc);
    machine::poke(0xA000, 40 * 320, 3);
    machine::out_port(0x3C8, 3);
    for (uint8_t v : {9, 9, 9}) machine::out_port(0x3C9, v);
    // The first presenter looks twice, which clears its own report. The second must still find the
    // row and the colour changed, so the record of what was seen belongs to the presenter and not
    // to the PC.
    first.Look(pc);
    first.Look(pc);
    EXPECT_FALSE(first.row_changed(40)) << "nothing new since the last look";
    second.Look(pc);
    EXPECT_TRUE(second.row_changed(40));
    EXPECT_TRUE(second.palette_changed());
  });
}

// Moves up and down over overlapping ranges, onto the same place, and with no bytes at all. For 10
// <- 0 a plain copy from low to high would repeat the first ten bytes, because it overwrites the
// source before it is read.
TEST_F(PcTest, MoveBytesIsAMemmoveInsideTheSegment) {
  struct Case {
    uint16_t to, from, count;
  } cases[] = {{10, 0, 50}, {0, 10, 50}, {100, 300, 320}, {5, 5, 40}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.to << " <- " << c.from << " x" << c.count);
    std::vector<uint8_t> model(1000);
    // Neighbouring bytes differ, and the pattern repeats only after 256 bytes, which is not the
    // distance of any move here.
    for (size_t i = 0; i < model.size(); ++i) model[i] = uint8_t(i * 7 + 1);
    pc_.Run([&] {
      for (uint16_t i = 0; i < model.size(); ++i) machine::poke(0xA000, i, model[i]);
      machine::move_bytes(0xA000, c.to, c.from, c.count);
    });
    memmove(model.data() + c.to, model.data() + c.from, c.count);
    // Compares all 1000 bytes and not just the target, so a move that writes too much is noticed
    // as well.
    EXPECT_TRUE(std::equal(model.begin(), model.end(), pc_.pc.video));
  }
}

// ---- keyboard

TEST_F(PcTest, ScriptedKeysArriveAtTheirFrame) {
  pc_.Key(host::key::kF1, 2);
  pc_.Key(host::key::Char('x'), 2);
  pc_.Key(host::key::kEnter, 5);
  std::vector<uint16_t> read;
  pc_.Run([&] {
    EXPECT_FALSE(machine::key_available());
    pc_.time = FrameStart(2) - 1;
    EXPECT_FALSE(machine::key_available());
    pc_.time = FrameStart(2);
    EXPECT_TRUE(machine::key_available());
    EXPECT_TRUE(machine::key_available()) << "looking does not take the key";
    read.push_back(machine::read_key());
    read.push_back(machine::read_key());
    EXPECT_FALSE(machine::key_available());
    // The last key is due in frame 5, so the read moves the clock on to that frame's start.
    read.push_back(machine::read_key());  // waits until frame 5
    EXPECT_EQ(pc_.time, FrameStart(5));
  });
  // The high byte is the scan code and the low byte the character; F1 has no character, so its low
  // byte is 0.
  EXPECT_EQ(read, (std::vector<uint16_t>{0x3B00, 0x2D78, 0x1C0D}));
}

TEST_F(PcTest, CtrlBreakEmptiesTheBufferAndQueuesZero) {
  // The two keys are in the buffer from frame 0 on, and the break in frame 1 must throw them out.
  // The "c" is due in the same frame but comes after the break, so it stays.
  pc_.Type("ab", 0);
  pc_.CtrlBreak(1);
  pc_.Type("c", 1);
  uint16_t first = 0xFFFF, second = 0xFFFF;
  // Each flag starts as the opposite of what is expected, so the calls have to set it.
  bool flag_before = true, flag_after = false, flag_cleared = true;
  pc_.Run([&] {
    flag_before = machine::break_flag();
    pc_.time = FrameStart(1);
    // The flag is already up before the program has read a key.
    flag_after = machine::break_flag();
    first = machine::read_key();
    second = machine::read_key();
    machine::clear_break_flag();
    flag_cleared = machine::break_flag();
  });
  EXPECT_FALSE(flag_before);
  EXPECT_TRUE(flag_after);
  EXPECT_EQ(first, 0x0000) << "the keys before the break are gone";
  EXPECT_EQ(second, host::key::Char('c'));
  EXPECT_FALSE(flag_cleared);
}

// With no keys left a read would wait for good. By default the PC acts as if Ctrl-Break were
// pressed, so the program gets a zero word and the flag, and the run can end.
TEST_F(PcTest, AnExhaustedScriptActsAsCtrlBreak) {
  uint16_t key = 0xFFFF;
  pc_.Run([&] { key = machine::read_key(); });
  EXPECT_EQ(key, 0x0000);
  EXPECT_TRUE(pc_.pc.break_flag);
}

// With end_as_break off, the first read gets the "A" and the second has nothing to wait for. The
// process must then stop with a message; the death test runs it in a child.
TEST(HeadlessDeathTest, AWaitForAKeyThatNeverComesFailsLoudly) {
  EXPECT_DEATH(
      {
        Headless pc(::testing::TempDir());
        pc.end_as_break = false;
        pc.Type("A");
        pc.Run([] {
          machine::read_key();
          machine::read_key();
        });
      },
      "waits for a key");
}

// Both characters on a key share its scan code, as "1" and "!" do with 02h. A character that is on
// no key, such as 82h, gets scan code 0. With Ctrl the low byte is the letter's place in the
// alphabet, whatever its case, so S gives 13h.
TEST(KeyWords, UsKeyboardScanCodes) {
  struct Case {
    uint16_t word, expected;
  } cases[] = {
      {host::key::Char('a'), 0x1E61}, {host::key::Char('A'), 0x1E41},
      {host::key::Char('q'), 0x1071}, {host::key::Char('m'), 0x326D},
      {host::key::Char('1'), 0x0231}, {host::key::Char('!'), 0x0221},
      {host::key::Char('0'), 0x0B30}, {host::key::Char('='), 0x0D3D},
      {host::key::Char('['), 0x1A5B}, {host::key::Char('}'), 0x1B7D},
      {host::key::Char(';'), 0x273B}, {host::key::Char('"'), 0x2822},
      {host::key::Char('`'), 0x2960}, {host::key::Char('\\'), 0x2B5C},
      {host::key::Char('?'), 0x353F}, {host::key::Char('.'), 0x342E},
      {host::key::Char(' '), 0x3920}, {host::key::Char(0x82), 0x0082},
      {host::key::Ctrl('a'), 0x1E01}, {host::key::Ctrl('S'), 0x1F13},
      {host::key::Ctrl('z'), 0x2C1A}, {host::key::Ctrl('d'), 0x2004},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.word, c.expected) << std::hex << c.word << " vs " << c.expected;
}

TEST_F(PcTest, TypeTurnsControlBytesIntoTheirKeys) {
  // Carriage return and line feed both become Enter, and byte 06h becomes Ctrl-F, so a script can
  // be written as one string.
  pc_.Type("a\r\n\b\x1b\x06Z");
  std::vector<uint16_t> read;
  pc_.Run([&] {
    while (machine::key_available()) read.push_back(machine::read_key());
  });
  EXPECT_EQ(read, (std::vector<uint16_t>{0x1E61, host::key::kEnter, host::key::kEnter,
                                         host::key::kBackspace, host::key::kEscape,
                                         host::key::Ctrl('f'), 0x2C5A}));
}

// ---- heap block, console, exit

TEST(HeapBlock, OneBlockAtATimeWithinFreeMemory) {
  Headless pc_(::testing::TempDir(), {.memory = 20000});
  pc_.Run([&] {
    // One byte more than there is.
    EXPECT_EQ(machine::allocate_block(20001), nullptr);
    void* block = machine::allocate_block(15872);
    ASSERT_NE(block, nullptr);
    memset(block, 0xAB, 15872);
    // There are still 4128 bytes free, so the refusal is due to the block already given out and
    // not to the size.
    EXPECT_EQ(machine::allocate_block(16), nullptr) << "a second block";
    machine::release_block(block);
    // After the release the full amount can be had again.
    EXPECT_NE(machine::allocate_block(20000), nullptr);
    // Left allocated: the run frees it.
  });
  EXPECT_EQ(pc_.pc.block, nullptr);
}

// Counts what the PC asks of its frontend; its exit leaves by an exception.
class CountingFrontend : public host::Frontend {
 public:
  // Thrown by exit, which must not return. It carries the status out through the PC's code to the
  // test's catch.
  struct Exited {
    int status;
  };
  int closes = 0;
  std::string output;
  // The sequence of closes and outputs, as counters alone would not show which came first.
  std::vector<std::string> order;
  int64_t now() override { return 0; }
  void sleep_until(int64_t, bool) override {}
  void poll_input(bool) override {}
  bool input_ended() const override { return false; }
  void wait_input() override {}
  void close() override {
    ++closes;
    order.push_back("close");
  }
  void standard_output(const char* text, size_t length) override {
    output.append(text, length);
    order.push_back("output");
  }
  [[noreturn]] void exit(int status) override { throw Exited{status}; }
};

// Goes through the steps of a program that ends with an error: close the console, write the
// report, exit. The console must be closed before the text is written, and the exit must not close
// it a second time.
TEST(ExitPath, ConsoleClosesOnceBeforeTheReportAndTheExit) {
  host::Pc pc;
  host::Reset(pc);
  CountingFrontend frontend;
  pc.frontend = &frontend;
  host::Pc* saved = host::the_pc;
  host::the_pc = &pc;
  int status = -1;
  try {
    machine::close_console();
    machine::write_standard_output("Runtime error 002 at 0000:1234.\r\n", 33);
    machine::exit_program(2);
  } catch (const CountingFrontend::Exited& e) {
    status = e.status;
  }
  // Reached whether or not the exception came, so the global pointer does not outlive the local
  // PC.
  host::the_pc = saved;
  EXPECT_EQ(status, 2);
  EXPECT_EQ(frontend.closes, 1);
  EXPECT_EQ(frontend.order, (std::vector<std::string>{"close", "output"}));
  EXPECT_EQ(frontend.output, "Runtime error 002 at 0000:1234.\r\n");
  EXPECT_TRUE(pc.console_closed);
}

// Here the program leaves without closing the console, so exit_program has to do it.
TEST(ExitPath, ExitWithoutCloseClosesTheConsoleFirst) {
  host::Pc pc;
  host::Reset(pc);
  CountingFrontend frontend;
  pc.frontend = &frontend;
  host::Pc* saved = host::the_pc;
  host::the_pc = &pc;
  try {
    machine::exit_program(0);
  } catch (const CountingFrontend::Exited&) {
  }
  host::the_pc = saved;
  EXPECT_EQ(frontend.closes, 1);
}

TEST(HeadlessRun, StatusesComeBackAndRunsRepeat) {
  for (int status : {0, 1, 2, 100, 203, 255}) {
    SCOPED_TRACE(status);
    // The pointer is noted before the run. During the run the_pc is this PC, and afterwards the
    // earlier value is back.
    host::Pc* before = host::the_pc;
    Headless pc(::testing::TempDir());
    int seen = pc.Run([&] {
      EXPECT_EQ(host::the_pc, &pc.pc);
      machine::write_standard_output("x", 1);
      machine::exit_program(uint8_t(status));
    });
    EXPECT_EQ(seen, status);
    EXPECT_EQ(pc.Output(), "x");
    EXPECT_TRUE(pc.pc.console_closed);
    EXPECT_EQ(host::the_pc, before);
    // A body that returns without exit_program gives -1, a value that no exit status from 0 to 255
    // can be mistaken for. The same PC is used for this second run.
    EXPECT_EQ(pc.Run([] {}), -1) << "a body that returns";
  }
}

// ---- code locations

__attribute__((noinline)) const void* ReturnAddressHere() {
  return __builtin_return_address(0);
}

__attribute__((noinline)) const void* CallSiteOfThisTest() {
  const void* where = ReturnAddressHere();
  // Keeps the call above from becoming a jump at the end of the function. With a jump, the return
  // address would lie in this function's caller, and the name looked up later would be wrong.
  asm volatile("" ::: "memory");
  return where;
}

// Executable segments of the image that holds `address`, as offsets from its
// base (the numbers addr2line takes).
bool InsideExecutableSegment(uintptr_t offset, const void* address) {
  struct Search {
    uintptr_t address, offset;
    bool found;
  } search{reinterpret_cast<uintptr_t>(address), offset, false};
  // Goes through the program and its shared libraries. The address must lie in an executable
  // segment as loaded, and the offset in the same segment as it is numbered without the load
  // address.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (s->address >= start && s->address < start + ph.p_memsz &&
              s->offset >= ph.p_vaddr && s->offset < ph.p_vaddr + ph.p_memsz)
            s->found = true;
        }
        // Zero tells dl_iterate_phdr to go on with the next image.
        return 0;
      },
      &search);
  return search.found;
}

TEST(CodeLocation, IsAnOffsetInsideTheExecutablesText) {
  const void* address = CallSiteOfThisTest();
  uint16_t high = 0, low = 0;
  machine::code_location(address, high, low);
  // The location comes in two 16-bit halves, as a DOS program would report it: high 1 and low
  // 2345h make 12345h.
  uintptr_t offset = uintptr_t(high) << 16 | low;
  EXPECT_NE(offset, 0u);
  EXPECT_TRUE(InsideExecutableSegment(offset, address)) << std::hex << offset;

  // And addr2line, given that offset, names the function the call was made in.
  char command[128];
  // /proc names the running executable itself, whatever it is called and wherever it was built.
  snprintf(command, sizeof command, "addr2line -f -C -e /proc/%d/exe 0x%lx 2>/dev/null",
           int(getpid()), static_cast<unsigned long>(offset));
  FILE* tool = popen(command, "r");
  if (!tool) GTEST_SKIP() << "no addr2line";
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, tool)) text += buffer;
  // popen succeeds even if the shell then finds no addr2line, so its absence shows only here, as a
  // failed status or as no text. The test is then skipped, not failed.
  if (pclose(tool) != 0 || text.empty()) GTEST_SKIP() << "addr2line did not run";
  EXPECT_NE(text.find("CallSiteOfThisTest"), std::string::npos) << text;
}

}  // namespace
