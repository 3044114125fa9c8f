// The Linux build's entry: the command line, then one emulated PC run by
// the first frontend that takes it. With --window the process becomes the
// window's own program (window_main.cpp), which alone loads SDL2.
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "machine/host/command_line.h"
#include "machine/host/pc/pc.h"
#include "machine/host/plain/plain.h"
#include "machine/host/text/cp437.h"
#include "machine/host/start_up.h"
#include "machine/host/terminal/terminal.h"
#include "machine/machine.h"

namespace {

// The window's program was built beside this one (NALVI_WITH_WINDOW, set by
// CMake where SDL2 is found).
#ifdef NALVI_WITH_WINDOW
constexpr bool kWindowBuilt = true;
#else
constexpr bool kWindowBuilt = false;
#endif

// Only a terminal that can address the cursor: TERM=dumb, or none, gets the
// plain lines as a pipe does.
std::unique_ptr<host::Frontend> OpenTerminal(host::Pc& pc) {
  if (!host::TerminalAddressesCursor(getenv("TERM"))) return nullptr;
  return host::TerminalFrontend::Open(pc);
}

// The frontends, in the order they are tried. Each gives null when it does
// not fit (the terminal wants standard output to be a terminal). One that
// may not be built is guarded by its NALVI_WITH_<NAME> (set by CMake).
using Opener = std::unique_ptr<host::Frontend> (*)(host::Pc& pc);
constexpr Opener kFrontends[] = {
    OpenTerminal,
    host::PlainFrontend::Open,
};

}  // namespace

int main(int argc, char** argv) {
  // First of all: no file opened later may become standard input, output or
  // error.
  if (!host::OpenStandardDescriptors()) return 1;
  // --help, --version and mistakes end here, before any file is opened.
  host::CommandLine line = host::ReadCommandLine(argc, argv);
  if (line.action != host::CommandLine::Action::kRun) return host::AnswerCommandLine(line);
  if (line.own_folder) {
    std::string error;
    if (!host::EnterOwnFolder(error)) {
      fprintf(stderr, "nalvi: --own-folder: %s\n", error.c_str());
      return 1;
    }
  }
  if (line.window) {
    std::string error = "this nalvi was built without the window (SDL2)";
    if (kWindowBuilt) host::StartWindowProgram(argv, error);
    fprintf(stderr, "nalvi: --window: %s\n", error.c_str());
    return 1;
  }
  host::UseLocaleCharacterSet();

  static host::Pc pc;
  host::Reset(pc);
  std::unique_ptr<host::Frontend> frontend;
  for (Opener open : kFrontends)
    if ((frontend = open(pc))) break;
  pc.frontend = frontend.get();
  host::the_pc = &pc;
  ProgramMain();
}
