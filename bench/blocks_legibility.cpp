// How readable the finale is in text cells: for each block method, over one
// pass of the finale with the shipped font and palette, every letter that is
// wholly on the screen is read back from what the cells show and matched
// against the 62 glyphs of the font (bright pixels, best of one pixel of
// shift either way); a letter counts as read when its own glyph matches
// best. Prints the share read per method and terminal size.
//
//   nalvi_blocks_legibility FONT.TXT ASSETS_DIR
#include <stdio.h>
#include <stdlib.h>
#include <vterm.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/host/text/colour.h"
#include "machine/host/headless/headless.h"
#include "machine/host/terminal/half_blocks.h"
#include "machine/host/terminal/blocks.h"

namespace {

// Both messages the finale scrolls, joined: 31 characters and 31 more, so index i counts straight
// through the pass. Score relies on these being exactly 62.
constexpr char kText[] = "PLEASE CHANGE NALVI.APP TO YOUR NICK.APP! THANKS  -NALVI 98!  ";
// Each character takes 17 pixel columns and the text moves one pixel a frame, so the pass is 62 *
// 17 = 1054 frames.
constexpr int kPass = 62 * 17;

using Mask = std::vector<uint8_t>;  // 16x16, row by row, 1 bright

// The font's bright pixels: every colour character but '.' and ':'.
bool ReadFont(const char* path, std::vector<Mask>& glyphs) {
  std::ifstream in(path);
  std::string line;
  glyphs.assign(62, Mask(256, 0));
  int code = -1, row = 0;
  while (std::getline(in, line)) {
    if (line.rfind("glyph ", 0) == 0) {
      std::string name = line.substr(6);
      code = name == "space" ? 32 : uint8_t(name[0]);
      row = 0;
      continue;
    }
    // The starting code of -1 drops everything before the first glyph header. Codes 32 to 93 are
    // the 62 slots of `glyphs`, so this test also keeps the index below in range, as does the
    // limit of 16 rows.
    if (code < 32 || code > 93 || row >= 16 || line.size() < 16 || line[0] == ';') continue;
    for (int x = 0; x < 16; ++x) glyphs[code - 32][row * 16 + x] = line[x] != '.' && line[x] != ':';
    ++row;
  }
  return true;
}

// The weights add up to 8, so the result stays within 0 to 255: (40, 40, 40) gives 320 / 8 = 40,
// just above kInk.
int Luma(const uint8_t* rgb) { return (2 * rgb[0] + 5 * rgb[1] + rgb[2]) / 8; }
// A shown colour reads as ink: brighter than the font's violet outline.
constexpr int kInk = 36;

// What the screen shows, as ink or not per VGA pixel of the band.
struct Shown {
  int sub_columns = 1, sub_rows = 2;   // per cell
  host::PictureGeometry g;
  std::vector<uint8_t> ink;            // per sub-pixel of the picture
  // Braille: a dot fills the middle half of its sub-pixel each way; around
  // it the cell's background shows (`gap`, per sub-pixel).
  bool dots = false;
  std::vector<uint8_t> gap;
  // Looks up the sub-pixel under the centre of VGA pixel (x, y), in integers: doubling the
  // coordinates makes the centre 2x + 1 and the screen 640 by 400. With 80 sub-pixels across, x =
  // 3 gives 560 / 640 = 0 and x = 4 gives 720 / 640 = 1.
  bool At(int x, int y) const {
    const int across = g.width * sub_columns, down = g.height * sub_rows;
    const int fx = (2 * x + 1) * across, fy = (2 * y + 1) * down;
    const int sx = fx / 640, sy = fy / 400;
    const size_t at = size_t(sy) * across + sx;
    if (dots) {
      // The remainders are the position inside the sub-pixel, in 640ths and 400ths; the dot spans
      // the middle half. With 80 across, x = 0 to 3 give 80, 240, 400 and 560, so only the middle
      // two can hit the dot.
      const int rx = fx % 640, ry = fy % 400;
      if (rx < 160 || rx >= 480 || ry < 100 || ry >= 300) return gap[at];
    }
    return ink[at];
  }
};

// Counts the letters read in one frame and sets `letters` to how many were tried. `frame` must be
// the number of scroll steps since the text began to enter, as letter positions are worked out
// from it and not searched for.
double Score(const std::vector<Mask>& glyphs, const Shown& shown, int frame, int& letters) {
  int read = 0;
  letters = 0;
  for (int i = 0; i < 62; ++i) {
    const int left = 320 - frame + 17 * i;
    const int code = uint8_t(kText[i]);
    // The bounds leave room for the shift: pixels left - 1 to left + 16 are read, which must stay
    // within 0 to 319. The first letter is therefore tried from frame 17 (left 303) to frame 319
    // (left 1).
    if (left < 1 || left + 17 > 320 || code == ' ') continue;
    ++letters;
    int best = 1 << 30, best_code = -1;
    bool tie = false;
    // Space is no candidate, just as spaces in the text are not tried.
    for (int c = 33; c <= 93; ++c) {
      int distance = 1 << 30;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int d = 0;
          for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
              const int vy = 100 + y + dy;
              const bool want = glyphs[c - 32][y * 16 + x];
              // Rows outside the band, reached by the vertical shift, count as dark instead of
              // being looked up.
              const bool got = vy >= 100 && vy < 116 && shown.At(left + x + dx, vy);
              d += want != got;
            }
          distance = std::min(distance, d);
        }
      if (distance < best) {
        best = distance;
        // The first candidate always gets here, since a distance is at most 256, so best_code is
        // valid before the branch below indexes with it.
        best_code = c;
        tie = false;
      } else if (distance == best && glyphs[c - 32] != glyphs[best_code - 32]) {
        // Two different glyphs equally near make the letter unread, unless a nearer one follows.
        // Glyphs with the same bitmap are no tie; the lower code stays.
        tie = true;
      }
    }
    read += best_code == code && !tie;
  }
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FONT.TXT ASSETS_DIR\n", argv[0]);
    return 2;
  }
  std::vector<Mask> glyphs;
  ReadFont(argv[1], glyphs);
  struct Size { int columns, rows; } sizes[] = {{80, 25}, {80, 24}, {100, 30}, {132, 43}, {160, 50}};
  enum Method { kHalves, kQuadrants, kSextants, kBraille, kBrailleDots };
  const char* names[] = {"half blocks, box filter", "quadrants, stroke filter",
                         "sextants, stroke filter",
                         "Braille, stroke filter (a dot read as its sub-pixel)",
                         "Braille dots as drawn (a quarter of the sub-pixel), stroke filter"};
  printf("| method |");
  for (const Size& s : sizes) printf(" %dx%d |", s.columns, s.rows);
  printf("\n|---|");
  for (size_t i = 0; i < std::size(sizes); ++i) printf("---|");
  printf("\n");
  for (int method = kHalves; method <= kBrailleDots; ++method) {
    printf("| %s |", names[method]);
    for (const Size& size : sizes) {
      char pattern[] = "/tmp/nalvi-legibility-XXXXXX";
      if (!mkdtemp(pattern)) return 1;
      std::filesystem::path dir = pattern;
      for (const char* name : {"softrock.fnt", "pallette.col"})
        std::filesystem::copy_file(std::filesystem::path(argv[2]) / name, dir / name);
      host::HalfBlockPicture old;
      old.Resize(size.columns, size.rows);
      // Both Braille methods draw the same picture; they differ only in how its dots are read
      // back.
      host::BlockPicture blocks(method == kQuadrants  ? host::BlockCells::kQuadrants
                                : method == kSextants ? host::BlockCells::kSextants
                                                      : host::BlockCells::kBraille);
      blocks.Resize(size.columns, size.rows);
      // libvterm takes rows before columns.
      VTerm* vt = vterm_new(size.rows, size.columns);
      vterm_set_utf8(vt, 1);
      VTermScreen* screen = vterm_obtain_screen(vt);
      vterm_screen_reset(screen, 1);
      long read = 0, letters = 0;
      {
        // The inner scope ends the headless machine before the terminal its handler writes to is
        // freed and its directory removed.
        host::Headless h(dir.string());
        h.Type("Jo\rjo\r18\rnowhere\rnone\r\r\r\r\r\r");
        h.Key(host::key::kEnter);
        int seen = 0;
        h.on_frame = [&](int64_t) {
          // Text-mode frames are not counted, so `seen` is 0 at the first graphics frame, where
          // the first letter's left edge is at 320, just off the screen.
          if (h.pc.mode != host::kGraphicsMode) return;
          Shown shown;
          std::string out;
          if (method == kHalves) {
            old.Render(h.pc, host::ColourDepth::kTrue, out);
            // The emulator lives for the whole run, so cells that a later frame does not redraw
            // keep what they showed.
            vterm_input_write(vt, out.data(), out.size());
            shown.g = old.geometry();
            shown.ink.assign(size_t(shown.g.width) * shown.g.height * 2, 0);
            for (int r = 0; r < shown.g.height; ++r)
              for (int c = 0; c < shown.g.width; ++c) {
                VTermScreenCell cell;
                vterm_screen_get_cell(screen, VTermPos{shown.g.top + r, shown.g.left + c}, &cell);
                // A cell's colour may be held as a palette index, so it is converted before the
                // rgb fields are read.
                vterm_screen_convert_color_to_rgb(screen, &cell.fg);
                vterm_screen_convert_color_to_rgb(screen, &cell.bg);
                const uint8_t fg[3] = {cell.fg.rgb.red, cell.fg.rgb.green, cell.fg.rgb.blue};
                const uint8_t bg[3] = {cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue};
                // The upper half block has its foreground on top, the lower half block below; with
                // any other character both halves read as background.
                const uint8_t* top = cell.chars[0] == 0x2580 ? fg : bg;
                const uint8_t* bottom = cell.chars[0] == 0x2584 ? fg : bg;
                shown.ink[size_t(2 * r) * shown.g.width + c] = Luma(top) > kInk;
                shown.ink[size_t(2 * r + 1) * shown.g.width + c] = Luma(bottom) > kInk;
              }
          } else {
            blocks.Render(h.pc, host::ColourDepth::kTrue, out);
            shown.g = blocks.geometry();
            shown.sub_columns = blocks.sub_columns();
            shown.sub_rows = blocks.sub_rows();
            const int across = shown.g.width * shown.sub_columns;
            shown.ink.assign(size_t(across) * shown.g.height * shown.sub_rows, 0);
            shown.dots = method == kBrailleDots;
            shown.gap.assign(shown.ink.size(), 0);
            for (int r = 0; r < shown.g.height; ++r)
              for (int c = 0; c < shown.g.width; ++c) {
                const auto& cell = blocks.cells()[size_t(r) * shown.g.width + c];
                for (int j = 0; j < shown.sub_rows; ++j)
                  for (int i = 0; i < shown.sub_columns; ++i) {
                    // Mask bits run row by row from the lowest: with two sub-columns, row 1,
                    // column 1 is bit 3.
                    const bool lit = cell.mask >> (j * shown.sub_columns + i) & 1;
                    const size_t at = size_t(r * shown.sub_rows + j) * across + c * shown.sub_columns + i;
                    shown.ink[at] = Luma(lit ? cell.fg : cell.bg) > kInk;
                    shown.gap[at] = Luma(cell.bg) > kInk;
                  }
              }
          }
          int n = 0;
          read += long(Score(glyphs, shown, seen, n));
          letters += n;
          // The count goes up after scoring, so frames 0 to 1053 are scored and the run then ends.
          if (++seen == kPass) h.exit(0);
        };
        h.Run();
      }
      vterm_free(vt);
      std::filesystem::remove_all(dir);
      printf(" %.0f%% |", letters ? 100.0 * read / letters : 0.0);
      fflush(stdout);
    }
    printf("\n");
  }
  return 0;
}
