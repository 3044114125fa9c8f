// The text screen in the terminal: text memory in, the bytes TextRenderer
// appends out, read back by a real terminal emulator (libvterm): characters,
// colours at each depth, the cursor, which cells a later frame sends again,
// and the part of the screen a small terminal shows.
#include "machine/host/terminal/text_renderer.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "machine/host/pc/pc.h"
#include "machine/host/text/colour.h"
#include "tests/support/vterm_screen.h"
#include "tests/support/pc_writes.h"

namespace {

using host::ColourDepth;
using host::TextRenderer;
using test::VtermScreen;

class TextScreen : public ::testing::Test {
 protected:
  TextScreen() : pc_(std::make_unique<host::Pc>()) { host::Reset(*pc_); }

  void Put(int column, int row, uint8_t character, uint8_t attribute) {
    uint32_t at = host::kTextBase - host::kVideoBase + 2u * uint32_t(row * host::kTextColumns + column);
    pc_->video[at] = character;
    pc_->video[at + 1] = attribute;
    pc_writes::TextWritten(*pc_);
  }
  void PutText(int column, int row, const std::string& text, uint8_t attribute) {
    for (char c : text) Put(column++, row, uint8_t(c), attribute);
  }
  std::string Render(TextRenderer& renderer) {
    std::string out;
    renderer.Render(*pc_, out);
    return out;
  }

  std::unique_ptr<host::Pc> pc_;
};

// The 16 PC text colours as a terminal of each depth is told them. 24-bit:
// the VGA's own colours; 16: the ANSI number (PC blue 1 is ANSI 4, PC red 4
// is ANSI 1, brown 6 is ANSI 3, bright ones +8); 256: worked by hand against
// the cube levels 0, 95, 135, 175, 215, 255 and the grey ramp 8 + 10 n.
struct ColourCase {
  uint8_t pc;
  uint32_t rgb;
  uint32_t ansi;
  uint32_t xterm256;
};
constexpr ColourCase kColours[] = {
    {0, 0x000000, 0, 16},   {1, 0x0000AA, 4, 19},   {2, 0x00AA00, 2, 34},
    {3, 0x00AAAA, 6, 37},   {4, 0xAA0000, 1, 124},  {5, 0xAA00AA, 5, 127},
    {6, 0xAA5500, 3, 130},  {7, 0xAAAAAA, 7, 248},  {8, 0x555555, 8, 240},
    {9, 0x5555FF, 12, 63},  {10, 0x55FF55, 10, 83}, {11, 0x55FFFF, 14, 87},
    {12, 0xFF5555, 9, 203}, {13, 0xFF55FF, 13, 207}, {14, 0xFFFF55, 11, 227},
    {15, 0xFFFFFF, 15, 231},
};

VtermScreen::Colour Expected(const ColourCase& c, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kTrue: return VtermScreen::Rgb(c.rgb);
    case ColourDepth::k256: return VtermScreen::Indexed(c.xterm256);
    case ColourDepth::k16: return VtermScreen::Indexed(c.ansi);
  }
  return {};
}

TEST_F(TextScreen, EachTextColourAsForegroundAndBackgroundAtEachDepth) {
  for (ColourDepth depth : {ColourDepth::kTrue, ColourDepth::k256, ColourDepth::k16}) {
    SCOPED_TRACE(int(depth));
    // Row 0: foreground c on black; row 1: white on background c (the
    // attribute's top bit is blink, not a colour: backgrounds 0..7 only).
    for (const ColourCase& c : kColours) {
      Put(c.pc, 0, 'A' + c.pc, c.pc);
      Put(c.pc, 1, 'a' + c.pc, uint8_t((c.pc & 7) << 4 | 15));
    }
    Put(20, 1, 'z', 0x9E);  // blink bit set: yellow on blue
    TextRenderer renderer(depth);
    VtermScreen terminal(80, 25);
    terminal.Feed(Render(renderer));
    for (const ColourCase& c : kColours) {
      SCOPED_TRACE(int(c.pc));
      EXPECT_EQ(terminal.Char(c.pc, 0), uint32_t('A' + c.pc));
      EXPECT_EQ(terminal.Foreground(c.pc, 0), Expected(c, depth));
      EXPECT_EQ(terminal.Background(c.pc, 0), Expected(kColours[0], depth));
      EXPECT_EQ(terminal.Char(c.pc, 1), uint32_t('a' + c.pc));
      EXPECT_EQ(terminal.Foreground(c.pc, 1), Expected(kColours[15], depth));
      EXPECT_EQ(terminal.Background(c.pc, 1), Expected(kColours[c.pc & 7], depth));
    }
    EXPECT_EQ(terminal.Foreground(20, 1), Expected(kColours[14], depth));
    EXPECT_EQ(terminal.Background(20, 1), Expected(kColours[1], depth));
  }
}

// Code page 437 reaches the terminal as the characters it stands for.
TEST_F(TextScreen, CodePage437CharactersShowAsTheirUnicode) {
  struct Case { uint8_t byte; uint32_t shown; };
  constexpr Case kCases[] = {
      {'A', 'A'}, {0x01, 0x263A}, {0x82, 0x00E9}, {0xB0, 0x2591},
      {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFE, 0x25A0},
  };
  int column = 0;
  for (const Case& c : kCases) Put(column++, 3, c.byte, 0x07);
  TextRenderer renderer(ColourDepth::kTrue);
  VtermScreen terminal(80, 25);
  terminal.Feed(Render(renderer));
  column = 0;
  for (const Case& c : kCases) {
    EXPECT_EQ(terminal.Char(column, 3), c.shown) << "byte " << int(c.byte);
    ++column;
  }
}

