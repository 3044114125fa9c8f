// The Linux build's entry: the command line, then one emulated PC, shown in
// the terminal when standard output is one that can address the cursor,
// else as plain lines.
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "machine/host/command_line.h"
#include "machine/host/cp437.h"
#include "machine/host/pc.h"
#include "machine/host/plain.h"
#include "machine/host/start_up.h"
#include "machine/host/terminal.h"
#include "machine/machine.h"

namespace {

#ifdef NALVI_WITH_WINDOW
constexpr bool kWindowBuilt = true;
#else
constexpr bool kWindowBuilt = false;
#endif

}  // namespace

int main(int argc, char** argv) {
  // First of all: no file opened later may become standard input, output or
  // error.
  if (!host::OpenStandardDescriptors()) return 1;
  host::CommandLine line = host::ReadCommandLine(argc, argv, kWindowBuilt);
  if (line.action != host::CommandLine::Action::kRun) return host::AnswerCommandLine(line);
  host::UseLocaleCharacterSet();

  static host::Pc pc;
  host::Reset(pc);
  pc.report_to_standard_error = true;
  std::unique_ptr<host::Frontend> frontend;
  if (isatty(1) && host::TerminalAddressesCursor(getenv("TERM")))
    frontend = std::make_unique<host::TerminalFrontend>(pc);
  else
    frontend = std::make_unique<host::PlainFrontend>(pc);
  pc.frontend = frontend.get();
  host::the_pc = &pc;
  ProgramMain();
}
