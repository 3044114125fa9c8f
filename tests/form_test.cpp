// The application form on the headless PC: the bytes of nalvi.app, the
// screen it leaves, and the journeys of tests/journeys/ and tests/dos/journeys/.
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "form/form.h"
#include "form/texts.h"
#include "machine/host/headless/headless.h"
#include "tests/support/files.h"
#include "tests/support/journey.h"
#include "tests/support/scratch_dir.h"

namespace {

using test::ScratchDir;

namespace fs = std::filesystem;

// Screen rows are compared at this full width, so an expected text is padded with blanks to 80
// before the comparison.
constexpr int kColumns = 80;
constexpr uint8_t kGreen = 2, kCyan = 3, kLightBlue = 9, kWhite = 15;

// The file's rule is 56 characters long and closes the general answers. The screen's rule below is
// a separate constant because it has 79.
const std::string kFileRule(56, '_');
const std::string kScreenRule(79, '_');

// ---- files

using test::ReadFile;

// ASSERT_TRUE returns from this helper alone. After a failed write the calling test goes on with
// the failure already recorded.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  ASSERT_TRUE(test::WriteFile(path, bytes)) << path;
}

// The last line gets its ending too, so an expected file finishes with CR LF, and an empty string
// becomes an empty line of two bytes.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Equal bytes, or a failure that names the first line that differs.
void ExpectSameFile(const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  // The four-iterator mismatch stops at the end of the shorter string. When one file is a prefix
  // of the other, the difference is reported at the shorter one's size.
  size_t at = size_t(std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end())
                         .first - actual.begin());
  size_t line = 1 + size_t(std::count(actual.begin(), actual.begin() + ptrdiff_t(at), '\n'));
  // Finds where the differing line begins. For "a\r\nb" against "a\r\nc" the difference is at byte
  // 3, one newline lies before it, so the line is 2, rfind returns 2 and start becomes 3. A
  // difference at byte 0 has nothing before it and starts at 0.
  size_t start = actual.rfind('\n', at == 0 ? 0 : at - 1);
  start = start == std::string::npos || at == 0 ? 0 : start + 1;
  // One start serves both strings because they are equal up to the difference. It is never beyond
  // the end of either, so substr cannot throw; a line without CR LF runs to the end of the string.
  auto line_of = [&](const std::string& s) {
    size_t end = s.find("\r\n", start);
    return testing::PrintToString(s.substr(start, end == std::string::npos ? end : end - start));
  };
  ADD_FAILURE() << "nalvi.app differs from line " << line << " on (byte " << at << "):\n  got      "
                << line_of(actual) << "\n  expected " << line_of(expected) << "\n  sizes "
                << actual.size() << " and " << expected.size();
}

// ---- journeys: tests/journeys/ and tests/dos/journeys/ (tests/support/journey.h)

test::Journey LoadJourney(const std::string& name) {
  // The qualified call reaches the support library's loader and not this wrapper. An error is
  // recorded as a failure, but the journey is still returned, so the test carries on with what was
  // loaded.
  test::Journey journey = test::LoadJourney(name);
  EXPECT_EQ(journey.error, "");
  return journey;
}

// ---- answers

// Seven general answers, each ended by Enter.
std::string General(const std::vector<std::string>& answers) {
  // The number of answers is not checked. Screen tests pass six on purpose, which leaves the form
  // waiting at the seventh prompt.
  std::string keys;
  for (const std::string& a : answers) keys += a + "\r";
  return keys;
}

// Seven Enters and nothing else, which takes a test straight to the first choice of a section.
const std::string kEmptyGeneral(7, '\r');

// The first nine lines when every general answer was Enter alone.
const std::vector<std::string> kEmptyGeneralLines = {
    "General Info",   "real name:", "nick:",   "past groups:", "present groups:",
    "connect speed:", "e-mail:",    "experience:", kFileRule,
};

// ---- the fixture: the form alone on a cleared screen, as the run sequence
// calls it, in a scratch directory of its own.

