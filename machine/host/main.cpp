// The Linux build's entry: one emulated PC, run by the first frontend that
// takes it, or in a window of its own with `--window`. Other arguments are
// ignored.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "machine/host/pc/pc.h"
#include "machine/host/plain/plain.h"
#include "machine/host/terminal/terminal.h"
#if NALVI_WITH_WINDOW
#include "machine/host/window/window.h"
#endif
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

int main(int argc, char** argv) {
  static host::Pc pc;
  host::Reset(pc);
  std::unique_ptr<host::Frontend> frontend;
  bool window = false;
  for (int i = 1; i < argc; ++i) window = window || strcmp(argv[i], "--window") == 0;
  if (window) {
#if NALVI_WITH_WINDOW
    std::string error;
    frontend = host::OpenWindowFrontend(pc, error);
    if (!frontend) {
      fprintf(stderr, "nalvi: --window: %s\n", error.c_str());
      return 1;
    }
#else
    fprintf(stderr, "nalvi: --window: this nalvi was built without the window (no SDL2)\n");
    return 2;
#endif
  }
  if (!frontend)
    for (Opener open : kFrontends)
      if ((frontend = open(pc))) break;
  pc.frontend = frontend.get();
  host::the_pc = &pc;
  ProgramMain();
}