// A full screen, every cell different, lands cell for cell: nothing wraps
// early or late at the terminal's last column.
TEST_F(TextScreen, AFullScreenLandsCellForCell) {
  for (int row = 0; row < host::kTextRows; ++row)
    for (int column = 0; column < host::kTextColumns; ++column)
      Put(column, row, uint8_t('!' + (row * 7 + column) % 90), uint8_t(1 + (row + column) % 15));
  pc_->cursor_row = 24;
  pc_->cursor_column = 79;
  TextRenderer renderer(ColourDepth::kTrue);
  VtermScreen terminal(80, 25);
  terminal.Feed(Render(renderer));
  for (int row = 0; row < host::kTextRows; ++row)
    for (int column = 0; column < host::kTextColumns; ++column)
      ASSERT_EQ(terminal.Char(column, row), uint32_t('!' + (row * 7 + column) % 90))
          << "column " << column << " row " << row;
  EXPECT_EQ(terminal.cursor_row(), 24);
  EXPECT_EQ(terminal.cursor_column(), 79);
}

// After the first frame only changed cells are sent: the cells the
// terminal was made to show otherwise ('X') stay; nothing changed, nothing
// sent.
TEST_F(TextScreen, LaterFramesSendOnlyTheCellsThatChanged) {
  PutText(0, 0, "Name:", 0x0E);
  pc_->cursor_column = 6;
  TextRenderer renderer(ColourDepth::k16);
  VtermScreen terminal(80, 25);
  terminal.Feed(Render(renderer));
  EXPECT_EQ(Render(renderer), "") << "nothing changed";

  terminal.Mark();
  PutText(6, 0, "Jo", 0x07);
  pc_->cursor_column = 8;
  terminal.Feed(Render(renderer));
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      if (row == 0 && (column == 6 || column == 7)) continue;
      ASSERT_EQ(terminal.Char(column, row), uint32_t('X')) << "column " << column << " row " << row;
    }
  EXPECT_EQ(terminal.Char(6, 0), uint32_t('J'));
  EXPECT_EQ(terminal.Char(7, 0), uint32_t('o'));
  EXPECT_EQ(terminal.Foreground(6, 0), VtermScreen::Indexed(7));
  EXPECT_EQ(terminal.cursor_column(), 8);
  EXPECT_EQ(terminal.cursor_row(), 0);

  // Invalidate (after a stop or a resize): everything again.
  renderer.Invalidate();
  terminal.Mark();
  terminal.Feed(Render(renderer));
  EXPECT_EQ(terminal.Char(0, 0), uint32_t('N'));
  EXPECT_EQ(terminal.Char(40, 12), uint32_t(' ')) << "blank cells are sent too";
}

// The cursor follows the PC's, moves without a redraw, and hides for the
// graphics screen.
TEST_F(TextScreen, TheCursorIsThePcsCursor) {
  TextRenderer renderer(ColourDepth::kTrue);
  VtermScreen terminal(80, 25);
  struct Case { uint8_t column, row; };
  for (Case c : {Case{0, 0}, Case{5, 3}, Case{79, 24}, Case{0, 24}}) {
    pc_->cursor_column = c.column;
    pc_->cursor_row = c.row;
    terminal.Feed(Render(renderer));
    EXPECT_EQ(terminal.cursor_column(), c.column);
    EXPECT_EQ(terminal.cursor_row(), c.row);
    EXPECT_TRUE(terminal.cursor_visible());
  }
  std::string hide;
  renderer.HideCursor(hide);
  terminal.Feed(hide);
  EXPECT_FALSE(terminal.cursor_visible());
  terminal.Feed(Render(renderer));
  EXPECT_TRUE(terminal.cursor_visible());
}

// A terminal smaller than the screen shows the part that holds the cursor,
// moving only as far as it must.
TEST_F(TextScreen, ASmallTerminalShowsThePartThatHoldsTheCursor) {
  for (int row = 0; row < host::kTextRows; ++row)
    for (int column = 0; column < host::kTextColumns; ++column)
      Put(column, row, uint8_t('A' + (row + column) % 26), 0x07);
  struct Case {
    uint8_t cursor_column, cursor_row;
    int top, left;  // the screen's cell at the terminal's top-left
  };
  constexpr Case kCases[] = {
      {0, 0, 0, 0},       // home: the top-left part
      {60, 20, 11, 21},   // far down and right: just enough to hold it
      {59, 15, 11, 21},   // still inside the view: it stays
      {5, 2, 2, 5},       // back up and left
  };
  TextRenderer renderer(ColourDepth::kTrue);
  renderer.Resize(40, 10);
  VtermScreen terminal(40, 10);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "cursor " << int(c.cursor_column) << "," << int(c.cursor_row));
    pc_->cursor_column = c.cursor_column;
    pc_->cursor_row = c.cursor_row;
    terminal.Feed(Render(renderer));
    for (int row = 0; row < 10; ++row)
      for (int column = 0; column < 40; ++column)
        ASSERT_EQ(terminal.Char(column, row), uint32_t('A' + (c.top + row + c.left + column) % 26))
            << "column " << column << " row " << row;
    EXPECT_EQ(terminal.cursor_row(), c.cursor_row - c.top);
    EXPECT_EQ(terminal.cursor_column(), c.cursor_column - c.left);
  }
}

}  // namespace
