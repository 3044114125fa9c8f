#include "machine/host/terminal/half_blocks.h"

#include <algorithm>

#include "machine/host/text/cp437.h"
#include "machine/host/text/sequences.h"

namespace host {
namespace {

constexpr int kSourceWidth = kGraphicsWidth;
constexpr int kSourceHeight = kGraphicsHeight;
// Every output pixel's x shares sum to the source width and its y shares to
// the source height, so a pixel's weights always sum to this.
constexpr uint32_t kTotalWeight = uint32_t(kSourceWidth) * kSourceHeight;
constexpr uint64_t kLane = (uint64_t(1) << 21) - 1;
static_assert(255 * kSourceWidth <= kLane, "a scaled channel fits its lane");

// Half blocks: U+2580 (top half in the foreground colour) and U+2584
// (bottom half).
constexpr char32_t kUpperHalf = 0x2580, kLowerHalf = 0x2584;

}  // namespace

PictureGeometry FitPicture(int columns, int rows) {
  PictureGeometry g;
  if (columns <= 0 || rows <= 0) return g;
  // A cell is about twice as high as wide: w cells by h cells hold w by 2h
  // square pixels, and w : 2h = 4 : 3 gives w = 8h / 3.
  int height = rows;
  int width = 8 * height / 3;
  if (width > columns) {
    width = columns;
    height = 3 * width / 8;
  }
  if (width <= 0 || height <= 0) return g;
  g.width = width;
  g.height = height;
  g.left = (columns - width) / 2;
  g.top = (rows - height) / 2;
  return g;
}

void HalfBlockPicture::BuildTaps(int outputs, int sources, Taps& t) {
  // Output pixel o covers [o * sources, (o + 1) * sources) in units where a
  // source pixel s covers [s * outputs, (s + 1) * outputs): its share of s is
  // the length of the overlap.
  t.taps.clear();
  t.begin.assign(size_t(outputs) + 1, 0);
  for (int o = 0; o < outputs; ++o) {
    t.begin[o] = uint32_t(t.taps.size());
    int64_t a = int64_t(o) * sources, b = a + sources;
    for (int64_t s = a / outputs; s * outputs < b; ++s) {
      int64_t w = std::min(b, (s + 1) * outputs) - std::max(a, s * outputs);
      if (w > 0) t.taps.push_back({uint16_t(s), uint16_t(w)});
    }
  }
  t.begin[outputs] = uint32_t(t.taps.size());
}

void HalfBlockPicture::Resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  geometry_ = FitPicture(columns_, rows_);
  const int width = geometry_.width, height = geometry_.height;

  BuildTaps(width, kSourceWidth, x_);
  BuildTaps(2 * height, kSourceHeight, y_);

  // Which cell rows each source row reaches, and how many source rows one
  // cell row reads.
  first_row_.assign(kSourceHeight, height);
  last_row_.assign(kSourceHeight, -1);
  span_ = 0;
  for (int row = 0; row < height; ++row) {
    int lo = y_.taps[y_.begin[2 * row]].source;
    int hi = y_.taps[y_.begin[2 * row + 2] - 1].source;
    span_ = std::max(span_, hi - lo + 1);
    for (int y = lo; y <= hi; ++y) {
      first_row_[y] = std::min(first_row_[y], row);
      last_row_[y] = std::max(last_row_[y], row);
    }
  }

  size_t cells = size_t(width) * height;
  sent_top_.assign(cells, kUnknown);
  sent_bottom_.assign(cells, kUnknown);
  row_rgb_.assign(size_t(width) * 2 * 3, 0);
  row_sent_.assign(size_t(width) * 2, 0);
  scaled_.assign(size_t(span_) * width * 3, 0);
  row_dirty_.assign(size_t(height), 0);
  wanted_.assign(size_t(width), 1);
  repaint_ = true;
}

void HalfBlockPicture::Invalidate() { repaint_ = true; }

HalfBlockPicture::Sent HalfBlockPicture::Map(ColourDepth depth, const uint8_t* rgb) {
  const Sent packed = Sent(rgb[0]) << 16 | Sent(rgb[1]) << 8 | rgb[2];
  if (depth == ColourDepth::kTrue) return packed;
  // The nearest palette entry is a search: remember recent answers (for
  // this depth only: the memo is emptied when the depth changes).
  const size_t slot = (packed * 2654435761u) >> (32 - kNearestBits);
  if (nearest_rgb_[slot] == (packed | kNearestValid)) return nearest_[slot];
  Sent nearest = depth == ColourDepth::k256 ? Nearest256(rgb[0], rgb[1], rgb[2])
                                             : Nearest16(rgb[0], rgb[1], rgb[2]);
  nearest_rgb_[slot] = packed | kNearestValid;
  nearest_[slot] = uint8_t(nearest);
  return nearest;
}

