// The interview's fixed texts, in the order the applicant meets them: the
// banner, the general questions, the choice prompts and the closing lines.
// The position menu and the sections' questions are in form/sections.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"

// The address the credit line names; chosen when the program is built.
constexpr Text ContactAddress = "pelgravon@nalvi.invalid";

// ---- The banner: the group's name in block letters, drawn from the top row.

constexpr Text kBanner[] = {
    "  ##       ##      %%%      @@@        &&       &&  $$$$$$             ",
    "  ###      ##     %%%%%     @@@        &&       &&  $$$$$$             ",
    "  ####     ##    %%% %%%    @@@        &&       &&    $$               ",
    "  ## ##    ##   %%%   %%%   @@@        &&       &&    $$   Nalvi       ",
    "  ##  ##   ##  %%%     %%%  @@@        &&       &&    $$               ",
    "  ##   ##  ##  %%       %%  @@@        &&&     &&&    $$     98        ",
    "  ##    ## ##  %%       %%  @@@         &&     &&     $$               ",
    "  ##     ####  %%%%%%%%%%%  @@@         &&&   &&&     $$               ",
    "  ##      ###  %%%%%%%%%%%  @@@          &&   &&      $$               ",
    "  ##       ##  %%       %%  @@@          &&& &&&      $$               ",
    "  ##       ##  %%       %%  @@@           &&&&&       $$               ",
    "  ##       ##  %%       %%  @@@@@@@@@      &&&      $$$$$$             ",
    "  ##       ##  %%       %%  @@@@@@@@@       &       $$$$$$             ",
    "  ==============================================================       ",
    "  =======================================================================",
};

namespace banner_check {

constexpr size_t kLines = sizeof(kBanner) / sizeof(kBanner[0]);
constexpr size_t kLetterRows = 13;
constexpr char kRuleFill = '=';

// Each letter owns a band of columns (1-based, inclusive) and one fill
// character; the bands are the letters N, A, L, V, I from left to right.
struct Letter {
  char fill;
  uint8_t first, last;
};
constexpr Letter kLetters[] = {
    {'#', 3, 13}, {'%', 16, 26}, {'@', 29, 37}, {'&', 40, 50}, {'$', 53, 58}};

// The character at 1-based `column` of 1-based `line`.
consteval char At(size_t line, size_t column) { return kBanner[line - 1].chars[column - 1]; }

consteval bool HasText(size_t line, size_t column, Text s) {
  for (size_t i = 0; i < s.length; ++i)
    if (At(line, column + i) != s.chars[i]) return false;
  return true;
}

consteval bool Run(size_t line, size_t first, size_t last, char c) {
  for (size_t column = first; column <= last; ++column)
    if (At(line, column) != c) return false;
  return true;
}

consteval bool LengthsHold() {
  for (size_t line = 1; line < kLines; ++line)
    if (kBanner[line - 1].length != 71) return false;
  return kBanner[kLines - 1].length == 73;
}

consteval bool LinesStartWithTwoSpaces() {
  for (size_t line = 1; line <= kLines; ++line)
    if (!Run(line, 1, 2, ' ')) return false;
  return true;
}

consteval bool AllPrintable() {
  for (size_t line = 1; line <= kLines; ++line)
    for (size_t i = 0; i < kBanner[line - 1].length; ++i)
      if (kBanner[line - 1].chars[i] < 32 || kBanner[line - 1].chars[i] > 126) return false;
  return true;
}

// Every letter cell is a space or its letter's fill, every letter shows on
// every row of the block, and the fills are five different characters.
consteval bool LettersHold() {
  for (const Letter& a : kLetters)
    for (const Letter& b : kLetters)
      if (&a != &b && a.fill == b.fill) return false;
  for (const Letter& letter : kLetters) {
    for (size_t line = 1; line <= kLetterRows; ++line) {
      bool drawn = false;
      for (size_t column = letter.first; column <= letter.last; ++column) {
        char c = At(line, column);
        if (c != ' ' && c != letter.fill) return false;
        if (c == letter.fill) drawn = true;
      }
      if (!drawn) return false;
    }
  }
  // Nothing else in the block but the name in ordinary letters and the year.
  for (size_t line = 1; line <= kLetterRows; ++line) {
    for (size_t column = 3; column <= 71; ++column) {
      bool in_letter = false;
      for (const Letter& letter : kLetters)
        if (column >= letter.first && column <= letter.last) in_letter = true;
      bool in_name = (line == 4 && column >= 60 && column <= 64) ||
                     (line == 6 && column >= 62 && column <= 63);
      if (!in_letter && !in_name && At(line, column) != ' ') return false;
    }
  }
  return true;
}

consteval bool RulesHold() {
  return Run(14, 3, 64, kRuleFill) && Run(14, 65, 71, ' ') && Run(15, 3, 73, kRuleFill);
}

static_assert(kLines == 15, "the banner has 15 lines");
static_assert(LengthsHold(), "banner lines 1 to 14 have 71 characters, line 15 has 73");
static_assert(LinesStartWithTwoSpaces(), "every banner line begins with two spaces");
static_assert(AllPrintable(), "the banner is printable ASCII");
static_assert(HasText(4, 60, "Nalvi"), "line 4 carries Nalvi from column 60");
static_assert(HasText(6, 62, "98"), "line 6 carries 98 from column 62");
static_assert(LettersHold(), "five letters, one fill character each, 13 rows high");
static_assert(RulesHold(), "line 14: 62 fill and 7 spaces; line 15: 71 fill");

}  // namespace banner_check

