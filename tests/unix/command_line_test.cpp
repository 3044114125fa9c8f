// The real nalvi's command line: --help, --version and mistakes answer at
// once and touch no file; no arguments runs as ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/host/command_line.h"
#include "run_nalvi.h"

namespace {

using unix_run::Scratch;

const std::string kVersion = "nalvi " NALVI_VERSION "\n";
const std::string kTry = "Try 'nalvi --help' for more information.\n";

std::string Usage() { return std::string(host::Usage()); }

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// With an existing nalvi.app, a font and a palette in the directory, and
// keys on standard input that a run would take: every answer leaves the
// directory as it was, byte for byte.
TEST(CommandLine, AnswersWithoutTouchingAnyFile) {
  const std::string usage = Usage();
  const Case cases[] = {
      {"--help", {"--help"}, 0, usage, ""},
      {"-h", {"-h"}, 0, usage, ""},
      {"--version", {"--version"}, 0, kVersion, ""},
      {"--help first", {"--help", "--frob"}, 0, usage, ""},
      {"--version first", {"--version", "--help"}, 0, kVersion, ""},
      {"after --", {"--", "--help"}, 2, "", "nalvi: unexpected argument '--help'\n" + kTry},
      {"unknown option", {"--frob"}, 2, "", "nalvi: unknown option '--frob'\n" + kTry},
      {"unknown option first", {"--frob", "--help"}, 2, "",
       "nalvi: unknown option '--frob'\n" + kTry},
      {"unknown short option", {"-x"}, 2, "", "nalvi: unknown option '-x'\n" + kTry},
      {"help with a value", {"--help=all"}, 2, "", "nalvi: unknown option '--help=all'\n" + kTry},
      {"an argument", {"nalvi.app"}, 2, "", "nalvi: unexpected argument 'nalvi.app'\n" + kTry},
      {"a lone dash", {"-"}, 2, "", "nalvi: unexpected argument '-'\n" + kTry},
      {"an empty argument", {""}, 2, "", "nalvi: unexpected argument ''\n" + kTry},
#ifndef NALVI_WITH_WINDOW
      // A build without SDL2: the option is there, the window is not.
      {"--window without the window", {"--window"}, 1, "",
       "nalvi: --window: this nalvi was built without the window (SDL2)\n"},
#endif
      {"--window, then help", {"--window", "--help"}, 0, usage, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    unix_run::WriteFile(dir / "nalvi.app", "General Info\r\nreal name:kept\r\n");
    unix_run::WriteFile(dir / "softrock.fnt", std::string(15872, '\x01'));
    unix_run::WriteFile(dir / "pallette.col", std::string(768, '\x02'));
    auto before = dir.Listing();
    unix_run::Options o;
    o.args = c.args;
    o.directory = dir.str();
    o.input = unix_run::JourneyKeys("typical") + "  ";
    o.deadline = std::chrono::milliseconds(5000);
    unix_run::Result r = unix_run::Run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.Listing(), before) << "a file was touched";
  }
}

// No arguments, and "--" alone, run the program as ever.
TEST(CommandLine, NoArgumentsRunsTheProgram) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : "--");
    Scratch dir;
    unix_run::WriteFile(dir / "nalvi.app", "old");
    unix_run::Options o;
    o.args = args;
    o.directory = dir.str();
    o.input = unix_run::JourneyKeys("typical");  // then the keys run out: 255
    unix_run::Result r = unix_run::Run(o);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(unix_run::ReadFile(dir / "nalvi.app"), unix_run::Journey("typical"));
  }
}

// Help whose output cannot be written is no success.
TEST(CommandLine, HelpToAFullDeviceFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--help", "--version"}) {
    unix_run::Options o;
    o.args = {option};
    o.output_file = "/dev/full";
    unix_run::Result r = unix_run::Run(o);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, "nalvi: standard output: No space left on device\n") << option;
  }
}

// The help's text is the README's, word for word, and the manual page
// names every option, file and variable it names.
TEST(CommandLine, HelpIsInTheReadmeAndTheManualPage) {
  std::string readme = unix_run::ReadFile(unix_run::SourceDir() / "README.md");
  EXPECT_NE(readme.find("```\n" + Usage() + "```\n"), std::string::npos)
      << "README.md should show the output of nalvi --help in a ``` block";
  std::string manual = unix_run::ReadFile(unix_run::SourceDir() / "docs/nalvi.6");
  for (const char* word : {"\\-\\-help", "\\-h", "\\-\\-version", "\\-\\-window", "\\-\\-own\\-folder", "nalvi.app",
                           "softrock.fnt", "pallette.col", "TERM", "COLORTERM", "NALVI_GRAPHICS", "NALVI_SCREENSHOTS",
                           "LC_ALL", "LC_CTYPE", "LANG", "255", "share/nalvi/"})
    EXPECT_NE(manual.find(word), std::string::npos) << word;
}

}  // namespace
