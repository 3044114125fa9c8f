// One moment of a journey drawn into the terminal this tool runs in, as
// nalvi's terminal frontend draws it there: the terminal is asked what it
// can do, the colours and the finale's picture are chosen from its answers,
// and the screen of the headless PC at that moment (on its virtual clock,
// so the same every time) is encoded as a fresh frame. Then the title
// becomes "nalvi-shot ready" and the tool waits to be ended, so that a
// screenshot can be taken (tools/record/terminal_pictures.py).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/host/text/colour.h"
#include "machine/host/terminal/blocks.h"
#include "machine/host/terminal/half_blocks.h"
#include "machine/host/terminal/kitty.h"
#include "machine/host/terminal/probe.h"
#include "machine/host/terminal/sixel.h"
#include "machine/host/terminal/text_renderer.h"
#include "tools/record/session.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "Usage: nalvi_terminal_shot --data DIR KEYS-FILE keys:N|finale:K\n"
    "Draws the screen at that moment of the journey into this terminal as nalvi\n"
    "would, sets the title to \"nalvi-shot ready\" and waits to be ended.\n";

bool WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, keys_file, moment;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc) data = argv[++i];
    else if (keys_file.empty()) keys_file = arg;
    else if (moment.empty()) moment = arg;
    else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  bool finale = moment.rfind("finale:", 0) == 0;
  if (keys_file.empty() || (!finale && moment.rfind("keys:", 0) != 0)) {
    fputs(kUsage, stderr);
    return 2;
  }
  const int at = atoi(moment.c_str() + moment.find(':') + 1);
  if (!isatty(0) || !isatty(1)) {
    fprintf(stderr, "nalvi_terminal_shot: standard input and output must be the terminal\n");
    return 1;
  }

  std::ifstream in(keys_file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint16_t> keys;
  std::string error;
  if (!in || !record::ParseKeys(text.str(), keys, error)) {
    fprintf(stderr, "nalvi_terminal_shot: %s: %s\n", keys_file.c_str(), error.empty() ? "unreadable" : error.c_str());
    return 1;
  }
  keys.push_back(host::key::kEnter);  // the key wait after the form
  std::string scratch = (fs::temp_directory_path() / "nalvi-shot-XXXXXX").string();
  if (!mkdtemp(scratch.data())) {
    perror("nalvi_terminal_shot: mkdtemp");
    return 1;
  }
  for (const char* name : {"softrock.fnt", "pallette.col"}) {
    std::error_code ec;
    if (!data.empty() && fs::exists(fs::path(data) / name)) fs::copy_file(fs::path(data) / name, fs::path(scratch) / name, ec);
  }

  // The terminal, as nalvi's frontend asks it: in raw mode, the graphics
  // questions only where the terminal takes them.
  termios modes{};
  tcgetattr(0, &modes);
  termios raw = modes;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  const char* term = getenv("TERM");
  const char* tmux = getenv("TMUX");
  const char* sty = getenv("STY");
  const char* forced = getenv("NALVI_GRAPHICS");
  const bool graphics = host::TermTakesGraphicsQueries(term) && !host::InMultiplexer(tmux, sty, term);
  std::string typed;
  WriteAll("\x1b[?1049h");
  const host::TerminalCapabilities caps =
      host::ProbeTerminal(0, 1, graphics, host::kProbeRepliesNanoseconds, typed);
  const host::ColourDepth depth = host::ProbedColourDepth(
      host::DetectColourDepth(getenv("COLORTERM"), term, tmux, sty), caps, tmux, sty, term);
  winsize size{};
  int columns = 80, rows = 25;
  if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }

  // The pictures as TerminalFrontend::Choose sets them up.
  host::HalfBlockPicture halves;
  host::BlockPicture cells;
  host::KittyPicture kitty;
  host::SixelPicture sixel;
  const host::BlockCells layout = host::ChooseBlockCells(caps, forced, tmux, sty, term);
  cells.set_layout(layout);
  sixel.set_private_registers(caps.sixel_private_registers);
  sixel.set_registers(caps.sixel_registers);
  host::TerminalPicture* blocks = layout == host::BlockCells::kHalves
                                      ? static_cast<host::TerminalPicture*>(&halves) : &cells;
  const host::GraphicsMethod method = host::ChooseGraphics(caps, forced, tmux, sty, term);
  host::TerminalPicture* picture = method == host::GraphicsMethod::kKitty   ? &kitty
                                   : method == host::GraphicsMethod::kSixel ? &sixel
                                                                            : blocks;
  for (host::TerminalPicture* p : {picture, blocks}) p->Resize(columns, rows, caps.cell_width, caps.cell_height);
  host::TextRenderer screen(depth);
  screen.Resize(columns, rows);

  // The frame, as the frontend draws the first one of a screen.
  std::string frame;
  record::Session session(scratch, keys);
  auto draw = [&] {
    if (!frame.empty()) return;
    screen.NewScreen();
    if (finale) {
      picture->Invalidate();
      blocks->Invalidate();
      if (picture->fits()) picture->Render(session.pc, depth, frame);
      else blocks->Render(session.pc, depth, frame);
    } else {
      screen.Render(session.pc, frame);
    }
    screen.HideCursor(frame);
  };
  session.at_key_wait = [&](int taken) {
    if (!finale && taken == at) draw();
  };
  session.at_finale_frame = [&](int64_t step, int64_t) {
    if (finale && step == at) draw();
  };
  session.stop_finale_at = finale ? at : 0;
  session.end_as_break = true;
  session.Run();
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  if (frame.empty()) {
    tcsetattr(0, TCSANOW, &modes);
    WriteAll("\x1b[?1049l");
    fprintf(stderr, "nalvi_terminal_shot: the run never came to %s\n", moment.c_str());
    return 1;
  }
  WriteAll(frame + "\x1b]2;nalvi-shot ready\x07");
  // Until the terminal goes (SIGHUP) or a signal ends it.
  for (;;) pause();
}
