/*
 * Turns the program's arguments into a CommandLine value and, when that value asks for something
 * other than a run, prints the reply and gives the exit status. Reading and answering are separate
 * steps: ReadCommandLine writes nothing, and AnswerCommandLine picks the text and the descriptor
 * from the action stored by the first step. Output goes through WriteAll straight to descriptors 1
 * and 2, without stdio buffers, so a failed write is known at once and can still change the
 * status.
 */
#include "machine/host/command_line.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#ifndef NALVI_VERSION
// Stands in when the build defines no NALVI_VERSION; a definition from the build must be something
// a std::string can append, such as a quoted literal.
#define NALVI_VERSION "unknown"
#endif

namespace host {
namespace {

// After a mistake on the command line, as GNU tools say it.
constexpr char kTryHelp[] = "Try 'nalvi --help' for more information.\n";

// The same text is in README.md and, as a manual page, in docs/nalvi.6.
constexpr std::string_view kUsage =
    "Usage: nalvi [--window] [--own-folder]\n"
    "       nalvi --help | --version\n"
    "\n"
    "The NALVI application program. On an 80x25 colour text screen it asks\n"
    "a person who wants to join the group seven questions and up to three\n"
    "positions, and writes the answers into nalvi.app in the current\n"
    "directory. Then two messages scroll through a 320x200 VGA screen until\n"
    "a key is pressed, and a red credit line ends the run.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the name and version and exit\n"
    "      --window   show the PC in a window of its own (builds with SDL2)\n"
    "      --own-folder\n"
    "                 run in nalvi's own folder, $XDG_DATA_HOME/nalvi or\n"
    "                 ~/.local/share/nalvi, made when missing, with the\n"
    "                 installed font and palette copied there the first\n"
    "                 time (as the desktop entry starts it)\n"
    "\n"
    "Keys while answering:\n"
    "  Enter              end the answer\n"
    "  Backspace, Ctrl-S  erase the last character\n"
    "  Esc, Ctrl-A        erase the whole answer\n"
    "  Ctrl-D, Ctrl-F     re-type one, or all the rest, of the previous answer\n"
    "  Ctrl-C             the interrupt key: end the run (status 255); what\n"
    "                     was entered stays in nalvi.app\n"
    "Any key ends the finale, once both messages have passed.\n"
    "In the window (--window):\n"
    "  Alt-Enter          full screen, and back\n"
    "  Ctrl-F5            a picture of the screen as it is: the next free\n"
    "                     nalvi_0001.png, nalvi_0002.png, ...\n"
    "  Ctrl-Break         the interrupt key, as Ctrl-C; so is closing the\n"
    "                     window\n"
    "\n"
    "Files, in the current directory:\n"
    "  nalvi.app     written: the answers (an existing file is replaced)\n"
    "  softrock.fnt  read if there: the finale's font\n"
    "  pallette.col  read if there: the finale's colours\n"
    "The installed copies of the font and palette are in share/nalvi/ under\n"
    "the install prefix; copy them to the current directory to use them.\n"
    "\n"
    "Keys from a pipe are read as typed (there a line feed is Enter too);\n"
    "output to a pipe or a file is the screen's text as plain lines.\n"
    "\n"
    "Environment:\n"
    "  TERM            a terminal that cannot move the cursor (dumb, or\n"
    "                  unset) gets plain lines; one whose name says 256\n"
    "                  (xterm-256color) gets 256 colours\n"
    "  COLORTERM       truecolor or 24bit: exact colours in 24 bits, also in\n"
    "                  tmux (TMUX set), but not in GNU screen (STY set, or\n"
    "                  TERM screen*), which cannot show them; outside both,\n"
    "                  a terminal that reads a colour back as kept gets\n"
    "                  256 or 24 bits whatever these say\n"
    "  NALVI_GRAPHICS  kitty, sixel or blocks: how the finale is drawn\n"
    "                  (also halves, quadrants, sextants or braille: which\n"
    "                  cells)\n"
    "  LC_ALL, LC_CTYPE, LANG\n"
    "                  the terminal's character set\n"
    "  NALVI_SCREENSHOTS\n"
    "                  the folder of the window's pictures (default: the\n"
    "                  current directory)\n"
    "\n"
    "Exit status:\n"
    "  0       a normal run\n"
    "  1       a normal run whose screen output could not be written, no\n"
    "          window (no display, or a build without it), or no own folder\n"
    "  2       a mistake on the command line\n"
    "  2..203  a run-time error: its number, also reported on standard\n"
    "          output (5 access denied, 100 a data file too short, 101 disk\n"
    "          full)\n"
    "  255     the interrupt key, or the piped keys ran out\n";

// One write may take only part of the text, so the view shrinks by what was taken: of 10 bytes
// with 4 written, the next turn offers 6. Empty text succeeds without a call.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(size_t(n));
    } else if (!(n < 0 && errno == EINTR)) {
      // A call interrupted before it wrote is tried again; any other error ends the loop, and so
      // does a return of 0, which could otherwise repeat forever. After an error, errno still
      // holds the reason for the caller.
      return false;
    }
  }
  return true;
}

// Help and version go to standard output; when that fails, the program says
// so and the status is not success.
int Answer(std::string_view text) {
  if (WriteAll(1, text)) return 0;
  // Saved before the message is built, because the string's allocations may change errno.
  int error = errno;
  std::string message = "nalvi: standard output: ";
  message += strerror(error);
  message += '\n';
  // The result is ignored: if standard error fails too, only the exit status is left to tell of
  // it.
  WriteAll(2, message);
  return kStatusOutput;
}

}  // namespace

// Flags add up until an argument decides, and that one returns at once: "--window --help" gives
// kHelp with window already true, and "--help --bad" never reaches the mistake.
CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    // A string_view must not be built from a null pointer.
    std::string_view arg = argv[i] ? argv[i] : "";
    if (options && arg == "--") {
      // From here on no option test can match, so "-- --help" is reported as the unexpected
      // argument '--help', and a second "--" likewise.
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (options && arg == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    } else if (options && arg == "--window") {
      line.window = true;
    } else if (options && arg == "--own-folder") {
      line.own_folder = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // Options are compared whole, so "-hx" is unknown too. A lone "-" fails the size test and is
      // reported below as an unexpected argument.
      line.action = CommandLine::Action::kMistake;
      line.mistake = "unknown option '" + std::string(arg) + "'";
      return line;
    } else {
      line.action = CommandLine::Action::kMistake;
      line.mistake = "unexpected argument '" + std::string(arg) + "'";
      return line;
    }
  }
  // No argument decided, so the action is still its default, kRun.
  return line;
}

// The view refers to a constant of static lifetime, so callers may keep it.
std::string_view Usage() { return kUsage; }

std::string VersionLine() { return std::string("nalvi ") + NALVI_VERSION + "\n"; }

// Meant for the actions that end the process; kRun writes nothing and gives 0.
int AnswerCommandLine(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::kHelp:
      return Answer(kUsage);
    case CommandLine::Action::kVersion:
      // The temporary string lives until Answer has returned, so the view passed to it stays
      // valid.
      return Answer(VersionLine());
    case CommandLine::Action::kMistake: {
      // One line that says what is wrong, and where to read more, so the
      // mistake stays on the screen.
      std::string text = "nalvi: " + line.mistake + "\n" + kTryHelp;
      // The status is kStatusUsage whether or not this write succeeds.
      WriteAll(2, text);
      return kStatusUsage;
    }
    case CommandLine::Action::kRun:
      break;
  }
  return 0;
}

}  // namespace host
