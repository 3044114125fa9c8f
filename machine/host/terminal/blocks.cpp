#include "machine/host/terminal/blocks.h"

#include "machine/host/text/sequences.h"

#include <algorithm>

#include "machine/host/text/cp437.h"

namespace host {
namespace {

// Quadrants by mask: bit 0 top left, 1 top right, 2 bottom left, 3 bottom right.
constexpr uint32_t kQuadrants[16] = {
    ' ',    0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
    0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588,
};

// Overlap of source pixels with output pixels, in units where a source pixel
// is `outputs` long and an output pixel `sources`.
using Tap = BlockPicture::Tap;
std::vector<Tap> Taps(int output, int outputs, int sources) {
  std::vector<Tap> taps;
  const int64_t a = int64_t(output) * sources, b = a + sources;
  for (int64_t s = a / outputs; s * outputs < b && s < sources; ++s) {
    const int64_t w = std::min(b, (s + 1) * outputs) - std::max(a, s * outputs);
    if (w > 0) taps.push_back({int(s), int(w)});
  }
  return taps;
}

// What the terminal is told for a colour at this depth, as a number: two
// colours are shown alike exactly when their numbers are equal.
int64_t ColourKey(ColourDepth depth, const uint8_t* c) {
  switch (depth) {
    case ColourDepth::kTrue: return int64_t(c[0]) << 16 | c[1] << 8 | c[2];
    case ColourDepth::k256: return Nearest256(c[0], c[1], c[2]);
    case ColourDepth::k16: return Nearest16(c[0], c[1], c[2]);
  }
  return 0;
}

}  // namespace

char32_t BlockPicture::Codepoint(BlockCells layout, uint8_t mask) {
  switch (layout) {
    case BlockCells::kHalves:  // HalfBlockPicture's; drawn as quadrants here
    case BlockCells::kQuadrants:
      return kQuadrants[mask & 15];
    case BlockCells::kSextants: {
      // U+1FB00 onwards holds masks 1 to 62 in order, leaving out the two
      // half blocks: 21 (left column, U+258C) and 42 (right, U+2590).
      const int m = mask & 63;
      if (m == 0) return ' ';
      if (m == 63) return 0x2588;
      if (m == 21) return 0x258C;
      if (m == 42) return 0x2590;
      return char32_t(0x1FB00 + m - 1 - (m > 21) - (m > 42));
    }
    case BlockCells::kBraille: {
      // U+2800 plus the dots: 1 to 3 down the left column, 4 to 6 down the
      // right, 7 and 8 the bottom row's left and right.
      if (mask == 0) return ' ';
      uint32_t dots = 0;
      for (int i = 0; i < 8; ++i) {
        if (!(mask >> i & 1)) continue;
        const int column = i & 1, row = i >> 1;
        dots |= 1u << (row < 3 ? column * 3 + row : 6 + column);
      }
      return char32_t(0x2800 + dots);
    }
  }
  return ' ';
}

std::string BlockPicture::Glyph(BlockCells layout, uint8_t mask) {
  // In the terminal's character set, or the text screen's nearest.
  std::string out;
  AppendCharacter(out, Codepoint(layout, mask));
  return out;
}

bool BlockPicture::Shown(BlockCells layout) {
  const int masks = layout == BlockCells::kSextants ? 64 : layout == BlockCells::kBraille ? 256 : 16;
  for (int mask = 1; mask < masks; ++mask)
    if (!CharacterSetHas(Codepoint(layout, uint8_t(mask)))) return false;
  return true;
}

void BlockPicture::set_layout(BlockCells layout) {
  if (layout == BlockCells::kHalves) layout = BlockCells::kQuadrants;
  if (layout == layout_) return;
  layout_ = layout;
  Resize(columns_, rows_);
}

void BlockPicture::Resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  geometry_ = FitPicture(columns_, rows_);
  const size_t cells = size_t(geometry_.width) * geometry_.height;
  cells_.assign(cells, Cell{});
  sent_.assign(cells, 0);
  row_dirty_.assign(size_t(geometry_.height), 1);
  const int across = geometry_.width * sub_columns(), down = geometry_.height * sub_rows();
  x_taps_.resize(size_t(across));
  y_taps_.resize(size_t(down));
  for (int x = 0; x < across; ++x) x_taps_[size_t(x)] = Taps(x, across, kGraphicsWidth);
  for (int y = 0; y < down; ++y) y_taps_[size_t(y)] = Taps(y, down, kGraphicsHeight);
  const int sc = sub_columns(), sr = sub_rows();
  column_taps_.clear();
  column_tap_start_.assign(1, 0);
  for (int column = 0; column < geometry_.width; ++column) {
    for (int i = 0; i < sc; ++i)
      for (const Tap& t : x_taps_[size_t(column) * sc + i]) column_taps_.push_back({t.source, t.weight, i});
    column_tap_start_.push_back(column_taps_.size());
  }
  row_taps_.clear();
  row_tap_start_.assign(1, 0);
  for (int row = 0; row < geometry_.height; ++row) {
    for (int j = 0; j < sr; ++j)
      for (const Tap& t : y_taps_[size_t(row) * sr + j])
        row_taps_.push_back({t.source * kGraphicsWidth, t.weight, j * sc});
    row_tap_start_.push_back(row_taps_.size());
  }
  for (int mask = 0; mask < 256; ++mask) glyphs_[mask] = Glyph(layout_, uint8_t(mask));
  repaint_ = true;
}

