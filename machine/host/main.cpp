// The Linux build's entry: one emulated PC, shown in the terminal when
// standard output is one, else as plain lines. Arguments are ignored.
#include <unistd.h>

#include <memory>

#include "machine/host/pc.h"
#include "machine/host/plain.h"
#include "machine/host/terminal.h"
#include "machine/machine.h"

int main() {
  static host::Pc pc;
  host::Reset(pc);
  std::unique_ptr<host::Frontend> frontend;
  if (isatty(1))
    frontend = std::make_unique<host::TerminalFrontend>(pc);
  else
    frontend = std::make_unique<host::PlainFrontend>(pc);
  pc.frontend = frontend.get();
  host::the_pc = &pc;
  ProgramMain();
}
