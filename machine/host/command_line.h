// The command line of the Linux build: what to do before any file is opened.
// With no arguments the program runs; --help, --version and every mistake
// are answered here and end the process.
#pragma once

#include <string>
#include <string_view>

namespace host {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kMistake };
  Action action = Action::kRun;
  bool window = false;  // --window: the PC in a window of its own
  bool own_folder = false;  // --own-folder: run in nalvi's own folder
  std::string mistake;  // for kMistake: one line, without the program's name
};

// Reads the arguments (argv[0] is the program's name). The first of --help,
// --version or a mistake decides; "--" ends the options. --window is an
// option in every build (one without the window says so when it runs).
CommandLine ReadCommandLine(int argc, const char* const* argv);

// The text --help prints: what the program does, its keys, files,
// environment and exit statuses.
std::string_view Usage();

// "nalvi " and the version.
std::string VersionLine();

// Exit statuses of the command line itself.
constexpr int kStatusUsage = 2;   // a mistake on the command line
constexpr int kStatusOutput = 1;  // the answer could not be written

// Answers help, version or a mistake: the text on standard output (help,
// version) or the mistake and the usage on standard error. Returns the exit
// status. Opens no file.
int AnswerCommandLine(const CommandLine& line);

}  // namespace host
