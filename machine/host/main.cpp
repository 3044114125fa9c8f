// The Linux build's entry: one emulated PC, shown in the terminal when
// standard output is one, else as plain lines; `--window` shows it in a
// window of its own. Other arguments are ignored.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "machine/host/pc.h"
#include "machine/host/plain.h"
#include "machine/host/terminal.h"
#include "machine/machine.h"
#ifdef NALVI_WINDOW
#include "machine/host/window/window.h"
#endif

int main(int argc, char** argv) {
  bool window = false;
  for (int i = 1; i < argc; ++i) window = window || strcmp(argv[i], "--window") == 0;

  static host::Pc pc;
  host::Reset(pc);
  std::unique_ptr<host::Frontend> frontend;
  if (window) {
#ifdef NALVI_WINDOW
    std::string error;
    frontend = host::OpenWindowFrontend(pc, error);
    if (!frontend) {
      fprintf(stderr, "nalvi: --window: %s\n", error.c_str());
      return 1;
    }
#else
    fprintf(stderr, "nalvi: --window: this nalvi was built without the window (no SDL2)\n");
    return 1;
#endif
  } else if (isatty(1)) {
    frontend = std::make_unique<host::TerminalFrontend>(pc);
  } else {
    frontend = std::make_unique<host::PlainFrontend>(pc);
  }
  pc.frontend = frontend.get();
  host::the_pc = &pc;
  ProgramMain();
}