void FormBody() {
  // The screen is cleared before the form draws, since the tests expect the banner from the top
  // row. This is a plain function so that it can be handed to Run in place of the whole program.
  StartConsole();
  ClearScreen();
  RunApplicationForm();
}

// A row of the screen: text from a 1-based column in one colour; the cells
// before it blank, and after it too unless only a prefix is known.
struct ScreenRow {
  int row;  // 1-based
  int column;
  std::string text;
  uint8_t colour;
  // Set to false for a prompt that is still waiting for input: the cells after the text are then
  // left unchecked.
  bool rest_blank = true;
};

// The directory is declared before the PC because members are constructed in that order and the PC
// takes the directory's path. Swapping the two would read dir_ before it exists.
class FormTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  host::Headless pc_{dir_.str()};

  // The form with `keys` typed ahead; -1 when it returns, 255 when the keys
  // run out first (the end of the script acts as Ctrl-Break).
  int RunForm(const std::string& keys) {
    pc_.Type(keys);
    return pc_.Run(FormBody);
  }

  // Reads the file from disk at the time of the call. Tests that build their own Headless on the
  // same directory can therefore use it as well.
  std::string App() const { return ReadFile(dir_ / "nalvi.app"); }

  // Turns the 1-based row and column into the 0-based ones of the PC. Column 2 means one blank in
  // front of the text, and row 16 is read as Row(15).
  void ExpectRow(const ScreenRow& r) const {
    SCOPED_TRACE("row " + std::to_string(r.row) + ": " + r.text);
    std::string row = pc_.Row(r.row - 1);
    std::string expected = std::string(size_t(r.column - 1), ' ') + r.text;
    if (r.rest_blank) {
      expected.resize(kColumns, ' ');
      EXPECT_EQ(row, expected);
    } else {
      EXPECT_EQ(row.substr(0, expected.size()), expected);
    }
    // Colour is checked under the text alone, not under the blanks around it. An empty text
    // therefore checks that the row is blank and says nothing of its colour.
    for (size_t i = 0; i < r.text.size() && r.column - 1 + i < kColumns; ++i)
      EXPECT_EQ(pc_.Attribute(int(r.column - 1 + i), r.row - 1), r.colour)
          << "colour at column " << r.column + int(i);
  }

  void ExpectRows(const std::vector<ScreenRow>& rows) const {
    for (const ScreenRow& r : rows) ExpectRow(r);
  }
};

// ---- journeys

class JourneyTest : public FormTest, public ::testing::WithParamInterface<std::string> {};

// The return value is asserted first, so a form that ran out of keys is reported as such and not
// as a difference in the file.
TEST_P(JourneyTest, WritesTheExpectedFile) {
  test::Journey journey = LoadJourney(GetParam());
  ASSERT_EQ(RunForm(journey.keys), -1) << "the form did not return";
  ExpectSameFile(App(), journey.expected);
}

// The journey's name becomes the test's name. Googletest accepts letters, digits and underscores
// there and wants no duplicates, so journey names have to keep to that.
INSTANTIATE_TEST_SUITE_P(Journeys, JourneyTest, ::testing::ValuesIn(test::JourneyNames()),
                         [](const auto& info) { return info.param; });

