// The text console on the headless PC: cells, colours, the cursor, line input
// and its editing keys, extended keys, Ctrl-Break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "machine/host/headless/headless.h"
#include "machine/machine.h"
#include "tests/support/scratch_dir.h"

namespace {

using test::ScratchDir;

using host::Headless;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr uint8_t kGrey = 0x07;  // power-on attribute

// The raw bytes of a text row (0-based), trailing spaces dropped.
std::string RowText(const host::Pc& pc, int row) {
  // A cell holds the character in its low byte. Since trailing spaces are dropped, a space written
  // at the end of a row looks the same as a blank cell; the cursor position or a cell check has to
  // tell them apart.
  std::string s;
  for (int column = 0; column < kColumns; ++column)
    s += char(pc.text_cell(column, row) & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The attribute is the high byte of the cell: 0x0E62 is a 'b' with attribute 0x0E.
uint8_t AttributeAt(const host::Pc& pc, int column, int row) {
  return uint8_t(pc.text_cell(column, row) >> 8);
}

// BIOS key words for a string, as a person types it (key::Typed).
std::vector<uint16_t> Keys(std::string_view text) {
  std::vector<uint16_t> keys;
  // The cast keeps codes from 0x80 up positive where char is signed.
  for (char c : text) keys.push_back(host::key::Typed(uint8_t(c)));
  return keys;
}

std::vector<uint16_t> Cat(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each key arrives in a frame of its own, one after the other.
void Script(Headless& h, const std::vector<uint16_t>& keys, int64_t first_frame = 1) {
  // With the default first frame of 1 nothing is waiting when the program starts; a first frame of
  // 0 has the first key there at once.
  for (size_t i = 0; i < keys.size(); ++i) h.Key(keys[i], first_frame + int64_t(i));
}

// ---- writes -------------------------------------------------------------------

struct Cell {
  int column, row;  // 0-based
  uint8_t character, attribute;
};

// One program body and the screen it must leave. MoveCursor in the bodies counts from 1, while the
// expected rows, cells and cursor count from 0.
struct WriteCase {
  const char* name;
  void (*body)();
  std::vector<std::pair<int, std::string>> rows;  // row, its text
  std::vector<Cell> cells;
  int cursor_column, cursor_row;
};

std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

// Has to stand before the table below, which copies it while being built: globals of one source
// file are initialized in the order they are defined.
const std::string k80(Repeat('w', 80));

const WriteCase kWriteCases[] = {
    {"WrapsAtTheRightEdge",
     [] {
       // Column 79 is index 78, so "ab" fills the last two cells and "cd" goes on at the start of
       // the next row.
       MoveCursor(79, 1);
       WriteText("abcd");
     },
     {{0, Repeat(' ', 78) + "ab"}, {1, "cd"}},
     {},
     2, 1},
    {"LastColumnWrapsAtOnce",
     [] {
       // Ten characters from index 70 end exactly in the last cell. The cursor is expected on the
       // next row already, not held back until another character comes.
       MoveCursor(71, 3);
       WriteText("0123456789");
     },
     {{2, Repeat(' ', 70) + "0123456789"}, {3, ""}},
     {},
     0, 3},
    {"WriteLineAfterAFullRowLeavesABlankRow",
     [] {
       // The 80 characters wrap the cursor to row 1 by themselves, and the line end then moves it
       // to row 2, which leaves row 1 blank.
       WriteLine(Text(k80.data(), 80));
       WriteText("next");
     },
     {{0, k80}, {1, ""}, {2, "next"}},
     {},
     4, 2},
    {"WriteLineMovesToTheStartOfTheNextRow",
     [] {
       MoveCursor(10, 4);
       WriteLine("one");
       WriteLine();
       WriteLine("three");
     },
     {{3, "         one"}, {4, ""}, {5, "three"}},
     {},
     0, 6},
    {"WriteLineAtTheLastRowScrollsInTheCurrentColours",
     [] {
       // Scrolling pushes "top" off the screen and moves "second" up to row 0. Only the row that
       // comes in takes the new colour 14; the rows moved up keep theirs, as cell 79,22 shows.
       WriteText("top");
       MoveCursor(1, 2);
       WriteText("second");
       SetTextColor(14);
       MoveCursor(1, 25);
       WriteLine("bottom");
     },
     {{0, "second"}, {23, "bottom"}, {24, ""}},
     {{0, 24, ' ', 0x0E}, {79, 24, ' ', 0x0E}, {0, 23, 'b', 0x0E}, {79, 22, ' ', kGrey}},
     0, 24},
    {"WrapBelowTheLastRowScrolls",
     [] {
       // "xy" completes the last row, which scrolls up to row 23 before "z" is written, so "z"
       // starts the new bottom row.
       MoveCursor(79, 25);
       SetTextColor(2);
       WriteText("xyz");
     },
     {{23, Repeat(' ', 78) + "xy"}, {24, "z"}},
     {{0, 24, 'z', 0x02}, {1, 24, ' ', 0x02}, {78, 23, 'x', 0x02}},
     1, 24},
    {"WritingTheLastCellScrollsAtOnce",
     [] {
       MoveCursor(80, 25);
       WriteText("x");
     },
     {{23, Repeat(' ', 79) + "x"}, {24, ""}},
     {},
     0, 24},
    {"MoveCursorOutsideTheScreenIsIgnored",
     [] {
       // Only the first move is valid. Each later one has a coordinate outside 1..80 or 1..25 and
       // must leave the cursor at index 4,4, where "z" appears.
       MoveCursor(5, 5);
       MoveCursor(0, 3);
       MoveCursor(81, 1);
       MoveCursor(1, 26);
       MoveCursor(3, 0);
       MoveCursor(255, 255);
       WriteText("z");
     },
     {{4, "    z"}},
     {},
     5, 4},
    {"MoveCursorReachesTheCorners",
     [] {
       MoveCursor(80, 1);
       WriteText("a");  // wraps to row 2
       MoveCursor(1, 25);
       WriteText("b");
     },
     {{0, Repeat(' ', 79) + "a"}, {24, "b"}},
     {},
     1, 24},
    {"SetTextColorChangesOnlyLaterForegrounds",
     [] {
       WriteText("a");
       SetTextColor(4);
       WriteText("b");
       // 0x1F carries a background bit as well. The attribute must become 0x0F, not 0x1F, since
       // only the foreground may change.
       SetTextColor(0x1F);  // only the low four bits count
       WriteText("c");
     },
     {{0, "abc"}},
     {{0, 0, 'a', kGrey}, {1, 0, 'b', 0x04}, {2, 0, 'c', 0x0F}, {3, 0, ' ', kGrey}},
     3, 0},
    {"ControlBytesAreGlyphs",
     [] { WriteText("\0\r\n\b\t\a\x1b" "a"); },
     {{0, std::string("\0\r\n\b\t\a\x1b" "a", 8)}},
     {{0, 0, 0, kGrey}, {1, 0, '\r', kGrey}},
     8, 0},
};

// gtest finds this by argument-dependent lookup and prints the name of a case in its messages in
// place of the raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, Screen) {
  const WriteCase& c = GetParam();
  ScratchDir dir;
  Headless h(dir.str());
  // The program body is a lambda without captures, so whatever it needs from the test has to reach
  // it through statics.
  static void (*body)();
  body = c.body;
  // Run is expected to give -1 when the body returns by itself; a program that ends itself gives
  // its exit status, as the Ctrl-Break tests expect with 255.
  EXPECT_EQ(h.Run([] {
              StartConsole();
              ClearScreen();
              body();
            }),
            -1);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(RowText(h.pc, row), text) << "row " << row;
  for (const Cell& cell : c.cells) {
    EXPECT_EQ(h.pc.text_cell(cell.column, cell.row) & 0xFF, cell.character)
        << "cell " << cell.column << "," << cell.row;
    EXPECT_EQ(AttributeAt(h.pc, cell.column, cell.row), cell.attribute)
        << "cell " << cell.column << "," << cell.row;
  }
  EXPECT_EQ(h.pc.cursor_column, c.cursor_column);
  EXPECT_EQ(h.pc.cursor_row, c.cursor_row);
}

// gtest builds the test names from these, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Console, WriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Console, EveryByteIsAGlyph) {
  ScratchDir dir;
  Headless h(dir.str());
  EXPECT_EQ(h.Run([] {
              StartConsole();
              ClearScreen();
              static char bytes[256];
              for (int i = 0; i < 256; ++i) bytes[i] = char(i);
              // Two writes are needed because a Text holds at most 255 characters, one too few for
              // all the byte values.
              WriteText(Text(bytes, 128));
              WriteText(Text(bytes + 128, 128));
            }),
            -1);
  // Each cell must hold its own byte under the grey attribute, including codes such as carriage
  // return and backspace that would move the cursor if they were acted on.
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(h.pc.text_cell(i % kColumns, i / kColumns), 0x0700 | i) << "byte " << i;
  // 256 characters are three full rows of 80 and 16 more, which puts the cursor at column 16 of
  // row 3.
  EXPECT_EQ(h.pc.cursor_column, 256 % kColumns);
  EXPECT_EQ(h.pc.cursor_row, 256 / kColumns);
}

TEST(Console, ClearScreenFillsWithTheCurrentColoursAndHomes) {
  ScratchDir dir;
  Headless h(dir.str());
  EXPECT_EQ(h.Run([] {
              StartConsole();
              WriteText("old text");
              MoveCursor(40, 20);
              SetTextColor(9);
              ClearScreen();
            }),
            -1);
  // 0x0920 is a space in colour 9. Checking all the cells shows that the old text is gone and that
  // the blank ones were recoloured too.
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      ASSERT_EQ(h.pc.text_cell(column, row), 0x0920) << column << "," << row;
  EXPECT_EQ(h.pc.cursor_column, 0);
  EXPECT_EQ(h.pc.cursor_row, 0);
}

// The starting colours are those of the cell under the cursor, blink off.
TEST(Console, StartsWithTheColoursUnderTheCursor) {
  ScratchDir dir;
  Headless h(dir.str());
  EXPECT_EQ(h.Run([] {
              // Must come before StartConsole, which takes its colours from this cell. 0xCE is the
              // blink bit, background 4 and foreground 14; with blink off it becomes 0x4E, and
              // SetTextColor(2) then changes only the low half, to 0x42.
              machine::poke_word(0xB800, 2 * (7 * kColumns + 12), 0xCE41);  // blinking
              machine::set_cursor(12, 7);
              StartConsole();
              WriteText("x");
              SetTextColor(2);
              WriteText("y");
            }),
            -1);
  EXPECT_EQ(h.pc.text_cell(12, 7), 0x4E78);
  EXPECT_EQ(h.pc.text_cell(13, 7), 0x4279);  // background kept
}

// Graphics at start-up is replaced by colour text; text written then shows.
TEST(Console, StartUpInGraphicsModeSetsColourText) {
  ScratchDir dir;
  Headless h(dir.str());
  EXPECT_EQ(h.Run([] {
              machine::set_video_mode(host::kGraphicsMode);
              StartConsole();
              ClearScreen();
              WriteText("text");
            }),
            -1);
  EXPECT_EQ(h.pc.mode, 3);
  EXPECT_EQ(RowText(h.pc, 0), "text");
}

// The cursor is the BIOS cursor: moved from outside, or homed by a mode
// switch, the next write follows it.
TEST(Console, FollowsTheBiosCursor) {
  ScratchDir dir;
  Headless h(dir.str());
  // Kept in a static during the run because the mode switches that follow clear the screen, so the
  // cell could not be checked afterwards.
  static uint16_t moved_cell;
  EXPECT_EQ(h.Run([] {
              StartConsole();
              ClearScreen();
              WriteText("ab");
              // machine::set_cursor counts from 0, unlike MoveCursor, so "c" is expected in cell
              // 10,3 itself.
              machine::set_cursor(10, 3);
              WriteText("c");
              moved_cell = host::the_pc->text_cell(10, 3);
              machine::set_video_mode(host::kGraphicsMode);
              machine::set_video_mode(3);
              WriteText("d");
            }),
            -1);
  EXPECT_EQ(moved_cell, 0x0763);
  // The "d" stands alone at the start of the row: the mode switch homed the BIOS cursor, and the
  // console did not go on from a position of its own.
  EXPECT_EQ(RowText(h.pc, 0), "d");
  EXPECT_EQ(h.pc.cursor_column, 1);
  EXPECT_EQ(h.pc.cursor_row, 0);
}

// ---- line input ------------------------------------------------------------------

struct LineCase {
  // One dialogue: `before` fills the template with earlier lines, and then `keys` are typed at the
  // prompt. `rows` and the cursor count from 0, although start_row counts from 1.
  const char* name;
  std::vector<std::string> before;  // lines entered first, then the screen cleared
  int start_row;                    // 1-based; the prompt "? " goes first
  std::vector<uint16_t> keys;
  std::string answer;
  std::vector<std::pair<int, std::string>> rows;
  int cursor_column, cursor_row;
};

// 126 characters is the longest answer. After the two-character prompt 78 of them fit on the first
// row and the other 48 wrap to the second, so Enter leaves the cursor on row 2.
const std::string k126(Repeat('m', 126));

// In the key strings \x04 is Ctrl-D, \x06 Ctrl-F, \x13 Ctrl-S, \x01 Ctrl-A and \x1b Escape. Ctrl-D
// retypes one character of the template and Ctrl-F the rest, both from the current position: after
// "hello", two Ctrl-D give "he", a typed 'y' takes the place of the first 'l', and Ctrl-F adds
// "lo", making "heylo". Characters typed and then erased can be retyped as well, even beyond the
// end of the previous line.
const LineCase kLineCases[] = {
    {"Plain", {}, 1, Keys("hello\r"), "hello", {{0, "? hello"}}, 0, 1},
    {"EmptyLine", {}, 3, Keys("\r"), "", {{2, "?"}}, 0, 3},
    {"HighCodesAreStored", {}, 1, Keys("\x80\xe9\xff\r"), "\x80\xe9\xff",
     {{0, "? \x80\xe9\xff"}}, 0, 1},
    {"Backspace", {}, 1, Keys("abc\b\bxy\r"), "axy", {{0, "? axy"}}, 0, 1},
    {"CtrlS", {}, 1, Keys("abc\x13" "d\r"), "abd", {{0, "? abd"}}, 0, 1},
    {"BackspaceOnAnEmptyLineKeepsThePrompt", {}, 1, Keys("\b\x13" "a\r"), "a",
     {{0, "? a"}}, 0, 1},
    {"Escape", {}, 1, Keys("abc\x1bxy\r"), "xy", {{0, "? xy"}}, 0, 1},
    {"CtrlA", {}, 1, Keys("abc\x01z\r"), "z", {{0, "? z"}}, 0, 1},
    {"EscapeLeavesThePrompt", {}, 1, Keys("abc\x1b\r"), "", {{0, "?"}}, 0, 1},
    {"OtherControlKeysAndCtrlZIgnored", {}, 1, Keys("a\x1a\x07\t\x02" "b\r"), "ab",
     {{0, "? ab"}}, 0, 1},
    {"ExtendedKeysIgnored", {}, 1,
     Cat({Keys("a"), {host::key::kF1, host::key::kUp, host::key::kLeft}, Keys("b\r")}),
     "ab", {{0, "? ab"}}, 0, 1},
    {"CtrlDRetypesOneOfThePreviousLine", {"hello"}, 1, Keys("\x04\x04\r"), "he",
     {{0, "? he"}}, 0, 1},
    {"CtrlFRetypesTheRestFromTheCurrentPosition", {"hello"}, 1, Keys("\x04\x04y\x06\r"),
     "heylo", {{0, "? heylo"}}, 0, 1},
    {"CtrlFRetypesJustErasedCharacters", {}, 1, Keys("abcdef\b\b\b\x06\r"), "abcdef",
     {{0, "? abcdef"}}, 0, 1},
    {"CtrlDAfterEscape", {}, 1, Keys("xyz\x1b\x04\r"), "x", {{0, "? x"}}, 0, 1},
    {"ErasedPastThePreviousLineStillRetyped", {"ab"}, 1, Keys("abcd\b\b\b\b\x06\r"),
     "abcd", {{0, "? abcd"}}, 0, 1},
    {"TemplateIsTheLastLineEntered", {"abcdef", "xy"}, 1, Keys("\x06\r"), "xy",
     {{0, "? xy"}}, 0, 1},
    {"RetypeStopsAtTheEndOfTheTemplate", {"ab"}, 1, Keys("\x06\x04\x04z\r"), "abz",
     {{0, "? abz"}}, 0, 1},
    {"NoTemplateAtFirst", {}, 1, Keys("\x04\x06q\r"), "q", {{0, "? q"}}, 0, 1},
    {"At126CharactersFurtherKeysIgnored", {}, 1, Keys(k126 + "xyz\r"), k126,
     {{0, "? " + k126.substr(0, 78)}, {1, k126.substr(78)}, {2, ""}}, 0, 2},
    {"CtrlFStopsAt126", {k126}, 1, Keys("\x06\x04" "x\r"), k126,
     {{0, "? " + k126.substr(0, 78)}, {1, k126.substr(78)}}, 0, 2},
    {"EraseBackAcrossAWrappedLine", {}, 1, Keys(Repeat('a', 78) + "bc\b\b\b\r"),
     Repeat('a', 77), {{0, "? " + Repeat('a', 77)}, {1, ""}}, 0, 1},
    {"EscapeAcrossAWrappedLine", {}, 1, Keys(Repeat('a', 100) + "\x1b" "ok\r"), "ok",
     {{0, "? ok"}, {1, ""}}, 0, 1},
    {"EchoScrollsAtTheBottomRow", {}, 25, Keys(Repeat('s', 78) + "bc\r"),
     Repeat('s', 78) + "bc", {{22, "? " + Repeat('s', 78)}, {23, "bc"}, {24, ""}}, 0, 24},
    {"EraseBackAfterScrolling", {}, 25, Keys(Repeat('s', 78) + "bc\b\b\b\r"),
     Repeat('s', 77), {{22, ""}, {23, "? " + Repeat('s', 77)}, {24, ""}}, 0, 24},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, AnswerAndScreen) {
  const LineCase& c = GetParam();
  ScratchDir dir;
  Headless h(dir.str());
  std::vector<uint16_t> keys;
  // The earlier lines are typed first, each with its Enter, so that each ReadLine in the body gets
  // the line meant for it.
  for (const std::string& line : c.before) keys = Cat({keys, Keys(line + "\r")});
  keys = Cat({keys, c.keys});
  Script(h, keys);

  static const LineCase* current;
  static String answer;
  static bool waiting_after;
  current = &c;
  // Statics outlive one case, so they are set afresh here. waiting_after starts as true so that a
  // body that never reaches its last line fails the check below.
  answer = {};
  waiting_after = true;
  EXPECT_EQ(h.Run([] {
              StartConsole();
              String earlier;
              for (size_t i = 0; i < current->before.size(); ++i) ReadLine(earlier);
              // The colour has to be set before the screen is cleared: all cells then start with
              // attribute 3, and one with another value must come from the echo, an erasure or a
              // scroll.
              SetTextColor(3);
              ClearScreen();
              MoveCursor(1, uint8_t(current->start_row));
              WriteText("? ");
              ReadLine(answer);
              // Shows whether ReadLine left something behind, such as keys typed after the limit
              // or the second code of an extended key.
              waiting_after = KeyWaiting();
            }),
            -1);
  // The buffer is not zero-terminated, so the length has to be passed along.
  EXPECT_EQ(std::string(answer.chars, answer.length), c.answer);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(RowText(h.pc, row), text) << "row " << row;
  EXPECT_EQ(h.pc.cursor_column, c.cursor_column);
  EXPECT_EQ(h.pc.cursor_row, c.cursor_row);
  EXPECT_FALSE(waiting_after) << "a key or a second code was left waiting";
  // Echo, erasing and scrolling are all in the current colours.
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      if (AttributeAt(h.pc, column, row) != 0x03) {
        ADD_FAILURE() << "attribute at " << column << "," << row;
        // Stops at the first wrong cell, as a wrong colour could otherwise report up to 2000 of
        // them.
        return;
      }
}

INSTANTIATE_TEST_SUITE_P(Console, LineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A new run of the program starts without the last run's template.
TEST(Console, StartConsoleForgetsTheTemplate) {
  ScratchDir dir;
  static String answer;
  {
    // The block ends the first PC before the second is built, while the process and the console's
    // own variables live on. Only StartConsole can therefore clear the template between the two
    // runs.
    Headless h(dir.str());
    Script(h, Keys("secret\r"));
    EXPECT_EQ(h.Run([] {
                StartConsole();
                ReadLine(answer);
              }),
              -1);
    ASSERT_EQ(std::string(answer.chars, answer.length), "secret");
  }
  Headless h(dir.str());
  // Ctrl-F and Ctrl-D come first and must retype nothing. With the old template still there the
  // answer would begin with "secret".
  Script(h, Keys("\x06\x04!\r"));
  EXPECT_EQ(h.Run([] {
              StartConsole();
              ReadLine(answer);
            }),
            -1);
  EXPECT_EQ(std::string(answer.chars, answer.length), "!");
}

// ---- keys -----------------------------------------------------------------------

TEST(Console, ExtendedKeyGivesZeroThenItsScanCode) {
  ScratchDir dir;
  Headless h(dir.str());
  Script(h, {host::key::kF1, host::key::Char('x'), host::key::kUp});
  static std::vector<int> seen;
  seen.clear();
  EXPECT_EQ(h.Run([] {
              StartConsole();
              seen.push_back(KeyWaiting());  // nothing typed yet
              seen.push_back(GetKey());
              seen.push_back(KeyWaiting());  // the second code
              seen.push_back(GetKey());
              seen.push_back(GetKey());
              seen.push_back(GetKey());
              seen.push_back(GetKey());
              seen.push_back(KeyWaiting());
            }),
            -1);
  // F1 and Up each come as 0 and then their scan code, 0x3B and 0x48, while 'x' is a single code.
  // The third value shows that KeyWaiting counts the second half of an extended key as waiting.
  EXPECT_EQ(seen, (std::vector<int>{false, 0, true, 0x3B, 'x', 0, 0x48, false}));
}

TEST(Console, KeyWaitingDoesNotTakeTheKey) {
  ScratchDir dir;
  Headless h(dir.str());
  // Frame 0 makes the key wait before the first KeyWaiting, which does not itself wait for one.
  Script(h, Keys("k"), 0);
  static std::vector<int> seen;
  seen.clear();
  EXPECT_EQ(h.Run([] {
              StartConsole();
              seen.push_back(KeyWaiting());
              seen.push_back(KeyWaiting());
              seen.push_back(GetKey());
            }),
            -1);
  EXPECT_EQ(seen, (std::vector<int>{true, true, 'k'}));
}

// ---- Ctrl-Break -----------------------------------------------------------------

enum class BreakAt { kGetKey, kReadLine, kWrite, kWriteLine };

// Where in the program Ctrl-Break is noticed, and what the screen must show then.
struct BreakCase {
  const char* name;
  BreakAt at;
  std::vector<std::pair<int, std::string>> rows;
  int caret_column, caret_row;  // where "^C" went
};

// The caret goes where the cursor stands when the break is noticed. The prompt "> " takes two
// columns, so it is column 2 at once, 4 after "ab" and 9 after "written". WriteLine finishes its
// line first, which puts it at the start of row 3.
const BreakCase kBreakCases[] = {
    {"AtGetKey", BreakAt::kGetKey, {{2, "> ^C"}, {3, ""}}, 2, 2},
    {"InsideReadLine", BreakAt::kReadLine, {{2, "> ab^C"}, {3, ""}}, 4, 2},
    {"AtTheEndOfAWrite", BreakAt::kWrite, {{2, "> written^C"}, {3, ""}}, 9, 2},
    {"AtTheEndOfAWriteLine", BreakAt::kWriteLine, {{2, "> written"}, {3, "^C"}}, 0, 3},
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakTest, ShowsCaretCDiscardsKeysAndEndsWith255) {
  const BreakCase& c = GetParam();
  ScratchDir dir;
  Headless h(dir.str());
  static BreakAt at;
  static bool returned;
  at = c.at;
  returned = false;
  // "ab" arrives in frames 1 and 2, so both letters are echoed before the break in frame 5.
  if (at == BreakAt::kReadLine) Script(h, Keys("ab"));
  // These two calls wait for a key, so the break can be scripted to come during the wait. The two
  // write cases do not wait and press it from inside the body.
  if (at == BreakAt::kGetKey || at == BreakAt::kReadLine) {
    h.CtrlBreak(5);
    h.Key(host::key::Char('q'), 5);  // typed after the break, still waiting
    h.Key(host::key::Char('z'), 5);
  }
  int status = h.Run([] {
    StartConsole();
    ClearScreen();
    SetTextColor(12);
    MoveCursor(1, 3);
    WriteText("> ");
    String answer;
    switch (at) {
      case BreakAt::kGetKey:
        GetKey();
        break;
      case BreakAt::kReadLine:
        ReadLine(answer);
        break;
      case BreakAt::kWrite:
      case BreakAt::kWriteLine:
        // Pressed while the program is busy: the BIOS sets the flag and
        // queues 0000h; more keys follow it.
        host::PressCtrlBreak(*host::the_pc);
        host::the_pc->keys.push_back(host::key::Char('q'));
        host::the_pc->keys.push_back(host::key::Char('z'));
        if (at == BreakAt::kWrite)
          WriteText("written");
        else
          WriteLine("written");
        break;
    }
    // Reached only if the break did not end the program.
    returned = true;
  });
  EXPECT_EQ(status, 255);
  EXPECT_FALSE(returned);
  EXPECT_EQ(h.Output(), "") << "no run-time error report";
  EXPECT_TRUE(h.pc.keys.empty()) << "waiting keys discarded";
  // The flag must be cleared along with the queue, so that the same break is not still pending.
  EXPECT_FALSE(h.pc.break_flag);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(RowText(h.pc, row), text) << "row " << row;
  // 0x0C is the colour 12 set by the program: the echo uses the current colours for both of its
  // characters.
  EXPECT_EQ(AttributeAt(h.pc, c.caret_column, c.caret_row), 0x0C);
  EXPECT_EQ(AttributeAt(h.pc, c.caret_column + 1, c.caret_row), 0x0C);
  // A line end follows "^C", so the cursor rests at the start of the row below it.
  EXPECT_EQ(h.pc.cursor_column, 0);
  EXPECT_EQ(h.pc.cursor_row, c.caret_row + 1);
  // The keys after the break never reached the screen.
  for (int row = 0; row < kRows; ++row)
    EXPECT_EQ(RowText(h.pc, row).find_first_of("qz"), std::string::npos) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Console, BreakTest, ::testing::ValuesIn(kBreakCases),
                         [](const auto& info) { return std::string(info.param.name); });

// KeyWaiting reports Ctrl-Break like a key, with or without the 0000h the
// BIOS queues for it.
class BreakWaitingTest : public ::testing::TestWithParam<bool> {};

TEST_P(BreakWaitingTest, KeyWaitingReportsCtrlBreak) {
  ScratchDir dir;
  Headless h(dir.str());
  static bool queued, waiting;
  queued = GetParam();
  waiting = false;
  int status = h.Run([] {
    StartConsole();
    // PressCtrlBreak also puts the 0000h word into the key queue; setting the flag alone leaves
    // the queue empty, so KeyWaiting cannot rely on the queue to see the break.
    if (queued)
      host::PressCtrlBreak(*host::the_pc);
    else
      host::the_pc->break_flag = true;
    waiting = KeyWaiting();
    // KeyWaiting only reports the break. This empty write is what acts on it, showing "^C" and
    // ending the program with 255.
    WriteText("");
  });
  EXPECT_TRUE(waiting);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(RowText(h.pc, 0), "^C");
}

INSTANTIATE_TEST_SUITE_P(Console, BreakWaitingTest, ::testing::Bool(),
                         [](const auto& info) {
                           // Bool() runs the test with false and true; the names replace the bare
                           // numbers in the test list.
                           return std::string(info.param ? "WithItsKey" : "FlagOnly");
                         });

// The echo wraps and scrolls like any write; an empty write still breaks.
TEST(Console, BreakEchoWrapsAndScrolls) {
  ScratchDir dir;
  Headless h(dir.str());
  int status = h.Run([] {
    StartConsole();
    ClearScreen();
    // Column 79 is index 78, so "^C" fills the last two cells of the bottom row. The wrap scrolls
    // it to row 23, and the line end after it, again on the last row, scrolls it to row 22.
    MoveCursor(79, 25);
    host::PressCtrlBreak(*host::the_pc);
    WriteText("");
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(RowText(h.pc, 22), Repeat(' ', 78) + "^C");
  EXPECT_EQ(RowText(h.pc, 23), "");
  EXPECT_EQ(RowText(h.pc, 24), "");
  EXPECT_EQ(h.pc.cursor_row, 24);
  EXPECT_EQ(h.pc.cursor_column, 0);
}

}  // namespace
