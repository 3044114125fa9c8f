// The window's own program, nalvi-window: the emulated PC in a window
// (SDL2). nalvi --window becomes this program, with the same command line,
// so that SDL2 and the libraries it brings are loaded for a window only.
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "machine/host/command_line.h"
#include "machine/host/pc/pc.h"
#include "machine/host/realtime/real_clock.h"
#include "machine/host/text/cp437.h"
#include "machine/host/start_up.h"
#include "machine/host/window/window.h"
#include "machine/machine.h"

int main(int argc, char** argv) {
  if (!host::OpenStandardDescriptors()) return 1;
  host::CommandLine line = host::ReadCommandLine(argc, argv);
  if (line.action != host::CommandLine::Action::kRun) return host::AnswerCommandLine(line);
  host::UseLocaleCharacterSet();

  // Only a display a person sees: with none the run ends here, before any
  // file is made, rather than going on in a window nobody sees.
  std::string error;
  std::string drivers = host::RealDisplayDrivers(getenv("SDL_VIDEODRIVER"), getenv("DISPLAY"),
                                                 getenv("WAYLAND_DISPLAY"), error);
  if (drivers.empty() || setenv("SDL_VIDEODRIVER", drivers.c_str(), 1) != 0) {
    fprintf(stderr, "nalvi: --window: %s\n", error.c_str());
    return 1;
  }

  static host::Pc pc;
  host::Reset(pc);
  std::unique_ptr<host::Frontend> frontend =
      host::OpenWindowFrontend(pc, std::make_unique<host::RealClock>(), error);
  if (!frontend) {
    fprintf(stderr, "nalvi: --window: %s\n", error.c_str());
    return 1;
  }
  pc.frontend = frontend.get();
  host::the_pc = &pc;
  ProgramMain();
}
