// The Linux build's entry: one emulated PC, run by the first frontend that
// takes it. Arguments are ignored.
#include <memory>

#include "machine/host/pc/pc.h"
#include "machine/host/plain/plain.h"
#include "machine/host/terminal/terminal.h"
#include "machine/machine.h"

namespace {

// The frontends, in the order they are tried. Each gives null when it does
// not fit (the terminal wants standard output to be a terminal). One that
// may not be built is guarded by its NALVI_WITH_<NAME> (set by CMake).
using Opener = std::unique_ptr<host::Frontend> (*)(host::Pc& pc);
constexpr Opener kFrontends[] = {
    host::TerminalFrontend::Open,
    host::PlainFrontend::Open,
};

}  // namespace

int main() {
  static host::Pc pc;
  host::Reset(pc);
  std::unique_ptr<host::Frontend> frontend;
  for (Opener open : kFrontends)
    if ((frontend = open(pc))) break;
  pc.frontend = frontend.get();
  host::the_pc = &pc;
  ProgramMain();
}