void BlockPicture::RenderCell(const uint8_t* frame, int column, int row, Cell& cell) {
  const int sc = sub_columns(), sr = sub_rows();
  // Each sub-pixel's source pixels with their weights; a sub-pixel's
  // weights sum to kGraphicsWidth * kGraphicsHeight. A cell holds few
  // colours: the weights are summed per colour and sub-pixel first, and the
  // colours then taken as bright or dark once each.
  struct Sum { uint32_t r = 0, g = 0, b = 0, w = 0; };
  Sum bright, dark, all;
  uint32_t bright_share[8] = {};
  int count = 0;
  const CellTap* xs = &column_taps_[column_tap_start_[size_t(column)]];
  const CellTap* xs_end = &column_taps_[0] + column_tap_start_[size_t(column) + 1];
  const CellTap* ys = &row_taps_[row_tap_start_[size_t(row)]];
  const CellTap* ys_end = &row_taps_[0] + row_tap_start_[size_t(row) + 1];
  for (const CellTap* ty = ys; ty != ys_end; ++ty) {
    const uint8_t* line = frame + ty->source;
    for (const CellTap* tx = xs; tx != xs_end; ++tx) {
      const uint8_t c = line[tx->source];
      uint16_t at = slot_[c];
      if (at == kNoSlot) {
        at = uint16_t(count++);
        slot_[c] = at;
        colours_[at].index = c;
        std::fill(std::begin(colours_[at].weight), std::end(colours_[at].weight), 0u);
      }
      colours_[at].weight[ty->sub + tx->sub] += uint32_t(ty->weight) * uint32_t(tx->weight);
    }
  }
  for (int k = 0; k < count; ++k) slot_[colours_[k].index] = kNoSlot;
  if (count == 1) {
    // One colour throughout: the cell is that colour.
    const uint8_t* rgb = changes_.palette()[colours_[0].index];
    cell.mask = 0;
    std::copy(rgb, rgb + 3, cell.bg);
    std::copy(rgb, rgb + 3, cell.fg);
    return;
  }
  int lo = 256, hi = -1;
  for (int k = 0; k < count; ++k) {
    const int l = luma_[colours_[k].index];
    lo = std::min(lo, l);
    hi = std::max(hi, l);
  }
  const int middle = (lo + hi) / 2;
  // The whole cell's sums and the bright colours'; the dark ones are the
  // difference.
  const int subs = sc * sr;
  for (int k = 0; k < count; ++k) {
    const Colour& colour = colours_[k];
    uint32_t w = 0;
    for (int i = 0; i < subs; ++i) w += colour.weight[i];
    const uint8_t* rgb = changes_.palette()[colour.index];
    const uint32_t r = w * rgb[0], g = w * rgb[1], b = w * rgb[2];
    all.r += r;
    all.g += g;
    all.b += b;
    all.w += w;
    if (luma_[colour.index] <= middle) continue;
    bright.r += r;
    bright.g += g;
    bright.b += b;
    bright.w += w;
    for (int i = 0; i < subs; ++i) bright_share[i] += colour.weight[i];
  }
  dark.r = all.r - bright.r;
  dark.g = all.g - bright.g;
  dark.b = all.b - bright.b;
  dark.w = all.w - bright.w;
  auto average = [](const Sum& s, uint8_t* out) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = k == 0 ? s.r : k == 1 ? s.g : s.b;
      out[k] = s.w ? uint8_t((v + s.w / 2) / s.w) : 0;
    }
  };
  cell.mask = 0;
  const uint32_t full = uint32_t(kGraphicsWidth) * kGraphicsHeight;
  if (hi - lo >= kFlat) {
    for (int k = 0; k < sc * sr; ++k)
      if (uint64_t(bright_share[k]) * 256 >= uint64_t(kStrokeShare) * full) cell.mask |= uint8_t(1 << k);
  }
  const uint8_t all_set = uint8_t((1 << (sc * sr)) - 1);
  if (cell.mask == 0 || cell.mask == all_set) {
    // One colour: what the cell holds on average.
    cell.mask = 0;
    average(all, cell.bg);
    std::copy(cell.bg, cell.bg + 3, cell.fg);
    return;
  }
  average(bright, cell.fg);
  average(dark, cell.bg);
}

