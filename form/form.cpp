// The interview: banner, general questions, three choice points, closing
// lines; every answer recorded as typed in "nalvi.app".
#include "form/form.h"

#include "console/console.h"
#include "form/sections.h"
#include "form/texts.h"
#include "runtime/runtime.h"

namespace {

constexpr Text kAppFileName = "nalvi.app";

constexpr uint8_t kGreen = 2;
constexpr uint8_t kCyan = 3;
constexpr uint8_t kLightBlue = 9;
constexpr uint8_t kWhite = 15;

// Open from the form's first step to its last.
TextFile AppFile;
// The one answer buffer: every question reads into it, every choice point
// compares it with the section keys.
String Answer;

}  // namespace

void RunApplicationForm() {
  SetTextColor(kGreen);
  CreateTextFile(AppFile, kAppFileName);
  for (Text line : kBanner) WriteLine(line);

  SetTextColor(kCyan);
  WriteFileLine(AppFile, kGeneralHeading);
  for (const GeneralQuestion& question : kGeneralQuestions) {
    MoveCursor(question.column, question.row);
    WriteFileText(AppFile, question.label);
    WriteText(question.prompt);
    ReadLine(Answer);
    WriteFileLine(AppFile, View(Answer));
  }
  WriteFileLine(AppFile, kFileRule);
  WriteLine(kScreenRule);

  SetTextColor(kLightBlue);
  for (uint8_t i = 0; i < kPositionCount; ++i) WriteLine(PositionMenuLine(i));

  WriteText(kFirstChoicePrompt);
  ReadLine(Answer);
  SetTextColor(kWhite);
  RunPositionSection(AppFile, Answer, Heading::kFirstAndThird);

  WriteText(kSecondChoicePrompt);
  ReadLine(Answer);
  RunPositionSection(AppFile, Answer, Heading::kSecond);

  WriteText(kThirdChoicePrompt);
  ReadLine(Answer);
  RunPositionSection(AppFile, Answer, Heading::kFirstAndThird);

  WriteLine(kScreenRule);
  SetTextColor(kLightBlue);
  for (Text line : kClosingInstructions) WriteLine(line);
  SetTextColor(kWhite);
  WriteLine(kCreditLine.text());

  CloseTextFile(AppFile);
}
