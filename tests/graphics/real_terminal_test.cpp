// The finale in real terminals on a private X server: nalvi in `xterm -ti
// vt340` and mlterm (sixel) and in kitty (its graphics protocol), the
// interview typed with xdotool, the window taken with xwd until it shows
// one frame of the finale exactly: every VGA pixel of the picture the
// right colour at the scale the window allows, the surround black. The
// frames come from the same pass on the headless PC. Needs Xvfb, xterm,
// mlterm, kitty, xdotool and xwd; a missing one is a failure, never a pass.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "finale_pass.h"
#include "real_terminal.h"

namespace {

using graphics_test::Rgb;
using namespace real_terminal;

// The frames of one pass: the DAC and, per frame, the frame buffer's band
// (rows 100 to 115; the rest stays 0).
struct Frames {
  uint8_t dac[256][3] = {};
  std::vector<std::vector<uint8_t>> bands;
};

// The shipped font with each glyph's colours moved by 32 entries times its
// code modulo 4: the band then draws from 60 entries of the palette (the
// shipped font from 15, and black), more than a VT340's 16 registers.
std::string ManyColourFont() {
  std::ifstream in(std::filesystem::path(NALVI_ASSETS_DIR) / "softrock.fnt", std::ios::binary);
  std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i < font.size(); ++i)
    if (font[i]) font[i] = char(uint8_t(font[i]) + 32 * (i / 256 % 4));
  return font;
}

Frames HostFrames(const std::string& font) {
  Frames f;
  graphics_test::FinalePass pass(font);
  pass.Run([&](host::Pc& pc, int) {
    memcpy(f.dac, pc.dac, sizeof f.dac);
    const uint8_t* band = pc.frame_buffer() + 100 * host::kGraphicsWidth;
    f.bands.emplace_back(band, band + 16 * host::kGraphicsWidth);
  });
  return f;
}

struct Client {
  const char* name;
  bool cell_aligned;          // sixel: the picture on a cell's corner, a row spare
  Rgb (*colour)(const uint8_t* dac6);
  int columns = 80, rows = 25;
  // Busy processes sharing the terminal's processor for the whole run, as
  // on a busy desktop: the terminal is preempted in the middle of frames.
  int load = 0;
  // ManyColourFont instead of the shipped font.
  bool many_colours = false;
};
void PrintTo(const Client& client, std::ostream* out) {
  *out << client.name << " " << client.columns << "x" << client.rows;
  if (client.load) *out << " under load";
  if (client.many_colours) *out << " in many colours";
}

// The processors this test may run on.
cpu_set_t Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_SET(0, &set);
  return set;
}

// The last processor of `set`, alone.
cpu_set_t LastOf(const cpu_set_t& set) {
  int last = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) last = cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(last, &one);
  return one;
}