bool BlockPicture::ColumnsChanged(int column, const uint8_t* changed) const {
  // The cell's source columns run from its first tap's to its last's.
  const int first = column_taps_[column_tap_start_[size_t(column)]].source;
  const int last = column_taps_[column_tap_start_[size_t(column) + 1] - 1].source;
  for (int x = first; x <= last; ++x)
    if (changed[x]) return true;
  return false;
}

void BlockPicture::Render(const Pc& pc, ColourDepth depth, std::string& out) {
  if (cells_.empty() && geometry_.width == 0) Resize(columns_, rows_);
  cursor_column_ = cursor_row_ = -1;
  fg_sent_ = bg_sent_ = -1;
  bool every_row = repaint_;
  if (depth != depth_) {
    depth_ = depth;
    every_row = true;
    repaint_ = true;
  }
  changes_.Look(pc);
  const auto& palette = changes_.palette();
  if (changes_.palette_changed()) {
    for (int i = 0; i < 256; ++i)
      luma_[i] = uint16_t((2 * palette[i][0] + 5 * palette[i][1] + palette[i][2]) / 8);
    every_row = true;
  }
  const PictureGeometry& g = geometry_;
  // A cell row whose source rows were not written keeps its cells (their
  // colours are the same unless every row is redrawn), but is still sent.
  const int sr = sub_rows();
  row_changed_.assign(size_t(g.height), 0);
  for (int row = 0; row < g.height; ++row)
    for (int j = 0; j < sr && !row_changed_[row]; ++j)
      for (const Tap& t : y_taps_[size_t(row) * sr + j])
        if (changes_.row_changed(t.source)) {
          row_changed_[row] = 1;
          break;
        }
  for (int y = changes_.first_row(); y <= changes_.last_row(); ++y) {
    if (!changes_.row_changed(y)) continue;
    if (g.height == 0) continue;
    // The cell rows whose sub-pixels read source row y (one either side of
    // the exact division, to be sure).
    const int row = y * g.height / kGraphicsHeight;
    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, g.height - 1); ++r) row_dirty_[r] = 1;
  }
  if (repaint_) {
    std::fill(sent_.begin(), sent_.end(), 0);
    PaintSurround(depth, out);
    repaint_ = false;
  }
  const uint8_t* frame = pc.frame_buffer();
  // A cell whose pixels are all as when it was last computed keeps its
  // colours and mask.
  const bool compare = !every_row && shown_.kept();
  uint8_t changed[kGraphicsWidth];
  for (int row = 0; row < g.height; ++row) {
    if (!every_row && !row_dirty_[row]) continue;
    row_dirty_[row] = 0;
    const bool compute = every_row || row_changed_[row];
    if (compute && compare) {
      const int first = row_taps_[row_tap_start_[size_t(row)]].source / kGraphicsWidth;
      const int last = row_taps_[row_tap_start_[size_t(row) + 1] - 1].source / kGraphicsWidth;
      shown_.Differ(frame, first, last, changed);
    }
    for (int column = 0; column < g.width; ++column) {
      Cell& cell = cells_[size_t(row) * g.width + column];
      if (compute && (!compare || ColumnsChanged(column, changed))) RenderCell(frame, column, row, cell);
      Emit(depth, column, row, cell, out);
    }
  }
  shown_.Keep(frame, changes_, every_row);
  if (fg_sent_ >= 0 || bg_sent_ >= 0) out += "\x1b[0m";
}