void HalfBlockPicture::Render(const Pc& pc, ColourDepth depth, std::string& out) {
  if (first_row_.empty()) Resize(columns_, rows_);
  cursor_column_ = cursor_row_ = -1;
  fg_ = bg_ = kUnknown;
  attributes_set_ = false;
  if (depth != depth_) {
    depth_ = depth;
    repaint_ = true;
    std::fill(std::begin(nearest_rgb_), std::end(nearest_rgb_), 0);
  }

  const int height = geometry_.height;
  bool every_row = repaint_;
  changes_.Look(pc);
  if (changes_.palette_changed()) {
    const auto& palette = changes_.palette();
    for (int i = 0; i < 256; ++i)
      packed_[i] = uint64_t(palette[i][0]) | uint64_t(palette[i][1]) << 21 |
                   uint64_t(palette[i][2]) << 42;
    every_row = true;
  }
  for (int y = changes_.first_row(); y <= changes_.last_row(); ++y) {
    if (!changes_.row_changed(y)) continue;
    for (int row = first_row_[y]; row <= last_row_[y]; ++row) row_dirty_[row] = 1;
  }

  if (repaint_) {
    std::fill(sent_top_.begin(), sent_top_.end(), kUnknown);
    std::fill(sent_bottom_.begin(), sent_bottom_.end(), kUnknown);
    PaintSurround(depth, out);
    repaint_ = false;
  }
  const uint8_t* frame = pc.frame_buffer();
  const int width = geometry_.width;
  // A cell whose pixels are all as when it was last sent is left as it is.
  const bool compare = !every_row && shown_.kept();
  std::fill(wanted_.begin(), wanted_.end(), uint8_t(1));
  for (int row = 0; row < height; ++row) {
    if (!every_row && !row_dirty_[row]) continue;
    row_dirty_[row] = 0;
    if (compare) {
      uint8_t changed[kSourceWidth];
      shown_.Differ(frame, y_.taps[y_.begin[2 * row]].source,
                    y_.taps[y_.begin[2 * row + 2] - 1].source, changed);
      for (int x = 0; x < width; ++x) {
        uint8_t any = 0;
        for (uint32_t t = x_.begin[x]; t < x_.begin[x + 1]; ++t) any |= changed[x_.taps[t].source];
        wanted_[x] = any;
      }
    }
    RenderRow(frame, row);
    for (int x = 0; x < width; ++x) {
      if (!wanted_[x]) continue;
      row_sent_[x] = Map(depth, &row_rgb_[3 * x]);
      row_sent_[width + x] = Map(depth, &row_rgb_[3 * (width + x)]);
    }
    EmitRow(depth, row, out);
  }
  shown_.Keep(frame, changes_, every_row);
  if (attributes_set_) out += "\x1b[0m";
}

void HalfBlockPicture::RenderRow(const uint8_t* frame, int row) {
  const int width = geometry_.width;
  const int lo = y_.taps[y_.begin[2 * row]].source;
  const int hi = y_.taps[y_.begin[2 * row + 2] - 1].source;
  // Scale each source row the cell row reads to the picture's width. The
  // three channels go in lanes of 21 bits of one number: a channel's sum is
  // at most 255 * kSourceWidth, well inside a lane.
  for (int y = lo; y <= hi; ++y) {
    const uint8_t* line = frame + y * kSourceWidth;
    uint32_t* scaled = &scaled_[size_t(y - lo) * width * 3];
    for (int x = 0; x < width; ++x) {
      if (!wanted_[x]) continue;
      uint64_t sum = 0;
      for (uint32_t t = x_.begin[x]; t < x_.begin[x + 1]; ++t)
        sum += uint64_t(x_.taps[t].weight) * packed_[line[x_.taps[t].source]];
      scaled[3 * x] = uint32_t(sum & kLane);
      scaled[3 * x + 1] = uint32_t((sum >> 21) & kLane);
      scaled[3 * x + 2] = uint32_t(sum >> 42);
    }
  }
  // Then the cell row's two pixel rows from those, rounded to nearest.
  for (int half = 0; half < 2; ++half) {
    const int pixel_row = 2 * row + half;
    uint8_t* rgb = &row_rgb_[size_t(half) * width * 3];
    for (int x = 0; x < width; ++x) {
      if (!wanted_[x]) continue;
      for (int i = 3 * x; i < 3 * x + 3; ++i) {
        uint32_t sum = 0;
        for (uint32_t t = y_.begin[pixel_row]; t < y_.begin[pixel_row + 1]; ++t)
          sum += y_.taps[t].weight * scaled_[size_t(y_.taps[t].source - lo) * width * 3 + i];
        rgb[i] = uint8_t((sum + kTotalWeight / 2) / kTotalWeight);
      }
    }
  }
}