// ---- The general questions: the staircase of prompts, one row and one
// column further each; the label goes to the file, the prompt to the screen.

struct GeneralQuestion {
  uint8_t column, row;  // 1-based
  Text label;
  Text prompt;
};

constexpr GeneralQuestion kGeneralQuestions[] = {
    {2, 16, "real name:", "Real name:"},
    {3, 17, "nick:", "Nick:"},
    {4, 18, "past groups:", "Past Groups:"},
    {5, 19, "present groups:", "Present Groups:"},
    {6, 20, "connect speed:", "Connection Speed:"},
    {7, 21, "e-mail:", "E-mail Address:"},
    {8, 22, "experience:", "How long have u been in the scene?"},
};
static_assert(sizeof(kGeneralQuestions) / sizeof(kGeneralQuestions[0]) == 7);

constexpr Text kGeneralHeading = "General Info";

constexpr Text kFileRule = "________________________________________________________";
constexpr Text kScreenRule =
    "_______________________________________________________________________________";
static_assert(kFileRule.length == 56 && kScreenRule.length == 79);

// ---- The three choice points, each written without a line end.

constexpr Text kFirstChoicePrompt = "Position #: ";
constexpr Text kSecondChoicePrompt = "Anything else?(n/#)";
constexpr Text kThirdChoicePrompt = "Anything else?(#?)";

// ---- The closing lines, after a second rule of underscores.

constexpr Text kClosingInstructions[] = {
    "Please rename nalvi.app to your nick!",
    "Please send this to an OP in #nalvi on efnet! Thank u!",
};

// The credit line, joined when the program is built.
template <size_t N>
struct JoinedText {
  char chars[N] = {};
  constexpr Text text() const { return Text(chars, uint8_t(N)); }
};

template <size_t N>
consteval JoinedText<N> Join(Text a, Text b, Text c) {
  JoinedText<N> joined;
  const Text parts[] = {a, b, c};
  size_t at = 0;
  for (Text part : parts)
    for (size_t i = 0; i < part.length; ++i) joined.chars[at++] = part.chars[i];
  return joined;
}

constexpr Text kCreditOpen = "By PelgravoN (";
constexpr Text kCreditClose = ")";
constexpr size_t kCreditLength = kCreditOpen.length + ContactAddress.length + kCreditClose.length;
static_assert(kCreditLength <= 255);
constexpr JoinedText<kCreditLength> kCreditLine =
    Join<kCreditLength>(kCreditOpen, ContactAddress, kCreditClose);