void BlockPicture::Emit(ColourDepth depth, int column, int row, const Cell& cell,
                        std::string& out) {
  const int64_t fg_key = ColourKey(depth, cell.fg), bg_key = ColourKey(depth, cell.bg);
  uint8_t mask = cell.mask;
  const uint8_t* fg = cell.fg;
  const uint8_t* bg = cell.bg;
  int64_t fg_want = fg_key, bg_want = bg_key;
  if (mask == 0 || fg_key == bg_key) {
    // One colour (or two that the depth shows alike): a space.
    mask = 0;
    fg_want = fg_sent_;
  } else if (layout_ != BlockCells::kBraille) {
    // The mask in fg on bg, or its complement in bg on fg: whichever keeps
    // more of the colours already set (Braille dots are not blocks: their
    // complement shows differently).
    const int keep = (fg_key == fg_sent_) + (bg_key == bg_sent_);
    const int keep_inverted = (bg_key == fg_sent_) + (fg_key == bg_sent_);
    if (keep_inverted > keep) {
      const uint8_t all_set = uint8_t((1 << (sub_columns() * sub_rows())) - 1);
      mask = uint8_t(~mask & all_set);
      std::swap(fg, bg);
      std::swap(fg_want, bg_want);
    }
  }
  const bool blank = mask == 0;
  // Glyph, foreground (none for a space) and background: different cells
  // send different keys; 0 is none sent.
  const uint64_t key = uint64_t(1) << 63 | uint64_t(mask) << 52 |
                       uint64_t(blank ? 0 : fg_want + 1) << 26 | uint64_t(bg_want);
  uint64_t& sent = sent_[size_t(row) * geometry_.width + column];
  if (sent == key) return;
  sent = key;
  const int at_column = geometry_.left + column, at_row = geometry_.top + row;
  if (at_column != cursor_column_ || at_row != cursor_row_)
    AppendCursorMove(out, cursor_row_, cursor_column_, at_row, at_column);
  const bool set_fg = !blank && fg_want != fg_sent_, set_bg = bg_want != bg_sent_;
  if (set_fg || set_bg) {
    char sgr[2 + 16 + 1 + 16 + 1];
    char* at = sgr;
    *at++ = '\x1b';
    *at++ = '[';
    if (set_fg) at = PutSgrColour(at, depth, true, fg[0], fg[1], fg[2]);
    if (set_fg && set_bg) *at++ = ';';
    if (set_bg) at = PutSgrColour(at, depth, false, bg[0], bg[1], bg[2]);
    *at++ = 'm';
    out.append(sgr, size_t(at - sgr));
    if (set_fg) fg_sent_ = fg_want;
    if (set_bg) bg_sent_ = bg_want;
  }
  out += glyphs_[mask];
  cursor_row_ = at_row;
  cursor_column_ = at_column + 1;
  if (cursor_column_ >= columns_) cursor_column_ = cursor_row_ = -1;
}

void BlockPicture::PaintSurround(ColourDepth depth, std::string& out) {
  std::string black;
  AppendSgrColour(black, depth, false, 0, 0, 0);
  out += "\x1b[0;" + black + "m";
  fg_sent_ = -1;
  const uint8_t zero[3] = {};
  bg_sent_ = ColourKey(depth, zero);
  ForEachSurroundRun(geometry_, columns_, rows_, [&](int column, int row, int count) {
    AppendCursorPosition(out, row, column);
    out.append(size_t(count), ' ');
  });
  cursor_column_ = cursor_row_ = -1;
}

}  // namespace host