void HalfBlockPicture::EmitRow(ColourDepth depth, int row, std::string& out) {
  const int width = geometry_.width;
  for (int x = 0; x < width; ++x) {
    if (!wanted_[x]) continue;
    const size_t cell = size_t(row) * width + x;
    const Sent top = row_sent_[x], bottom = row_sent_[width + x];
    if (sent_top_[cell] == top && sent_bottom_[cell] == bottom) continue;
    const uint8_t* top_rgb = &row_rgb_[3 * x];
    const uint8_t* bottom_rgb = &row_rgb_[3 * (width + x)];
    MoveTo(geometry_.left + x, geometry_.top + row, out);
    if (top == bottom) {
      // One colour: a space in the background colour, whatever the foreground.
      SetColours(depth, fg_, nullptr, top, top_rgb, out);
      out += ' ';
    } else {
      // Upper half block with fg top, bg bottom; or the lower one the other
      // way round, when that keeps more of the current colours.
      int upper_changes = (fg_ != top) + (bg_ != bottom);
      int lower_changes = (fg_ != bottom) + (bg_ != top);
      if (lower_changes < upper_changes) {
        SetColours(depth, bottom, bottom_rgb, top, top_rgb, out);
        AppendCharacter(out, kLowerHalf);
      } else {
        SetColours(depth, top, top_rgb, bottom, bottom_rgb, out);
        AppendCharacter(out, kUpperHalf);
      }
    }
    sent_top_[cell] = top;
    sent_bottom_[cell] = bottom;
    Advance(1);
  }
}

void HalfBlockPicture::PaintSurround(ColourDepth depth, std::string& out) {
  static constexpr uint8_t kBlack[3] = {0, 0, 0};
  const Sent black = Map(depth, kBlack);
  ForEachSurroundRun(geometry_, columns_, rows_, [&](int column, int row, int count) {
    MoveTo(column, row, out);
    SetColours(depth, fg_, nullptr, black, kBlack, out);
    out.append(size_t(count), ' ');
    Advance(count);
  });
}

void HalfBlockPicture::MoveTo(int column, int row, std::string& out) {
  if (column == cursor_column_ && row == cursor_row_) return;
  AppendCursorMove(out, cursor_row_, cursor_column_, row, column);
  cursor_column_ = column;
  cursor_row_ = row;
}

void HalfBlockPicture::Advance(int cells) {
  // After the last column the terminal holds the cursor there with a wrap
  // pending; where the next character would go depends on the terminal.
  cursor_column_ += cells;
  if (cursor_column_ >= columns_) cursor_column_ = cursor_row_ = -1;
}

char* HalfBlockPicture::PutColour(char* at, ColourDepth depth, bool foreground, Sent colour,
                         const uint8_t* rgb) {
  switch (depth) {
    case ColourDepth::kTrue:
      // `colour` is the packed RGB; as AppendSgrColour writes it.
      *at++ = foreground ? '3' : '4';
      *at++ = '8';
      *at++ = ';';
      *at++ = '2';
      for (int shift = 16; shift >= 0; shift -= 8) {
        *at++ = ';';
        at = PutNumber(at, (colour >> shift) & 0xFF);
      }
      return at;
    case ColourDepth::k256:
      // `colour` is the palette entry.
      *at++ = foreground ? '3' : '4';
      *at++ = '8';
      *at++ = ';';
      *at++ = '5';
      *at++ = ';';
      return PutNumber(at, colour);
    case ColourDepth::k16:
      break;
  }
  std::string sgr;
  AppendSgrColour(sgr, depth, foreground, rgb[0], rgb[1], rgb[2]);
  for (char c : sgr) *at++ = c;
  return at;
}

void HalfBlockPicture::SetColours(ColourDepth depth, Sent fg, const uint8_t* fg_rgb, Sent bg,
                         const uint8_t* bg_rgb, std::string& out) {
  const bool set_fg = fg != fg_, set_bg = bg != bg_;
  if (!set_fg && !set_bg) return;
  char sgr[48] = {'\x1b', '['};
  char* at = sgr + 2;
  if (set_fg) at = PutColour(at, depth, true, fg, fg_rgb);
  if (set_fg && set_bg) *at++ = ';';
  if (set_bg) at = PutColour(at, depth, false, bg, bg_rgb);
  *at++ = 'm';
  out.append(sgr, size_t(at - sgr));
  fg_ = fg;
  bg_ = bg;
  attributes_set_ = true;
}

}  // namespace host
