// The colour text console: cells in text memory, the BIOS cursor, BIOS keys.
//
// The console keeps no cursor of its own: each operation reads the BIOS
// cursor when it starts and sets it when it ends, so a mode switch that homes
// the cursor, or a report that DOS prints at the cursor, stays in step.
#include "console/console.h"

#include "machine/machine.h"
#include "runtime/runtime.h"

namespace {

constexpr uint16_t kColourTextSegment = 0xB800;
constexpr uint16_t kMonochromeTextSegment = 0xB000;
constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kColourTextMode = 3;
constexpr uint8_t kBlink = 0x80;

constexpr uint8_t kLineLimit = 126;

// Character codes of the line editor.
constexpr uint8_t kCtrlA = 1;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kCtrlF = 6;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlS = 19;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kFirstPrintable = 32;

constexpr Text kBreakEcho = "^C";
constexpr uint8_t kBreakStatus = 255;

uint16_t segment = kColourTextSegment;
uint8_t attribute = 0x07;

// The second code of an extended key, given by the next GetKey.
bool extended_pending = false;
uint8_t extended_code = 0;

// The line buffer of ReadLine, kept from one line to the next: its first
// `held` characters are the template that Ctrl-D and Ctrl-F re-type.
char line[kLineLimit];
uint8_t held = 0;

// The screen and cursor of the operation under way, 0-based.
uint8_t columns = 80;
uint8_t rows = 25;
uint8_t column = 0;
uint8_t row = 0;

// Reads the screen's size and the BIOS cursor at the start of an operation.
void Begin() {
  columns = machine::text_columns();
  rows = machine::text_rows();
  if (columns == 0) columns = 1;
  if (rows == 0) rows = 1;
  machine::get_cursor(column, row);
  if (column >= columns) column = uint8_t(columns - 1);
  if (row >= rows) row = uint8_t(rows - 1);
}

// Gives the cursor back to the BIOS at the end of an operation.
void End() { machine::set_cursor(column, row); }

uint16_t CellOffset(uint8_t at_column, uint8_t at_row) {
  return uint16_t(2u * (uint16_t(at_row) * columns + at_column));
}

void PutCell(uint8_t at_column, uint8_t at_row, uint8_t c) {
  machine::poke_word(segment, CellOffset(at_column, at_row),
                     uint16_t(c | attribute << 8));
}

// Column 1 of the next row; below the last row the screen scrolls up and the
// new bottom row is blank in the current colours.
void NewLine() {
  column = 0;
  if (row + 1 < rows) {
    ++row;
  } else {
    machine::scroll_up(1, attribute, 0, 0, uint8_t(rows - 1),
                       uint8_t(columns - 1));
  }
}

// Every byte is a glyph here: no control character is interpreted. Writing
// into the last column wraps at once, as the cursor cannot stay past the edge.
void PutChar(uint8_t c) {
  PutCell(column, row, c);
  if (++column >= columns) NewLine();
}

void PutText(Text s) {
  for (uint8_t i = 0; i < s.length; ++i) PutChar(uint8_t(s.chars[i]));
}

// One cell back, to the last column of the row above from column 1 (a line
// that wrapped), a space there, and the cursor stays on it. At the top left
// the cell before has scrolled away and nothing is left to erase.
void EraseBack() {
  if (column > 0) {
    --column;
  } else if (row > 0) {
    --row;
    column = uint8_t(columns - 1);
  } else {
    return;
  }
  PutCell(column, row, ' ');
}

// Ctrl-Break: the flag is cleared first, so the echo below cannot break
// again; the keys typed ahead go, and the program ends without a report.
[[noreturn]] void BreakAction() {
  machine::clear_break_flag();
  while (machine::key_available()) machine::read_key();
  Begin();
  PutText(kBreakEcho);
  NewLine();
  End();
  Terminate(kBreakStatus);
}

void CheckBreak() {
  if (machine::break_flag()) BreakAction();
}

// The next BIOS key word; a Ctrl-Break noticed here takes effect at once.
uint16_t TakeKey() {
  uint16_t key = machine::read_key();
  CheckBreak();
  return key;
}

}  // namespace

void StartConsole() {
  uint8_t mode = machine::video_mode();
  if (mode > kColourTextMode && mode != kMonochromeMode) {
    machine::set_video_mode(kColourTextMode);
    mode = kColourTextMode;
  }
  segment = mode == kMonochromeMode ? kMonochromeTextSegment : kColourTextSegment;
  Begin();
  attribute = uint8_t(machine::peek(segment, uint16_t(CellOffset(column, row) + 1)) &
                      ~kBlink);
}

void ClearScreen() {
  Begin();
  machine::scroll_up(0, attribute, 0, 0, uint8_t(rows - 1), uint8_t(columns - 1));
  column = 0;
  row = 0;
  End();
}

void SetTextColor(uint8_t colour) {
  attribute = uint8_t((attribute & 0xF0) | (colour & 0x0F));
}

void MoveCursor(uint8_t to_column, uint8_t to_row) {
  Begin();
  if (to_column < 1 || to_column > columns || to_row < 1 || to_row > rows) return;
  column = uint8_t(to_column - 1);
  row = uint8_t(to_row - 1);
  End();
}

void WriteText(Text s) {
  Begin();
  PutText(s);
  End();
  CheckBreak();
}

void WriteLine(Text s) {
  Begin();
  PutText(s);
  NewLine();
  End();
  CheckBreak();
}

void WriteLine() { WriteLine(Text()); }

void ReadLine(String& answer) {
  Begin();
  uint8_t count = 0;
  for (;;) {
    End();  // the BIOS cursor shows where the next character goes
    uint8_t code = uint8_t(TakeKey() & 0xFF);
    if (code >= kFirstPrintable) {
      if (count < kLineLimit) {
        line[count++] = char(code);
        PutChar(code);
        if (count > held) held = count;
      }
    } else if (code == kBackspace || code == kCtrlS) {
      if (count > 0) {
        --count;
        EraseBack();
      }
    } else if (code == kEscape || code == kCtrlA) {
      while (count > 0) {
        --count;
        EraseBack();
      }
    } else if (code == kCtrlD || code == kCtrlF) {
      // Re-typing from the template; erased characters stay in it.
      do {
        if (count >= held || count >= kLineLimit) break;
        PutChar(uint8_t(line[count++]));
      } while (code == kCtrlF);
    } else if (code == kEnter) {
      break;
    }
    // Anything else, Ctrl-Z and extended keys (code 0: the scan code goes
    // with it) are ignored.
  }
  held = count;
  NewLine();
  End();
  answer.length = count;
  for (uint8_t i = 0; i < count; ++i) answer.chars[i] = line[i];
}

bool KeyWaiting() {
  return extended_pending || machine::key_available() || machine::break_flag();
}

uint8_t GetKey() {
  if (extended_pending) {
    extended_pending = false;
    return extended_code;
  }
  uint16_t key = TakeKey();
  uint8_t code = uint8_t(key & 0xFF);
  if (code == 0) {
    extended_pending = true;
    extended_code = uint8_t(key >> 8);
  }
  return code;
}
