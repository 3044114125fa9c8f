// The finale in text cells, as a person sees it in real terminals on a
// private X server: nalvi in plain xterm, in tmux inside xterm and in GNU
// screen inside xterm, where it draws Braille patterns. The interview is
// typed with xdotool and the window taken with xwd all through the pass:
// every screenshot is read back cell by cell (the glyph, from the font's own
// Braille patterns shown by the shell before the run, and its two colours)
// and must be one frame of the pass exactly as the same encoder draws it
// from the headless PC's frames, the surround black; the frames advance at
// the display's pace; and once nalvi has ended the terminal shows what it
// showed before, its last words and the shell's prompt. Needs Xvfb, xterm,
// tmux, screen, xdotool and xwd; a missing one is a failure, never a pass.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "finale_pass.h"
#include "machine/host/terminal/blocks.h"
#include "machine/host/text/colour.h"
#include "real_terminal.h"

namespace {

using namespace real_terminal;
using host::BlockCells;
using host::BlockPicture;
using host::ColourDepth;

enum class Multiplexer { kNone, kTmux, kScreen };

struct Client {
  const char* name;
  Multiplexer multiplexer;
  ColourDepth depth;      // what nalvi tells the terminal there
  int columns = 80, rows = 25;
  // The rows nalvi gets: tmux keeps the last for its status line.
  int nalvi_rows() const { return multiplexer == Multiplexer::kTmux ? rows - 1 : rows; }
};
void PrintTo(const Client& client, std::ostream* out) {
  *out << client.name << " " << client.columns << "x" << client.rows;
}

// xterm's default colours: the 16 of its resources, then the 256-colour
// cube and grey ramp.
constexpr uint8_t kXterm16[16][3] = {
    {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
    {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
    {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
Rgb Xterm256(int i) {
  static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (i < 16) return Rgb{kXterm16[i][0], kXterm16[i][1], kXterm16[i][2]};
  if (i >= 232) {
    const uint8_t v = uint8_t(8 + 10 * (i - 232));
    return Rgb{v, v, v};
  }
  i -= 16;
  return Rgb{kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
}

// What xterm shows for a colour nalvi sends at `depth`.
Rgb Shown(ColourDepth depth, const uint8_t* c) {
  switch (depth) {
    case ColourDepth::kTrue: return Rgb{c[0], c[1], c[2]};
    case ColourDepth::k256: return Xterm256(host::Nearest256(c[0], c[1], c[2]));
    case ColourDepth::k16: {
      // A PC colour number (blue 1, green 2, red 4, bright 8) as ANSI's.
      const int pc = host::Nearest16(c[0], c[1], c[2]);
      const int ansi = (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2 | (pc & 8);
      return Xterm256(ansi);
    }
  }
  return Rgb{};
}

// One cell as a person sees it: a glyph's dots in `fg` on `bg`, or with
// mask 0 only `bg` (fg then unused and 0).
struct SeenCell {
  uint8_t mask = 0;
  Rgb fg, bg;
  bool operator==(const SeenCell&) const = default;
};

// The pass as the encoder draws it in nalvi's cells: per frame, the
// picture's cells row by row as the terminal shows them.
struct CellFrames {
  host::PictureGeometry geometry;
  std::vector<std::vector<SeenCell>> frames;
};

CellFrames EncoderFrames(int columns, int rows, ColourDepth depth) {
  CellFrames f;
  BlockPicture picture(BlockCells::kBraille);
  picture.Resize(columns, rows);
  f.geometry = picture.geometry();
  graphics_test::FinalePass pass;
  std::string out;
  pass.Run([&](host::Pc& pc, int) {
    out.clear();
    picture.Render(pc, depth, out);
    std::vector<SeenCell> cells;
    cells.reserve(picture.cells().size());
    for (const BlockPicture::Cell& cell : picture.cells()) {
      SeenCell seen;
      seen.bg = Shown(depth, cell.bg);
      const Rgb fg = Shown(depth, cell.fg);
      // Two colours the depth shows alike are a space, as Emit sends them.
      if (cell.mask != 0 && !(fg == seen.bg)) {
        seen.mask = cell.mask;
        seen.fg = fg;
      }
      cells.push_back(seen);
    }
    f.frames.push_back(std::move(cells));
  });
  return f;
}

// The font's Braille patterns in the window: per mask, the pixels of a
// cell that the glyph covers. Read from the rows the shell printed.
class Glyphs {
 public:
  static constexpr int kPerRow = 64;
  static constexpr int kRows = 256 / kPerRow;
  static constexpr int kFirstRow = 1;   // under the shell's first line

  // What the shell prints: the glyph of every mask, kPerRow a line.
  static std::string Text() {
    std::string text;
    for (int mask = 0; mask < 256; ++mask) {
      text += BlockPicture::Glyph(BlockCells::kBraille, uint8_t(mask));
      if (mask % kPerRow == kPerRow - 1) text += '\n';
    }
    return text;
  }

  // Reads them from `shot`, a window of `columns` x `rows` cells; false
  // until they are all there and make sense: each glyph the union of its
  // dots, every dot a pixel of its own.
  bool Read(const Shot& shot, int columns, int rows) {
    cw_ = shot.width / columns;
    ch_ = shot.height / rows;
    ox_ = (shot.width - columns * cw_) / 2;
    oy_ = (shot.height - rows * ch_) / 2;
    // Where the shell's first line ends (a multiplexer's status line may
    // fill the last row).
    background_ = shot.At(ox_ + columns * cw_ - 1, oy_);
    masks_.clear();
    for (int mask = 0; mask < 256; ++mask) {
      const int column = mask % kPerRow, row = kFirstRow + mask / kPerRow;
      bitmaps_[mask].assign(size_t(cw_) * ch_, 0);
      for (int y = 0; y < ch_; ++y)
        for (int x = 0; x < cw_; ++x)
          bitmaps_[mask][size_t(y) * cw_ + x] =
              !(shot.At(ox_ + column * cw_ + x, oy_ + row * ch_ + y) == background_);
    }
    for (int mask = 1; mask < 256; ++mask) {
      std::vector<uint8_t> dots(size_t(cw_) * ch_, 0);
      for (int bit = 0; bit < 8; ++bit)
        if (mask >> bit & 1)
          for (size_t i = 0; i < dots.size(); ++i) dots[i] |= bitmaps_[1 << bit][i];
      if (dots != bitmaps_[mask]) return false;
    }
    for (int a = 0; a < 8; ++a) {
      const auto& one = bitmaps_[1 << a];
      if (std::count(one.begin(), one.end(), 1) == 0) return false;
      for (int b = 0; b < a; ++b)
        for (size_t i = 0; i < one.size(); ++i)
          if (one[i] && bitmaps_[1 << b][i]) return false;
    }
    if (std::count(bitmaps_[0].begin(), bitmaps_[0].end(), 1) != 0) return false;
    for (int mask = 1; mask < 256; ++mask)
      masks_[std::string(bitmaps_[mask].begin(), bitmaps_[mask].end())] = mask;
    return true;
  }

  int cell_width() const { return cw_; }
  int cell_height() const { return ch_; }
  int left() const { return ox_; }
  int top() const { return oy_; }
  Rgb background() const { return background_; }

  // Cell (column, row) of `shot`: true with what it shows, or false (more
  // than two colours, or a pattern that is no glyph) with why.
  bool ReadCell(const Shot& shot, int column, int row, SeenCell& cell, std::string& why) const {
    const int x0 = ox_ + column * cw_, y0 = oy_ + row * ch_;
    const Rgb first = shot.At(x0, y0);
    Rgb other = first;
    bool two = false;
    std::string lit(size_t(cw_) * ch_, 0);   // the pixels not of the first colour
    for (int y = 0; y < ch_; ++y)
      for (int x = 0; x < cw_; ++x) {
        const Rgb c = shot.At(x0 + x, y0 + y);
        if (c == first) continue;
        if (!two) {
          other = c;
          two = true;
        } else if (!(c == other)) {
          why = "three colours";
          return false;
        }
        lit[size_t(y) * cw_ + x] = 1;
      }
    cell = SeenCell{};
    if (!two) {
      cell.bg = first;
      return true;
    }
    // The dots are the other colour, or the first (a dot in the corner).
    if (auto it = masks_.find(lit); it != masks_.end()) {
      cell = SeenCell{uint8_t(it->second), other, first};
      return true;
    }
    for (char& c : lit) c = char(!c);
    if (auto it = masks_.find(lit); it != masks_.end()) {
      cell = SeenCell{uint8_t(it->second), first, other};
      return true;
    }
    why = "no glyph of the font";
    return false;
  }

 private:
  int cw_ = 0, ch_ = 0, ox_ = 0, oy_ = 0;
  Rgb background_;
  std::vector<uint8_t> bitmaps_[256];
  std::map<std::string, int> masks_;
};

std::string Text(const Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}
std::string Text(const SeenCell& c) {
  return c.mask ? "glyph " + std::to_string(c.mask) + " in " + Text(c.fg) + " on " + Text(c.bg)
                : "blank " + Text(c.bg);
}

// Which frame `shot` shows exactly, or -1 (with the closest miss in `why`):
// every cell of nalvi's screen read back, the picture's as one frame's, the
// rest black blanks. Frames alike match from `from` on first. `torn` says
// whether a miss is a frame drawn half: the first cells of a frame written
// over the one before it, each cell one of the two (the newer of them then
// in `newer_of_two`).
int MatchFrame(const Shot& shot, const Glyphs& glyphs, const CellFrames& frames, int columns,
               int rows, std::string& why, bool& torn, int from = 0,
               int* newer_of_two = nullptr) {
  torn = false;
  const host::PictureGeometry& g = frames.geometry;
  std::vector<SeenCell> picture(size_t(g.width) * g.height);
  const SeenCell black{};
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      SeenCell cell;
      std::string problem;
      const std::string where = "cell (" + std::to_string(column) + "," + std::to_string(row) + ")";
      if (!glyphs.ReadCell(shot, column, row, cell, problem)) {
        why = where + ": " + problem;
        return -1;
      }
      const bool inside = column >= g.left && column < g.left + g.width && row >= g.top &&
                          row < g.top + g.height;
      if (inside) {
        picture[size_t(row - g.top) * g.width + column - g.left] = cell;
      } else if (!(cell == black)) {
        why = where + " outside the picture: " + Text(cell);
        return -1;
      }
    }
  size_t fewest = SIZE_MAX;
  int best = -1;
  for (size_t k = 0; k < frames.frames.size(); ++k) {
    const size_t n = (k + size_t(from)) % frames.frames.size();
    const std::vector<SeenCell>& want = frames.frames[n];
    // A picture still all black would match any black window: not a proof.
    if (std::all_of(want.begin(), want.end(), [&](const SeenCell& c) { return c == black; })) continue;
    size_t wrong = 0;
    for (size_t i = 0; i < want.size() && wrong < fewest; ++i) wrong += !(want[i] == picture[i]);
    if (wrong == 0) return int(n);
    if (wrong < fewest) {
      fewest = wrong;
      best = int(n);
    }
  }
  why = "closest frame " + std::to_string(best) + " has " + std::to_string(fewest) + " wrong cells";
  if (best >= 0) {
    const std::vector<SeenCell>& want = frames.frames[size_t(best)];
    std::string first;
    std::map<int, int> rows;   // wrong cells per row
    for (size_t i = 0; i < want.size(); ++i)
      if (!(want[i] == picture[i])) {
        const int column = g.left + int(i % size_t(g.width)), row = g.top + int(i / size_t(g.width));
        ++rows[row];
        if (first.empty())
          first = "; first at cell (" + std::to_string(column) + "," + std::to_string(row) +
                  "): " + Text(picture[i]) + " instead of " + Text(want[i]);
      }
    why += first + "; wrong cells by row:";
    for (const auto& [row, count] : rows) why += " " + std::to_string(row) + ":" + std::to_string(count);
    // Whether a frame near it shows the rest (frames dropped meanwhile put
    // the two further apart), as a terminal shows a frame it has read only
    // in part: the newer frame's cells in the order nalvi writes them (row
    // by row, left to right) up to some cell, the older frame's after it.
    for (int other = std::max(best - 16, 0); other <= best + 16 && !torn; ++other) {
      if (other == best || other >= int(frames.frames.size())) continue;
      const std::vector<SeenCell>& older = frames.frames[size_t(std::min(best, other))];
      const std::vector<SeenCell>& newer = frames.frames[size_t(std::max(best, other))];
      bool either = true;
      size_t last_newer = 0, first_older = SIZE_MAX;   // cells only that frame has
      for (size_t i = 0; i < want.size() && either; ++i) {
        const bool is_newer = newer[i] == picture[i], is_older = older[i] == picture[i];
        either = is_newer || is_older;
        if (is_newer && !is_older) last_newer = i;
        if (is_older && !is_newer) first_older = std::min(first_older, i);
      }
      if (!either) continue;
      if (last_newer > first_older) {
        why += "; the rest are frame " + std::to_string(other) +
               "'s, but not the newer one's first cells over the older one";
        continue;
      }
      torn = true;
      if (newer_of_two) *newer_of_two = std::max(best, other);
      why += "; the rest are frame " + std::to_string(other) + "'s";
    }
  }
  return -1;
}

// Whether cell row `row` of `shot` shows only the terminal's background.
bool RowEmpty(const Shot& shot, const Glyphs& glyphs, int columns, int row) {
  const int cw = glyphs.cell_width(), ch = glyphs.cell_height();
  for (int y = glyphs.top() + row * ch; y < glyphs.top() + (row + 1) * ch; ++y)
    for (int x = glyphs.left(); x < glyphs.left() + columns * cw; ++x)
      if (!(shot.At(x, y) == glyphs.background())) return false;
  return true;
}
bool RowRed(const Shot& shot, const Glyphs& glyphs, int columns, int row) {
  const int cw = glyphs.cell_width(), ch = glyphs.cell_height();
  for (int y = glyphs.top() + row * ch; y < glyphs.top() + (row + 1) * ch; ++y)
    for (int x = glyphs.left(); x < glyphs.left() + columns * cw; ++x) {
      const Rgb c = shot.At(x, y);
      if (c.r > 120 && c.r > 2 * c.g && c.r > 2 * c.b) return true;
    }
  return false;
}
bool RowsAlike(const Shot& a, const Shot& b, const Glyphs& glyphs, int row) {
  const int ch = glyphs.cell_height();
  for (int y = glyphs.top() + row * ch; y < glyphs.top() + (row + 1) * ch; ++y)
    for (int x = 0; x < a.width; ++x)
      if (!(a.At(x, y) == b.At(x, y))) return false;
  return true;
}

// The terminal's own screen after the run. With an alternate screen (xterm,
// tmux): the shell's lines as `before` showed them, under them the red
// last words and the prompt, below only the background. Without one
// (screen): the last words in the first row, the prompt in the second, and
// nothing else: the picture and what was there before it cleared.
bool ScreenGivenBack(const Shot& shot, const Shot& before, const Glyphs& glyphs,
                     const Client& client, std::string& why) {
  if (shot.width != before.width || shot.height != before.height) {
    why = "no screenshot after the run of the window's size";
    return false;
  }
  const int rows = client.nalvi_rows();
  int words = 0;
  if (client.multiplexer != Multiplexer::kScreen) {
    for (int row = 0; row < Glyphs::kFirstRow + Glyphs::kRows; ++row)
      if (!RowsAlike(shot, before, glyphs, row)) {
        why = "the shell's row " + std::to_string(row) + " is not as it was";
        return false;
      }
    // The line the Return that started nalvi was typed on, then its words.
    words = Glyphs::kFirstRow + Glyphs::kRows + 1;
  }
  if (!RowRed(shot, glyphs, client.columns, words)) {
    why = "no red last words in row " + std::to_string(words);
    return false;
  }
  if (RowEmpty(shot, glyphs, client.columns, words + 1)) {
    why = "no prompt in row " + std::to_string(words + 1);
    return false;
  }
  // Row words + 2 holds the cursor.
  for (int row = words + 3; row < rows; ++row)
    if (!RowEmpty(shot, glyphs, client.columns, row)) {
      why = "row " + std::to_string(row) + " still shows something";
      return false;
    }
  return true;
}

// Screenshots of the pass that may show a frame drawn half, per thousand.
// A terminal shows what it has read so far: xterm (no synchronized output)
// paints whenever its input pauses, and the kernel hands a frame over in
// pieces of 2 KB (a frame in 24-bit colour is 3.8 KB on average at 80x25,
// 8.4 KB at 160x50); tmux 3.3a passes a frame on as it reads it and does
// not hold it for ESC[?2026h; GNU screen writes to the terminal outside
// 256 bytes at a time. How often a screenshot meets such a moment depends
// on the load, not on nalvi: pinned to two cores under a load of 10-14,
// three cases at a time, from none to 10 of 154 at 160x50 in xterm (fewer
// screenshots, each one slower, when the machine is busiest). What nalvi
// controls is checked apart: every such screenshot is the newer frame's
// first cells over the older frame, and whole by the next ones. This
// bound only catches frames written in pieces over much of their time.
constexpr int kTornPerMille = 250;

class CellTerminal : public ::testing::TestWithParam<Client> {};

// The whole pass as a person sees it: from the first frame of the finale
// to the program's end every screenshot is a frame of it, cell by cell,
// the frames advancing at the display's pace; then the terminal's own
// screen is back, with nothing of the picture left on it.
TEST_P(CellTerminal, ShowsEveryFrameOfAPass) {
  const Client& client = GetParam();
  const char* multiplexer = client.multiplexer == Multiplexer::kTmux     ? "tmux"
                            : client.multiplexer == Multiplexer::kScreen ? "screen"
                                                                         : "xterm";
  for (const char* tool : {"Xvfb", "xdotool", "xwd", "xterm", multiplexer})
    ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/setup.sh installs it)";
  const CellFrames frames = EncoderFrames(client.columns, client.nalvi_rows(), client.depth);
  ASSERT_EQ(frames.frames.size(), size_t(graphics_test::kPassFrames));

  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

  // The run's folder, with the shipped font and palette, the glyphs the
  // shell shows and the script it runs.
  test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::filesystem::path& dir = scratch.path();
  for (const char* name : {"softrock.fnt", "pallette.col"})
    std::filesystem::copy_file(std::filesystem::path(NALVI_ASSETS_DIR) / name, dir / name);
  const std::string home = (dir / "home").string();
  std::filesystem::create_directory(home);
  std::ofstream(dir / "glyphs.txt") << Glyphs::Text();
  // The shell's lines, a wait for Return (the glyphs are read meanwhile),
  // the run, the prompt; the shell stays, so that its screen can be seen.
  std::ofstream(dir / "run.sh") << "cd '" << dir.string() << "' || exit 1\n"
                                << "echo shell; cat glyphs.txt; read go\n"
                                << "'" NALVI_BINARY "'\n"
                                << "echo 'prompt$'; exec sleep 600\n";
  const std::string script = "'" + (dir / "run.sh").string() + "'";
  std::string command = "exec sh " + script;
  std::string quit;   // what ends the multiplexer's server
  if (client.multiplexer == Multiplexer::kTmux) {
    const std::string socket = "'" + (dir / "tmux.sock").string() + "'";
    command = "exec tmux -S " + socket + " -f /dev/null new-session \"sh " + script + "\"";
    quit = "tmux -S " + socket + " kill-server";
  } else if (client.multiplexer == Multiplexer::kScreen) {
    std::filesystem::create_directory(dir / "screens");
    std::filesystem::permissions(dir / "screens", std::filesystem::perms::owner_all);
    command = "exec screen -c /dev/null -S nalvi sh " + script;
    quit = "screen -S nalvi -X quit";
  }
  // The multiplexer's server goes, whatever happens below.
  struct Quit {
    std::string command;
    std::vector<std::string> env;
    ~Quit() {
      if (!command.empty()) Output({"sh", "-c", command}, env, std::chrono::milliseconds(5000));
    }
  };
  const std::string title = std::string("nalvi-") + client.name;
  const std::vector<std::string> env = {
      "DISPLAY=" + x.display(), "HOME=" + home, "LANG=C.UTF-8", "PATH=" + PathVariable(),
      "SHELL=/bin/sh", "SCREENDIR=" + (dir / "screens").string()};
  Quit ender{quit, env};
  const std::vector<std::string> argv = {
      // xterm's own font (its 6x13 alias would name one without Braille).
      "xterm", "-geometry",
      std::to_string(client.columns) + "x" + std::to_string(client.rows), "-title", title,
      "-xrm", "XTerm*allowTitleOps: false", "-e", "sh", "-c", command};
  TerminalWindow term(argv, env, title);
  ASSERT_GT(term.pid(), 0);
  ASSERT_FALSE(term.window().empty()) << "no window titled " << title;

  const std::string keep = std::string("cell-terminal-") + client.name + "-" +
                           std::to_string(client.columns) + "x" + std::to_string(client.rows);
  // The glyphs, once the shell has shown them all.
  Glyphs glyphs;
  Shot before;
  {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    std::string dump;
    bool read = false;
    while (!read && Clock::now() < give_up) {
      dump = term.Dump();
      read = ParseXwd(dump, before) && glyphs.Read(before, client.columns, client.rows);
    }
    if (!read) std::ofstream(keep + "-glyphs.xwd", std::ios::binary) << dump;
    ASSERT_TRUE(read) << "the shell's Braille patterns were never all in the window";
  }
  term.Focus();
  ASSERT_TRUE(term.Focused()) << "the window never got the focus";
  term.Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return NalviTakesKeysIn(dir); }, std::chrono::seconds(30)))
      << "nalvi never took its terminal";
  term.TypeInterview();

  std::vector<Seen> seen;
  std::string why = "no screenshot";
  std::string failure;     // the first screenshot of the pass that was no frame nor two
  std::string first_torn;  // the first that showed a frame drawn half
  int missed = 0, torn = 0;  // how many of each
  // Screenshots in a row that showed a frame drawn half: since when, and
  // the newer of its frames.
  struct Tear {
    bool open = false;
    double since = 0;
    int newer = -1;
  } tear;
  double longest_tear = 0;   // seconds from a frame drawn half to a whole one
  std::string tear_undone;   // a frame drawn half followed by an older one
  Shot after;              // the screen once nalvi has ended
  bool ended = false;
  {
    // As in the pixel terminals' test: a Return now and then until the
    // finale shows, then one that ends it after its pass.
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
      if (!NalviRunsIn(dir)) {
        ended = true;
        break;
      }
      Shot shot;
      if (!ParseXwd(dump, shot)) continue;
      bool half = false;
      int newer = -1;
      const int matched = MatchFrame(shot, glyphs, frames, client.columns, client.nalvi_rows(), why,
                                     half, seen.empty() ? 0 : seen.back().frame, &newer);
      const double at = std::chrono::duration<double>(taken - first).count();
      if (matched < 0) {
        if (seen.empty()) continue;
        if (half && !tear.open) tear = Tear{true, at, newer};
        if (half) tear.newer = std::max(tear.newer, newer);
        std::string& note = half ? first_torn : failure;
        (half ? torn : missed) += 1;
        if (note.empty()) {
          note = "screenshot " + std::to_string(seen.size() + missed + torn - 1) + ", " +
                 std::to_string(std::chrono::duration<double>(taken - first).count()) +
                 " s into the pass: " + why;
          std::ofstream(keep + (half ? "-torn.xwd" : ".xwd"), std::ios::binary) << dump;
        }
        continue;
      }
      if (seen.empty()) {
        first = taken;
        term.Key("Return");
      }
      if (tear.open) {
        // The frame drawn half is soon whole, or passed by a later one.
        tear.open = false;
        if (at - tear.since > longest_tear) longest_tear = at - tear.since;
        if (matched < tear.newer && !(frames.frames[size_t(matched)] == frames.frames[size_t(tear.newer)]) &&
            tear_undone.empty())
          tear_undone = "frame " + std::to_string(matched) + " at " + std::to_string(at) +
                        " s after frame " + std::to_string(tear.newer) + " drawn half at " +
                        std::to_string(tear.since) + " s";
      }
      seen.push_back({std::chrono::duration<double>(taken - first).count(), matched});
    }
    if (ended) {
      const auto settle = Clock::now() + std::chrono::seconds(5);
      for (;;) {
        const std::string dump = term.Dump();
        if (ParseXwd(dump, after) && ScreenGivenBack(after, before, glyphs, client, why)) break;
        if (Clock::now() > settle) {
          std::ofstream(keep + "-after.xwd", std::ios::binary) << dump;
          break;
        }
      }
    }
  }
  ASSERT_FALSE(seen.empty()) << why;
  {
    size_t frames_seen = 1;
    for (size_t i = 1; i < seen.size(); ++i) frames_seen += seen[i].frame != seen[i - 1].frame;
    std::cout << seen.size() + missed + torn << " screenshots in " << seen.back().seconds
              << " s, " << frames_seen << " frames of " << frames.frames.size() << " seen, "
              << torn << " a frame drawn half (the longest for " << longest_tear << " s), "
              << missed << " neither\n";
  }
  const int shots = int(seen.size()) + missed + torn;
  EXPECT_EQ(missed, 0) << missed << " of " << shots
                       << " screenshots no frame nor two; the first: " << failure;
  EXPECT_LE(torn * 1000, kTornPerMille * shots)
      << torn << " of " << shots << " screenshots a frame drawn half; the first: " << first_torn;
  // A frame drawn half is a terminal showing what it has read so far;
  // the frame is whole by the next screenshots.
  EXPECT_LT(longest_tear, 0.25) << "a frame stayed drawn half for " << longest_tear << " s";
  EXPECT_TRUE(tear_undone.empty()) << tear_undone;
  EXPECT_TRUE(ended) << "nalvi did not end after its pass";
  ExpectThePaceOfAPass(seen);
  EXPECT_TRUE(ScreenGivenBack(after, before, glyphs, client, why)) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Finale, CellTerminal,
    ::testing::Values(Client{"xterm", Multiplexer::kNone, ColourDepth::kTrue, 80, 25},
                      Client{"xterm", Multiplexer::kNone, ColourDepth::kTrue, 160, 50},
                      Client{"tmux", Multiplexer::kTmux, ColourDepth::k256, 80, 25},
                      Client{"tmux", Multiplexer::kTmux, ColourDepth::k256, 160, 50},
                      Client{"screen", Multiplexer::kScreen, ColourDepth::k16, 80, 25},
                      Client{"screen", Multiplexer::kScreen, ColourDepth::k16, 160, 50}),
    [](const auto& info) {
      return std::string(info.param.name) + "_" + std::to_string(info.param.columns) + "x" +
             std::to_string(info.param.rows);
    });

}  // namespace
