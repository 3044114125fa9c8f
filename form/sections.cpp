// The eleven position sections: key, menu line, headings and questions.
#include "form/sections.h"

#include <stddef.h>

#include "console/console.h"

namespace {

// Turns a typed choice into a round of questions whose answers go to the application file. The
// tables are built and checked at compile time, so a key or menu line out of step stops the build.
// RunPositionSection finds the section by its key, then walks its questions. The caller's answer
// buffer carries the choice in and then takes the replies one after another, so a section that ran
// leaves its last reply there.
struct Question {
  Text label;   // to the file
  // Kept apart from the label because the two can differ in wording, as in "Megs per day:" and
  // "Megs traded per day?".
  Text prompt;  // to the console
  // The prompt goes on with the answer just given and kQuotedPromptEnd.
  bool quotes_answer = false;
};

// Ends a quoted prompt: the answer "C" gives "How long u have u been coding in C?:".
constexpr Text kQuotedPromptEnd = "?:";

struct PositionSection {
  // Compared with the whole typed line, so "01" selects nothing.
  Text key;
  Text menu_line;
  Text heading;         // at the first and third choice
  Text second_heading;  // at the second choice
  // Points into one of the static arrays below; nothing is copied or freed.
  const Question* questions;
  uint8_t question_count;
};

// Taking the array by reference lets N be deduced: kCoder gives 2, and adding a question needs no
// count changed. The narrowed count holds up to 255 questions.
template <size_t N>
constexpr PositionSection Section(Text key, Text menu_line, Text heading, Text second_heading,
                                  const Question (&questions)[N]) {
  return PositionSection{key, menu_line, heading, second_heading, questions, uint8_t(N)};
}

constexpr Question kArtist[] = {
    {"Art Type:", "What kind of art?"},
    {"Able to complete on time:", "Able To complete on time?"},
    {"Experienced?:", "Are you experienced?"},
};
constexpr Question kBbsCourier[] = {
    {"Name and Node:", "Name and node?"},
    {"Can u call long distance?:", "Can u call long distance?"},
    {"Megs per day:", "Megs traded per day?"},
};
constexpr Question kBbsDistro[] = {
    {"Name and Node:", "Name and Node:"},
    {"program:", "What program?:"},
    {"# of members:", "# of members?:"},
    {"Speed:", "Speed?:"},
    {"Can u telnet?:", "Can u telnet?:"},
};
// The order matters: the second prompt quotes the language just typed.
constexpr Question kCoder[] = {
    {"Language:", "What language?"},
    {"How long u have u been coding in language:", "How long u have u been coding in ", true},
};
constexpr Question kCracker[] = {
    {"Name programs u have cracked:", "Name programs u have cracked:"},
    {"What can u crack?:", "What can u crack?:"},
    {"R U experienced?:", "R U experienced?:"},
};
constexpr Question kFtpCourier[] = {
    {"How long have u been couriering?", "How long have u been couriering?"},
    {"Megs traded per day:", "Megs traded per day?"},
    {"FXP or Shell?:", "FXP or Shell?"},
    {"Site Name?:", "Site Name?"},
};
constexpr Question kIrcCourier[] = {
    {"How long have u been couriering?:", "How long have u been couriering?"},
    {"Have a shell(what speed)? Quota?:", "Have a shell(what speed)? Quota?:"},
    {"How long can u be on IRC?:", "How long can u be on IRC?:"},
};
constexpr Question kSiteOp[] = {
    {"Site name?:", "Site name?:"},
    {"(0,1,2,3) Day warez?:", "(0,1,2,3) Day warez?:"},
    {"HD space:", "HD space:"},
    {"# of users?:", " # of users?:"},
};
constexpr Question kShellSupplier[] = {
    {"How/where do u get them from?", " How/where do u get them from?"},
    {"Speeds?", " Speeds?"},
    {"Hacked?", " Hacked?"},
    {"How many?", "How many?"},
};
constexpr Question kSupplier[] = {
    {"What can u supply?:", "What can u supply?"},
    {"How much can u supply?:", "How much can u supply?"},
    {"Where do u get your releases?:", "Where do u get your releases?"},
};
constexpr Question kWebMaster[] = {
    {"Can u provide a web site?:", "Can u provide a web site?"},
    {"List some of your works:", "List some of your works:"},
};

// In menu order.
constexpr PositionSection kSections[] = {
    Section("1", "1.Artist", "Artist:", "artist:", kArtist),
    Section("2", "2.BBS Courier", "BBS COURIER:", "bbs courier:", kBbsCourier),
    Section("3", "3.BBS Distro", "BBS distro:", "bbs distro:", kBbsDistro),
    Section("4", "4.Coder", "coder:", "coder:", kCoder),
    Section("5", "5.Cracker", "Cracker:", "Cracker", kCracker),
    Section("6", "6.FTP Courier", "FTP courier:", "ftp courier:", kFtpCourier),
    Section("7", "7.IRC Courier", "Irc Type:", "irc courier:", kIrcCourier),
    Section("8", "8.Site OP", "Site op:", "Site op:", kSiteOp),
    Section("9", "9.Shell Supplier", "shell suplier:", "shell suplier:", kShellSupplier),
    Section("10", "10.Supplier", "supplier:", "supplier:", kSupplier),
    Section("11", "11.Web Master", "webmaster:", "web master:", kWebMaster),
};
// PositionMenuLine's bounds check and the loops over kPositionCount rely on this match.
static_assert(sizeof(kSections) / sizeof(kSections[0]) == kPositionCount);

// The keys are "1" to "11" in menu order, and each menu line is its key, a
// full stop and the position's name.
consteval bool KeysMatchMenu() {
  for (uint8_t i = 0; i < kPositionCount; ++i) {
    const PositionSection& s = kSections[i];
    uint8_t number = i + 1;
    Text key = s.key;
    // From 10 on, the key is '1' and a units digit: 11 needs '1', then '0' + 11 - 10 = '1'. This
    // pattern reaches 19.
    bool key_ok = number < 10 ? key.length == 1 && key.chars[0] == '0' + number
                              : key.length == 2 && key.chars[0] == '1' &&
                                    key.chars[1] == '0' + number - 10;
    if (!key_ok) return false;
    // Key "10" needs a line of at least 4 characters, which also keeps the reads below inside the
    // text.
    if (s.menu_line.length <= key.length + 1) return false;
    if (!Equal(Text(s.menu_line.chars, key.length), key)) return false;
    // Without this test, "10.Supplier" would pass as the line for key "1".
    if (s.menu_line.chars[key.length] != '.') return false;
  }
  return true;
}
static_assert(KeysMatchMenu(), "keys 1 to 11 in menu order, each menu line led by its key");

// Only the second question of a section can quote an answer: the first
// question's answer is what it quotes.
consteval bool QuotesFollowAnAnswer() {
  // Before the first question the buffer still holds the menu choice, so a quote there would show
  // "4" instead of a language. The count is tested first, so questions[0] exists.
  for (const PositionSection& s : kSections)
    if (s.question_count == 0 || s.questions[0].quotes_answer) return false;
  return true;
}
static_assert(QuotesFollowAnAnswer());

// Keys are distinct, so at most one section matches. Null is an ordinary result, as for "n" or an
// empty line.
const PositionSection* FindSection(Text key) {
  for (const PositionSection& s : kSections)
    if (Equal(s.key, key)) return &s;
  return nullptr;
}

}  // namespace

Text PositionMenuLine(uint8_t index) {
  // An index of 11 or more gives a default Text instead of a read past the table.
  return index < kPositionCount ? kSections[index].menu_line : Text();
}

void RunPositionSection(TextFile& file, String& answer, Heading heading) {
  // Looked up once, before ReadLine overwrites the choice; the pointer stays valid because the
  // table is static.
  const PositionSection* section = FindSection(View(answer));
  if (section == nullptr) return;
  WriteFileLine(file, heading == Heading::kSecond ? section->second_heading : section->heading);
  for (uint8_t i = 0; i < section->question_count; ++i) {
    const Question& question = section->questions[i];
    // Ends the line, so the reply stands below its label, unlike in the general questions.
    WriteFileLine(file, question.label);
    if (question.quotes_answer) {
      // Has to come before ReadLine, while the buffer still holds the previous reply.
      WriteText(question.prompt);
      WriteText(View(answer));
      WriteLine(kQuotedPromptEnd);
    } else {
      WriteLine(question.prompt);
    }
    ReadLine(answer);
    // Written even when the reply is empty, so labels and answers keep alternating.
    WriteFileLine(file, View(answer));
  }
}