// The parameterized suite runs whatever names are found, so a lost journey would simply not be
// run. This list makes the loss of one of these a failure.
TEST(JourneyFiles, TheSharedJourneysArePresent) {
  std::vector<std::string> names = test::JourneyNames();
  for (const char* name : {"typical", "no_section", "not_a_key", "same_key_thrice",
                           "empty_answers", "long_answer", "editing_keys", "sections_01"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// The whole program with the typical journey: the form's file survives the
// finale, and the run ends normally.
TEST_F(FormTest, TypicalJourneyThroughTheWholeProgram) {
  test::Journey journey = LoadJourney("typical");
  pc_.Type(journey.keys);
  pc_.Type(" ");        // the key wait after the form
  pc_.Type(" ", 5000);  // ends the scroll loop
  // Run without a body is the whole program and is expected to give 0, where a form body that
  // returns gives -1. All keys have to be queued before this call.
  ASSERT_EQ(pc_.Run(), 0);
  ExpectSameFile(App(), journey.expected);
}

TEST_F(FormTest, AnExistingFileIsReplacedNotAppended) {
  // The 300 lines make 9490 bytes. Appending to them, or leaving a tail of them behind the new
  // text, would show up as a difference from the journey's file.
  std::string old;
  for (int i = 0; i < 300; ++i) old += "an older application, line " + std::to_string(i) + "\r\n";
  WriteBytes(dir_ / "nalvi.app", old);
  test::Journey journey = LoadJourney("typical");
  ASSERT_EQ(RunForm(journey.keys), -1);
  ExpectSameFile(App(), journey.expected);
}

TEST_F(FormTest, AReadOnlyFileStopsTheFormWithError5) {
  const std::string old = "someone else's application\r\n";
  WriteBytes(dir_ / "nalvi.app", old);
  // The write permission is taken from the owner too, so that opening the file for writing fails.
  fs::permissions(dir_ / "nalvi.app", fs::perms::owner_read | fs::perms::group_read |
                                          fs::perms::others_read);
  // No keys are needed, as the error comes before the first line is read. Had the form got as far
  // as reading, the result would be 255.
  EXPECT_EQ(RunForm(""), 5);
  // The address in the message is matched by its shape, four hex digits on either side of the
  // colon. regex_match has to cover the whole output, so extra text would fail as well.
  EXPECT_TRUE(std::regex_match(pc_.Output(),
                               std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r?\n")))
      << pc_.Output();
  EXPECT_EQ(ReadFile(dir_ / "nalvi.app"), old);
  // The file comes before the banner: nothing is drawn.
  EXPECT_EQ(pc_.Row(0), std::string(kColumns, ' '));
}

// Answers reach the file byte for byte, 8-bit codes included.
TEST_F(FormTest, AnswersAreRecordedByteForByte) {
  // Codes 32 to 157 make 126 characters and 158 to 255 make 98, so two answers cover the whole
  // range. Codes below 32 are left out; among them is Enter, which would end the answer. The
  // counter is an int because an 8-bit one could never pass 255.
  std::string low, high;
  for (int c = 32; c <= 157; ++c) low += char(c);
  for (int c = 158; c <= 255; ++c) high += char(c);
  ASSERT_EQ(low.size(), 126u);
  ASSERT_EQ(RunForm(General({low, high, "", "", "", "", ""}) + "n\rn\rn\r"), -1);
  std::vector<std::string> lines = kEmptyGeneralLines;
  // A general answer stands on the same line as its label, so it is appended to the label: index 1
  // is the real name, index 2 the nick.
  lines[1] += low;
  lines[2] += high;
  ExpectSameFile(App(), CrLf(lines));
}

// ---- choosing a section

TEST_F(FormTest, OnlyAWholeKeyChoosesASection) {
  // Near misses of the keys 1 to 11: leading zeros, stray blanks, the numbers just outside the
  // range, and the menu's own wording. The plain "n" is among them because all of these must have
  // the same effect, no section.
  const char* not_keys[] = {"01", " 1", "1 ", "0", "12", "111", "011", "1.", " ",
                            "4 ", "n", "N", "#", "1.Artist", "Artist"};
  for (const char* answer : not_keys) {
    SCOPED_TRACE(testing::PrintToString(std::string(answer)));
    // A new PC for each answer gives a fresh screen, while the directory is shared. That works
    // because the form replaces the file of the round before.
    host::Headless pc(dir_.str());
    std::string choice = std::string(answer) + "\r";
    pc.Type(kEmptyGeneral + choice + choice + choice);
    ASSERT_EQ(pc.Run(FormBody), -1);
    ExpectSameFile(App(), CrLf(kEmptyGeneralLines));
    // The three choice rows follow one another straight to the closing rule.
    EXPECT_EQ(pc.Row(17), (std::string("Position #: ") + answer).append(80, ' ').substr(0, 80));
    // Appending 80 blanks and cutting at 80 pads the text to a full row: the prompt has 19
    // characters, "01" makes it 21, and 59 blanks follow. Row is 0-based, so the three choices are
    // on screen rows 18 to 20.
    EXPECT_EQ(pc.Row(18),
              (std::string("Anything else?(n/#)") + answer).append(80, ' ').substr(0, 80));
    EXPECT_EQ(pc.Row(19),
              (std::string("Anything else?(#?)") + answer).append(80, ' ').substr(0, 80));
    // The rule fills 79 columns, hence the single blank that completes the row.
    EXPECT_EQ(pc.Row(20), kScreenRule + " ");
  }
}

// The eleven sections as the applicant meets them. "{}" in a prompt stands
// for the answer just given.
struct SectionCase {
  std::string key;
  std::string heading;
  // Written to the file when the section is picked at the second choice; the first and third
  // choices use the other heading.
  std::string second_heading;
  // The label goes to the file and the prompt to the screen. They are kept apart because many
  // pairs differ slightly.
  std::vector<std::pair<std::string, std::string>> questions;  // label, prompt
};

// The texts are compared byte for byte, so odd spellings, missing colons and leading blanks, as in
// " # of users?:", are part of what is expected. Tidying one here makes the test fail.
const std::vector<SectionCase> kSectionCases = {
    {"1", "Artist:", "artist:",
     {{"Art Type:", "What kind of art?"},
      {"Able to complete on time:", "Able To complete on time?"},
      {"Experienced?:", "Are you experienced?"}}},
    {"2", "BBS COURIER:", "bbs courier:",
     {{"Name and Node:", "Name and node?"},
      {"Can u call long distance?:", "Can u call long distance?"},
      {"Megs per day:", "Megs traded per day?"}}},
    {"3", "BBS distro:", "bbs distro:",
     {{"Name and Node:", "Name and Node:"},
      {"program:", "What program?:"},
      {"# of members:", "# of members?:"},
      {"Speed:", "Speed?:"},
      {"Can u telnet?:", "Can u telnet?:"}}},
    {"4", "coder:", "coder:",
     {{"Language:", "What language?"},
      {"How long u have u been coding in language:", "How long u have u been coding in {}?:"}}},
    {"5", "Cracker:", "Cracker",
     {{"Name programs u have cracked:", "Name programs u have cracked:"},
      {"What can u crack?:", "What can u crack?:"},
      {"R U experienced?:", "R U experienced?:"}}},
    {"6", "FTP courier:", "ftp courier:",
     {{"How long have u been couriering?", "How long have u been couriering?"},
      {"Megs traded per day:", "Megs traded per day?"},
      {"FXP or Shell?:", "FXP or Shell?"},
      {"Site Name?:", "Site Name?"}}},
    {"7", "Irc Type:", "irc courier:",
     {{"How long have u been couriering?:", "How long have u been couriering?"},
      {"Have a shell(what speed)? Quota?:", "Have a shell(what speed)? Quota?:"},
      {"How long can u be on IRC?:", "How long can u be on IRC?:"}}},
    {"8", "Site op:", "Site op:",
     {{"Site name?:", "Site name?:"},
      {"(0,1,2,3) Day warez?:", "(0,1,2,3) Day warez?:"},
      {"HD space:", "HD space:"},
      {"# of users?:", " # of users?:"}}},
    {"9", "shell suplier:", "shell suplier:",
     {{"How/where do u get them from?", " How/where do u get them from?"},
      {"Speeds?", " Speeds?"},
      {"Hacked?", " Hacked?"},
      {"How many?", "How many?"}}},
    {"10", "supplier:", "supplier:",
     {{"What can u supply?:", "What can u supply?"},
      {"How much can u supply?:", "How much can u supply?"},
      {"Where do u get your releases?:", "Where do u get your releases?"}}},
    {"11", "webmaster:", "web master:",
     {{"Can u provide a web site?:", "Can u provide a web site?"},
      {"List some of your works:", "List some of your works:"}}},
};

const char* const kChoicePrompts[] = {"Position #: ", "Anything else?(n/#)",
                                      "Anything else?(#?)"};

// Eleven sections at three choices make 33 runs. In each, one choice picks the section and the
// other two are answered "n".
TEST_F(FormTest, EverySectionAtEveryChoice) {
  for (const SectionCase& section : kSectionCases) {
    for (int choice = 1; choice <= 3; ++choice) {
      SCOPED_TRACE("section " + section.key + " at choice " + std::to_string(choice));
      std::string keys = kEmptyGeneral;
      std::vector<std::string> lines = kEmptyGeneralLines;
      std::vector<std::string> screen;  // the rows the section shows, in order
      for (int c = 1; c <= 3; ++c) {
        keys += (c == choice ? section.key : "n") + "\r";
        if (c != choice) continue;
        lines.push_back(choice == 2 ? section.second_heading : section.heading);
        std::string previous;
        for (size_t q = 0; q < section.questions.size(); ++q) {
          // The answer names its section and question, such as "s4q2", so an answer recorded in
          // the wrong place is visible in the failure.
          std::string answer = "s" + section.key + "q" + std::to_string(q + 1);
          std::string prompt = section.questions[q].second;
          // Section 4 is the one that uses this: its second prompt becomes "How long u have u been
          // coding in s4q1?:". A first question must not contain "{}", since previous is still
          // empty there.
          if (size_t at = prompt.find("{}"); at != std::string::npos)
            prompt.replace(at, 2, previous);
          keys += answer + "\r";
          // In a section the label and the answer take a line each, unlike the general answers. On
          // the screen, too, the answer has a row of its own under the prompt.
          lines.push_back(section.questions[q].first);
          lines.push_back(answer);
          screen.push_back(prompt);
          screen.push_back(answer);
          previous = answer;
        }
      }
      host::Headless pc(dir_.str());
      pc.Type(keys);
      ASSERT_EQ(pc.Run(FormBody), -1);
      ExpectSameFile(App(), CrLf(lines));

      // From the bottom: a blank row, the credit, two instructions, the rule,
      // the later choice rows, then the section's rows under its choice row.
      int choice_row = 19 - (3 - choice) - int(screen.size());  // 0-based
      // For section 4, with two questions and so four rows, choice 1 gives 19 - 2 - 4 = 13: the
      // section fills rows 14 to 17 and the later choices 18 and 19. At choice 3 nothing follows,
      // and the row is 15.
      EXPECT_EQ(pc.Row(choice_row),
                (kChoicePrompts[choice - 1] + section.key).append(80, ' ').substr(0, 80));
      for (size_t i = 0; i < screen.size(); ++i) {
        int row = choice_row + 1 + int(i);
        EXPECT_EQ(pc.Row(row), std::string(screen[i]).append(80, ' ').substr(0, 80))
            << "row " << row + 1;
        for (size_t col = 0; col < screen[i].size(); ++col)
          EXPECT_EQ(pc.Attribute(int(col), row), kWhite) << "row " << row + 1 << " col " << col + 1;
      }
    }
  }
}

// Section 4 quotes the language in its second prompt; the file keeps the
// fixed label.
TEST_F(FormTest, TheCodersSecondPromptQuotesTheLanguage) {
  struct Case {
    std::string language, prompt;
  };
  const Case cases[] = {
      {"abc", "How long u have u been coding in abc?:"},
      {"", "How long u have u been coding in ?:"},
      {"x86 assembly", "How long u have u been coding in x86 assembly?:"},
  };
  // The empty language is the edge case: the file gets an empty line, the screen a blank row, and
  // the prompt closes up to "in ?:".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    host::Headless pc(dir_.str());
    // Section 4 is picked at the first choice, its two questions are answered, and the remaining
    // two choices are declined.
    pc.Type(kEmptyGeneral + "4\r" + c.language + "\r" + "2 years\r" + "n\rn\r");
    ASSERT_EQ(pc.Run(FormBody), -1);
    std::vector<std::string> lines = kEmptyGeneralLines;
    for (const std::string& line : {std::string("coder:"), std::string("Language:"), c.language,
                                    std::string("How long u have u been coding in language:"),
                                    std::string("2 years")})
      lines.push_back(line);
    ExpectSameFile(App(), CrLf(lines));
    // Rows 15 to 18: the language prompt, the language, the quoting prompt,
    // the answer.
    EXPECT_EQ(pc.Row(14), std::string("What language?").append(80, ' ').substr(0, 80));
    EXPECT_EQ(pc.Row(15), std::string(c.language).append(80, ' ').substr(0, 80));
    EXPECT_EQ(pc.Row(16), std::string(c.prompt).append(80, ' ').substr(0, 80));
    EXPECT_EQ(pc.Row(17), std::string("2 years").append(80, ' ').substr(0, 80));
    for (size_t col = 0; col < c.prompt.size(); ++col)
      EXPECT_EQ(pc.Attribute(int(col), 16), kWhite) << "column " << col + 1;
  }
}

// ---- the screen

// No keys: the form stops at its first line read, with the banner drawn.
TEST_F(FormTest, TheBannerIsDrawnInGreenFromTheTopRow) {
  // The empty script stops the form before anything can scroll, so the banner is still where it
  // was drawn.
  EXPECT_EQ(RunForm(""), 255);
  std::vector<ScreenRow> rows;
  for (int i = 0; i < 15; ++i)
    rows.push_back({i + 1, 1, std::string(kBanner[i].chars, kBanner[i].length), kGreen});
  rows.push_back({16, 2, "Real name:", kCyan, false});
  ExpectRows(rows);

  // The measures as the applicant sees them.
  EXPECT_EQ(pc_.Row(3).substr(59, 5), "Nalvi");
  // Row and substr both count from 0, so this is screen row 6, columns 62 and 63.
  EXPECT_EQ(pc_.Row(5).substr(61, 2), "98");
  std::string row14 = pc_.Row(13), row15 = pc_.Row(14);
  // The fill character is taken from the screen itself, so the two bars are tested for their
  // length and place whatever character draws them. The widths add up to a full row: 2 + 62 + 16
  // and 2 + 71 + 7.
  char fill = row14[2];
  EXPECT_NE(fill, ' ');
  EXPECT_EQ(row14, "  " + std::string(62, fill) + std::string(16, ' '));
  EXPECT_EQ(row15, "  " + std::string(71, fill) + std::string(7, ' '));
  std::set<char> fills;
  for (int row = 0; row < 13; ++row) {
    std::string text = pc_.Row(row);
    EXPECT_EQ(text.substr(0, 2), "  ");
    // The search stops before column 58 to keep the two texts checked above, at 59 and 61, out of
    // the set. Blanks are skipped, which leaves the characters the letters are drawn with.
    for (int column = 2; column < 58; ++column)
      if (text[size_t(column)] != ' ') fills.insert(text[size_t(column)]);
  }
  EXPECT_EQ(fills.size(), 5u) << "five letters, one fill character each";
}

const std::vector<std::string> kMenu = {
    "1.Artist",      "2.BBS Courier", "3.BBS Distro",     "4.Coder",
    "5.Cracker",     "6.FTP Courier", "7.IRC Courier",    "8.Site OP",
    "9.Shell Supplier", "10.Supplier", "11.Web Master",
};

// Six answers: the form waits at the seventh prompt, nothing has scrolled.
TEST_F(FormTest, TheGeneralPromptsFormAStaircaseInCyan) {
  // Each prompt begins one column further right than the one above it, so the column is the row
  // less 14: row 16 has column 2 and row 22 has column 8.
  EXPECT_EQ(RunForm(General({"Ada Vexley", "vex", "none", "Nalvi", "33.6k",
                             "vex@example.invalid"})),
            255);
  ExpectRows({
      {16, 2, "Real name:Ada Vexley", kCyan},
      {17, 3, "Nick:vex", kCyan},
      {18, 4, "Past Groups:none", kCyan},
      {19, 5, "Present Groups:Nalvi", kCyan},
      {20, 6, "Connection Speed:33.6k", kCyan},
      {21, 7, "E-mail Address:vex@example.invalid", kCyan},
      {22, 8, "How long have u been in the scene?", kCyan, false},
  });
}

// Stopped at the second choice: the general rows have scrolled up by 12.
TEST_F(FormTest, TheMenuAndFirstChoiceAreLightBlue) {
  EXPECT_EQ(RunForm(General({"Ada Vexley", "vex", "none", "Nalvi", "33.6k",
                             "vex@example.invalid", "3 years"}) +
                    "n\r"),
            255);
  // A scroll of 12 takes the real name from row 16 to row 4 and the last general prompt from 22 to
  // 10, so both ends of the staircase are checked.
  std::vector<ScreenRow> rows = {
      {4, 2, "Real name:Ada Vexley", kCyan},
      {10, 8, "How long have u been in the scene?3 years", kCyan},
      {11, 1, kScreenRule, kCyan},
  };
  // Eleven entries from row 12 end at row 22, right above the first choice. That choice still has
  // the menu's colour; white begins with the second.
  for (size_t i = 0; i < kMenu.size(); ++i) rows.push_back({12 + int(i), 1, kMenu[i], kLightBlue});
  rows.push_back({23, 1, "Position #: n", kLightBlue});
  rows.push_back({24, 1, "Anything else?(n/#)", kWhite, false});
  ExpectRows(rows);
}

// The end of a typical form: the whole screen, row by row.
TEST_F(FormTest, TheClosingLinesEndTheForm) {
  ASSERT_EQ(RunForm(General({"Ada Vexley", "vex", "none", "Nalvi", "33.6k",
                             "vex@example.invalid", "3 years"}) +
                    "4\rC\r5 years\rn\rn\r"),
            -1);
  std::vector<ScreenRow> rows = {
      {1, 8, "How long have u been in the scene?3 years", kCyan},
      {2, 1, kScreenRule, kCyan},
  };
  // The menu now fills rows 3 to 13, nine higher than at the second choice, so the first choice is
  // on row 14.
  for (size_t i = 0; i < kMenu.size(); ++i) rows.push_back({3 + int(i), 1, kMenu[i], kLightBlue});
  std::vector<ScreenRow> rest = {
      {14, 1, "Position #: 4", kLightBlue},
      {15, 1, "What language?", kWhite},
      {16, 1, "C", kWhite},
      {17, 1, "How long u have u been coding in C?:", kWhite},
      {18, 1, "5 years", kWhite},
      {19, 1, "Anything else?(n/#)n", kWhite},
      {20, 1, "Anything else?(#?)n", kWhite},
      {21, 1, kScreenRule, kWhite},
      {22, 1, "Please rename nalvi.app to your nick!", kLightBlue},
      {23, 1, "Please send this to an OP in #nalvi on efnet! Thank u!", kLightBlue},
      {24, 1, "By PelgravoN (pelgravon@nalvi.invalid)", kWhite},
      {25, 1, "", kWhite},
  };
  rows.insert(rows.end(), rest.begin(), rest.end());
  ExpectRows(rows);
  // The PC counts the cursor from 0, so this is the first column of screen row 25, the blank row
  // under the credit.
  EXPECT_EQ(pc_.pc.cursor_column, 0);
  EXPECT_EQ(pc_.pc.cursor_row, 24);
}

}  // namespace