// Busy loops on one processor, each in a process of its own, stopped when
// this goes.
class Load {
 public:
  Load(int count, const cpu_set_t& cpu) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = Spawn({"sh", "-c", "while :; do :; done"}, {"PATH=" + PathVariable()});
      if (pid > 0) {
        sched_setaffinity(pid, sizeof cpu, &cpu);
        pids_.push_back(pid);
      }
    }
  }
  ~Load() {
    for (pid_t pid : pids_) Stop(pid);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

Rgb Exact(const uint8_t* c) { return Rgb{host::Expand6(c[0]), host::Expand6(c[1]), host::Expand6(c[2])}; }
// xterm takes a sixel percent as a 16-bit X colour, of which a 24-bit
// screen keeps the high byte.
Rgb Percent(const uint8_t* c) {
  auto one = [](int v) {
    const int percent = (v * 100 + 31) / 63;
    return uint8_t((percent * 65535 / 100) >> 8);
  };
  return Rgb{one(c[0]), one(c[1]), one(c[2])};
}
// mlterm takes it as percent * 255 / 100, rounded down.
Rgb MltermPercent(const uint8_t* c) {
  auto one = [](int v) { return uint8_t((v * 100 + 31) / 63 * 255 / 100); };
  return Rgb{one(c[0]), one(c[1]), one(c[2])};
}

// Which frame `shot` shows exactly, or -1 (with the closest miss in `why`).
// Frames alike (a pass holds some) match from `from` on first.
int MatchFrame(const Shot& shot, const Frames& frames, int columns, int rows, bool cell_aligned,
               Rgb (*colour)(const uint8_t*), std::string& why, int from = 0) {
  const int cw = shot.width / columns, ch = shot.height / rows;
  // The cells may sit inside a border of a pixel or so (xterm's widget).
  const int ox = (shot.width - columns * cw) / 2, oy = (shot.height - rows * ch) / 2;
  const int area_height = (rows - (cell_aligned ? 1 : 0)) * ch;
  const int s = std::min(columns * cw / 320, area_height / 200);
  if (s <= 0) {
    why = "window too small";
    return -1;
  }
  int left = (columns * cw - 320 * s) / 2, top = (area_height - 200 * s) / 2;
  if (cell_aligned) {
    left -= left % cw;
    top -= top % ch;
  }
  left += ox;
  top += oy;
  Rgb palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = colour(frames.dac[i]);
  // Everything outside the band black.
  for (int y = oy; y < oy + rows * ch; ++y)
    for (int x = ox; x < ox + columns * cw; ++x) {
      const bool in_band = x >= left && x < left + 320 * s && y >= top + 100 * s && y < top + 116 * s;
      if (!in_band && !(shot.At(x, y) == Rgb{})) {
        why = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") outside the band not black";
        return -1;
      }
    }
  int best = -1;
  size_t fewest = SIZE_MAX;
  for (size_t k = 0; k < frames.bands.size(); ++k) {
    const size_t n = (k + size_t(from)) % frames.bands.size();
    const std::vector<uint8_t>& band = frames.bands[n];
    // A band still all black would match any black window: not a proof.
    if (std::all_of(band.begin(), band.end(), [&](uint8_t c) { return palette[c] == Rgb{}; })) continue;
    size_t wrong = 0;
    // Every terminal pixel of every VGA pixel.
    for (int y = 0; y < 16 * s && wrong < fewest; ++y)
      for (int x = 0; x < 320 * s && wrong < fewest; ++x)
        wrong += !(shot.At(left + x, top + 100 * s + y) == palette[band[size_t(y / s) * 320 + x / s]]);
    if (wrong == 0) return int(n);
    if (wrong < fewest) {
      fewest = wrong;
      best = int(n);
    }
  }
  why = "closest frame " + std::to_string(best) + " has " + std::to_string(fewest) + " wrong pixels";
  if (best >= 0) {
    // Its first wrong pixel, as a clue.
    const std::vector<uint8_t>& band = frames.bands[size_t(best)];
    for (int y = 0; y < 16 * s; ++y)
      for (int x = 0; x < 320 * s; ++x) {
        const Rgb got = shot.At(left + x, top + 100 * s + y);
        const Rgb want = palette[band[size_t(y / s) * 320 + x / s]];
        if (got == want) continue;
        auto text = [](Rgb c) {
          return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        };
        why += "; first at VGA (" + std::to_string(x / s) + "," + std::to_string(100 + y / s) +
               "): " + text(got) + " instead of " + text(want);
        return -1;
      }
  }
  return -1;
}

// The terminal's own screen after the run: the shell's line in the first
// row, nalvi's last words (the red credit line) in the second, the cursor
// in the third, and below it only the terminal's background.
bool ScreenGivenBack(const Shot& shot, int columns, int rows, std::string& why) {
  if (shot.width == 0) {
    why = "no screenshot after the run";
    return false;
  }
  const int cw = shot.width / columns, ch = shot.height / rows;
  const int ox = (shot.width - columns * cw) / 2, oy = (shot.height - rows * ch) / 2;
  const Rgb background = shot.At(ox + columns * cw - 1, oy + rows * ch - 1);
  auto row_has = [&](int row, auto&& test) {
    for (int y = oy + row * ch; y < oy + (row + 1) * ch; ++y)
      for (int x = ox; x < ox + columns * cw; ++x)
        if (test(shot.At(x, y))) return true;
    return false;
  };
  if (!row_has(0, [&](Rgb c) { return !(c == background); })) {
    why = "the shell's line is gone";
    return false;
  }
  if (!row_has(1, [](Rgb c) { return c.r > 120 && c.r > 2 * c.g && c.r > 2 * c.b; })) {
    why = "no red credit line under the shell's line";
    return false;
  }
  for (int row = 3; row < rows; ++row)
    if (row_has(row, [&](Rgb c) { return !(c == background); })) {
      why = "row " + std::to_string(row) + " still shows something";
      return false;
    }
  return true;
}

class RealTerminal : public ::testing::TestWithParam<Client> {};

// The whole pass as a person sees it: from the first frame of the finale
// to the program's end every screenshot is a frame of it, exactly, the
// frames advancing at the display's pace; then the terminal's own screen
// is back, with nothing of the picture left on it.
TEST_P(RealTerminal, ShowsEveryFrameOfAPass) {
  const Client& client = GetParam();
  for (const char* tool : {"Xvfb", "xdotool", "xwd", client.name})
    ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/setup.sh installs it)";
  static const std::string many_colour_font = ManyColourFont();
  static const Frames shipped_frames = HostFrames(""), many_colour_frames = HostFrames(many_colour_font);
  const Frames& frames = client.many_colours ? many_colour_frames : shipped_frames;
  ASSERT_EQ(frames.bands.size(), size_t(graphics_test::kPassFrames));

  // A private X server.
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string& display = x.display();

  // The run's folder, with the shipped font and palette.
  test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::filesystem::path& dir = scratch.path();
  for (const char* name : {"softrock.fnt", "pallette.col"})
    std::filesystem::copy_file(std::filesystem::path(NALVI_ASSETS_DIR) / name, dir / name);
  if (client.many_colours)
    std::ofstream(dir / "softrock.fnt", std::ios::binary | std::ios::trunc) << many_colour_font;
  const std::string home = (dir / "home").string();
  std::filesystem::create_directory(home);

  const std::string title = std::string("nalvi-") + client.name;
  std::vector<std::string> env = {"DISPLAY=" + display, "HOME=" + home, "LANG=C.UTF-8",
                                  "PATH=" + PathVariable(),
                                  "LIBGL_ALWAYS_SOFTWARE=1"};
  // A shell line before the run; the shell stays after it, so that the
  // screen it is given back can be seen.
  const std::string command =
      "cd '" + dir.string() + "' && echo shell; '" NALVI_BINARY "'; exec sleep 600";
  std::vector<std::string> argv;
  const std::string size = std::to_string(client.columns) + "x" + std::to_string(client.rows);
  if (std::string(client.name) == "xterm") {
    argv = {"xterm", "-ti", "vt340", "-b", "0", "-fn", "6x13", "-geometry", size, "-title", title,
            "-xrm", "XTerm*allowTitleOps: false", "-e", "sh", "-c", command};
  } else if (std::string(client.name) == "mlterm") {
    // Its defaults (10x22 cells here), without the scroll bar beside the
    // cells: the cells then sit in the window's middle.
    argv = {"mlterm", "-g", size, "--sb=false", "-T", title, "-e", "sh", "-c", command};
  } else {
    argv = {"kitty", "--config", "NONE", "-o", "initial_window_width=" + std::to_string(client.columns) + "c", "-o",
            "initial_window_height=" + std::to_string(client.rows) + "c", "-o", "window_padding_width=0", "-o",
            "remember_window_size=no", "-o", "font_size=11", "--title", title, "sh", "-c", command};
  }
  const cpu_set_t allowed = Allowed(), loaded = LastOf(allowed);
  Load load(client.load, loaded);
  ASSERT_EQ(load.size(), size_t(client.load));
  TerminalWindow term(argv, env, title);
  ASSERT_GT(term.pid(), 0);
  const pid_t terminal = term.pid();
  // Under load the terminal shares its processor with the busy loops.
  if (client.load) sched_setaffinity(terminal, sizeof loaded, &loaded);
  const std::string& window = term.window();
  EXPECT_FALSE(window.empty()) << "no window titled " << title;

  const std::string keep = std::string("real-terminal-") + client.name + "-" +
                           std::to_string(client.columns) + "x" + std::to_string(client.rows) +
                           (client.load ? "-loaded" : "") +
                           (client.many_colours ? "-many-colours" : "");
  std::vector<Seen> seen;
  std::string why = "no screenshot";
  std::string failure;     // the first screenshot of the pass that was not a frame
  int missed = 0;          // how many were not
  Shot after;              // the screen once nalvi has ended
  bool ended = false;
  if (!window.empty()) {
    // The interview, then the key that starts the finale: typed through
    // XTEST into the focused window (xterm ignores sent events). A busy X
    // server may take its time to give the focus: asked until it says so.
    term.Focus();
    EXPECT_TRUE(term.Focused()) << "the window never got the focus";
    EXPECT_TRUE(term.WaitForNalvi()) << "nalvi never took its terminal";
    // nalvi itself on every processor, whether or not it was started
    // before the terminal was bound to one.
    if (client.load) {
      const pid_t nalvi = NalviUnder(terminal);
      EXPECT_GT(nalvi, 0);
      if (nalvi > 0) sched_setaffinity(nalvi, sizeof allowed, &allowed);
    }
    term.TypeInterview();
    // Screenshots until nalvi ends: the first that shows a frame starts
    // the pass; a Return now and then before it (keys typed ahead of a busy
    // program may be lost at the form's last wait), which once the finale
    // runs only ends it after its pass.
    const auto give_up = Clock::now() + std::chrono::seconds(50);
    auto last_key = Clock::now();
    Clock::time_point first{};
    while (Clock::now() < give_up) {
      if (seen.empty() && Clock::now() - last_key > std::chrono::milliseconds(1500)) {
        term.Focus();
        term.Key("Return");
        last_key = Clock::now();
      }
      const auto taken = Clock::now();
      const std::string dump = term.Dump();
      // A screenshot counts only when nalvi ran all the while it was taken.
      const bool running = NalviRuns(terminal);
      if (!running) {
        ended = true;
        break;
      }
      Shot shot;
      if (!ParseXwd(dump, shot)) continue;
      const int matched = MatchFrame(shot, frames, client.columns, client.rows, client.cell_aligned,
                                     client.colour, why, seen.empty() ? 0 : seen.back().frame);
      if (matched < 0) {
        missed += !seen.empty();
        if (!seen.empty() && failure.empty()) {
          failure = "screenshot " + std::to_string(seen.size()) + ", " +
                    std::to_string(std::chrono::duration<double>(taken - first).count()) +
                    " s into the pass: " + why;
          std::ofstream(keep + ".xwd", std::ios::binary) << dump;
        }
        continue;
      }
      if (seen.empty()) {
        // The finale runs: one key ends it after this pass.
        first = taken;
        term.Key("Return");
      }
      seen.push_back({std::chrono::duration<double>(taken - first).count(), matched});
    }
    // The screen given back: the shell's, once nalvi is gone.
    if (ended) {
      const auto settle = Clock::now() + std::chrono::seconds(5);
      for (;;) {
        const std::string dump = term.Dump();
        if (ParseXwd(dump, after) && ScreenGivenBack(after, client.columns, client.rows, why)) break;
        if (Clock::now() > settle) {
          std::ofstream(keep + "-after.xwd", std::ios::binary) << dump;
          break;
        }
      }
    }
  }
  ASSERT_FALSE(seen.empty()) << why;
  // Every one a frame: where the terminal cannot keep up, frames are
  // dropped, never torn.
  EXPECT_EQ(missed, 0) << missed << " of " << seen.size() + missed
                       << " screenshots no frame; the first: " << failure;
  EXPECT_TRUE(ended) << "nalvi did not end after its pass";
  ExpectThePaceOfAPass(seen);
  EXPECT_TRUE(ScreenGivenBack(after, client.columns, client.rows, why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Finale, RealTerminal,
                         ::testing::Values(Client{"xterm", true, Percent, 80, 25},
                                           Client{"xterm", true, Percent, 160, 50},
                                           Client{"xterm", true, Percent, 160, 50, 2},
                                           Client{"xterm", true, Percent, 160, 50, 2, true},
                                           Client{"mlterm", true, MltermPercent, 80, 25, 0, true},
                                           Client{"mlterm", true, MltermPercent, 80, 25},
                                           Client{"mlterm", true, MltermPercent, 160, 50},
                                           Client{"kitty", false, Exact},
                                           Client{"kitty", false, Exact, 120, 40},
                                           Client{"kitty", false, Exact, 160, 50}),
                         [](const auto& info) {
                           return std::string(info.param.name) + "_" +
                                  std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows) +
                                  (info.param.load ? "_loaded" : "") +
                                  (info.param.many_colours ? "_many_colours" : "");
                         });


}  // namespace
