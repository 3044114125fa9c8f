#include "machine/host/terminal/sixel.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>

#include "machine/host/text/sequences.h"

namespace host {
namespace {

// One run of `count` equal sixels.
void PutRun(std::string& out, char sixel, int count) {
  if (count > 3) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(size_t(count), sixel);
  }
}

}  // namespace

void SixelPicture::Resize(int columns, int rows, int cell_width, int cell_height) {
  columns_ = columns;
  rows_ = rows;
  geometry_ = FitPixels(columns, rows, cell_width, cell_height, true, 1);
  repaint_ = true;
}

// A register's definition: RGB in percent.
static void Define(std::string& out, int reg, const uint8_t* dac) {
  out += '#';
  out += std::to_string(reg);
  out += ";2;";
  out += std::to_string(SixelPercent(dac[0]));
  out += ';';
  out += std::to_string(SixelPercent(dac[1]));
  out += ';';
  out += std::to_string(SixelPercent(dac[2]));
}

void SixelPicture::Image(const uint8_t* frame, int top, int bottom, const int* reg, int pad,
                         const std::string& definitions, std::string& out) {
  const PixelGeometry& g = geometry_;
  const int s = g.scale;
  // The image's cells whole: past the picture's right and bottom edges it
  // is drawn in `pad` up to the cells' edges (a terminal may show what an
  // image leaves of its cells in its own colour, even with P2 = 1).
  const int pad_columns = PaddedWidth() - g.width;
  const int columns = kGraphicsWidth + (pad_columns > 0 ? 1 : 0);  // the pad as a last column
  auto run_width = [&](int from, int to) {
    return (std::min(to, kGraphicsWidth) - from) * s + (to > kGraphicsWidth ? pad_columns : 0);
  };
  // P2 = 1: bits that are 0 leave what is there; aspect 1:1 and the size.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, PaddedWidth());
  out += ';';
  AppendNumber(out, bottom - top);
  out += definitions;
  for (int band = top; band < bottom; band += 6) {
    // The band's VGA rows, each with the sixel bits it is drawn in (a row
    // scaled up fills several); null: a row below the picture.
    const int rows = std::min(6, bottom - band);
    const uint8_t* lines[6];
    uint8_t masks[6];
    int count = 0;
    for (int r = 0; r < rows; ++r) {
      const int y = band + r;
      const uint8_t* line = y < g.height ? frame + (y / s) * kGraphicsWidth : nullptr;
      if (count > 0 && lines[count - 1] == line) {
        masks[count - 1] |= uint8_t(1 << r);
      } else {
        lines[count] = line;
        masks[count++] = uint8_t(1 << r);
      }
    }
    const uint8_t all = uint8_t((1 << rows) - 1);
    // Which registers the band uses, in the order they first appear, each
    // in a slot of its own; per slot and column the six bits.
    used_.clear();
    auto take = [&](int c) {
      if (slot_of_[c] == 0) {
        slot_of_[c] = int(used_.size()) + 1;
        used_.push_back(uint8_t(c));
      }
    };
    for (int l = 0; l < count; ++l) {
      if (!lines[l]) {
        take(pad);
        continue;
      }
      for (int x = 0; x < kGraphicsWidth; ++x) take(reg[lines[l][x]]);
    }
    if (pad_columns > 0) take(pad);
    bits_.assign(used_.size() * size_t(columns), 0);
    first_x_.assign(used_.size(), columns);
    last_x_.assign(used_.size(), -1);
    uint8_t* const all_bits = bits_.data();
    int* const first_x = first_x_.data();
    int* const last_x = last_x_.data();
    const int* const slot_of = slot_of_;
    auto put = [&](int slot, int x, uint8_t mask) {
      all_bits[size_t(slot) * columns + x] |= mask;
      if (x < first_x[slot]) first_x[slot] = x;
      if (x > last_x[slot]) last_x[slot] = x;
    };
    for (int l = 0; l < count; ++l) {
      const uint8_t* line = lines[l];
      const uint8_t mask = masks[l];
      if (!line) {
        const int slot = slot_of[pad] - 1;
        for (int x = 0; x < kGraphicsWidth; ++x) put(slot, x, mask);
        continue;
      }
      for (int x = 0; x < kGraphicsWidth; ++x) put(slot_of[reg[line[x]]] - 1, x, mask);
    }
    if (pad_columns > 0) put(slot_of[pad] - 1, kGraphicsWidth, all);
    for (size_t i = 0; i < used_.size(); ++i) {
      slot_of_[used_[i]] = 0;
      if (i) out += '$';
      out += '#';
      AppendNumber(out, used_[i]);
      const uint8_t* bits = &bits_[i * size_t(columns)];
      // Runs of equal sixels, each VGA column `s` wide; a colour's trailing
      // empty run is left out.
      int x = first_x_[i];
      if (x > 0) PutRun(out, '?', run_width(0, x));
      const int last = last_x_[i];
      while (x <= last) {
        int end = x + 1;
        while (end < columns && bits[end] == bits[x]) ++end;
        PutRun(out, char('?' + bits[x]), run_width(x, end));
        x = end;
      }
    }
    if (band + 6 < bottom) out += '-';
  }
  out += "\x1b\\";
}

void SixelPicture::CountColours(const uint8_t* frame, int top, int bottom) {
  const int s = geometry_.scale;
  std::fill(std::begin(uses_), std::end(uses_), 0);
  for (int y = top / s; y <= (std::min(bottom, geometry_.height) - 1) / s; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) ++uses_[frame[y * kGraphicsWidth + x]];
  used_.clear();
  for (int c = 0; c < 256; ++c)
    if (uses_[c]) used_.push_back(uint8_t(c));
  // Most used first; of as many uses, the lower entry first.
  std::sort(used_.begin(), used_.end(), [&](uint8_t a, uint8_t b) {
    return uses_[a] != uses_[b] ? uses_[a] > uses_[b] : a < b;
  });
}

bool SixelPicture::Padded(int bottom) const {
  return bottom > geometry_.height || PaddedWidth() > geometry_.width;
}

int SixelPicture::Darkest(const uint8_t* entries, size_t count) const {
  int best = 0, best_sum = 1 << 30;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* c = dac_[entries[i]];
    const int sum = c[0] + c[1] + c[2];
    if (sum < best_sum) {
      best_sum = sum;
      best = int(i);
    }
  }
  return best;
}

void SixelPicture::OwnRegistersImage(const uint8_t* frame, int top, int bottom,
                                     std::string& out) {
  const int limit = registers_ > 0 ? registers_ : kAssumedRegisters;
  const int ch = geometry_.cell_height;
  CountColours(frame, top, bottom);
  // The padding's black, where the picture has none, costs a register.
  const bool padded = Padded(bottom);
  const bool black_drawn = std::any_of(used_.begin(), used_.end(), [&](uint8_t c) {
    return dac_[c][0] == 0 && dac_[c][1] == 0 && dac_[c][2] == 0;
  });
  const size_t colours = used_.size() + (padded && !black_drawn ? 1 : 0);
  if (colours > size_t(limit) && bottom - top > ch) {
    // One image per cell row, each at its row.
    for (int row_top = top; row_top < bottom; row_top += ch) {
      if (row_top > top) AppendCursorPosition(out, geometry_.row + row_top / ch, geometry_.column);
      OwnRegistersImage(frame, row_top, std::min(row_top + ch, bottom), out);
    }
    return;
  }
  const size_t kept = std::min(used_.size(), size_t(limit));
  std::string& definitions = definitions_;
  definitions.clear();
  for (size_t i = 0; i < kept; ++i) {
    register_of_[used_[i]] = int(i);
    Define(definitions, int(i), dac_[used_[i]]);
  }
  // Colours beyond the registers: the nearest kept one.
  for (size_t i = kept; i < used_.size(); ++i) {
    const uint8_t* c = dac_[used_[i]];
    int best = 0, best_distance = 1 << 30;
    for (size_t k = 0; k < kept; ++k) {
      const uint8_t* d = dac_[used_[k]];
      const int distance = (c[0] - d[0]) * (c[0] - d[0]) + (c[1] - d[1]) * (c[1] - d[1]) +
                           (c[2] - d[2]) * (c[2] - d[2]);
      if (distance < best_distance) {
        best_distance = distance;
        best = int(k);
      }
    }
    register_of_[used_[i]] = best;
  }
  // The padding: black in a register of its own where one is left, else
  // the darkest kept colour (black itself when the picture draws it).
  int pad = Darkest(used_.data(), kept);
  if (padded && kept < size_t(limit) && !black_drawn) {
    static const uint8_t kBlack[3] = {0, 0, 0};
    pad = int(kept);
    Define(definitions, pad, kBlack);
  }
  Image(frame, top, bottom, register_of_, pad, definitions, out);
}

void SixelPicture::Render(const Pc& pc, std::string& out) {
  if (!fits()) return;
  bool every_row = repaint_;
  changes_.Look(pc);
  if (changes_.palette_changed()) {
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) dac_[i][c] = pc.dac[i][c] & 63;
    every_row = true;
    define_ = true;
  }
  const uint8_t* const frame = pc.frame_buffer();
  const PixelGeometry& g = geometry_;
  const int s = g.scale, ch = g.cell_height;
  // Cell rows of the picture that hold a changed VGA row.
  int first = -1, last = -1;
  for (int y = 0; y < kGraphicsHeight; ++y) {
    if (!changes_.row_changed(y) && !every_row) continue;
    const int a = y * s / ch, b = ((y + 1) * s - 1) / ch;
    if (first < 0) first = a;
    last = b;
  }
  if (first < 0) return;
  if (repaint_) {
    // Shared registers, so that a definition holds for the images after
    // it; or each image's own.
    out += shared_registers() ? "\x1b[?1070l" : "\x1b[?1070h";
    out += "\x1b[0;48;2;0;0;0m\x1b[2J\x1b[0m";
    repaint_ = false;
    shown_ = true;
    define_ = true;
  }
  // Whole cell rows: the last may reach past the picture's bottom.
  const int top = first * ch, bottom = (last + 1) * ch;
  AppendCursorPosition(out, g.row + first, g.column);
  if (!shared_registers()) {
    OwnRegistersImage(frame, top, bottom, out);
  } else {
    SharedRegistersImage(frame, top, bottom, out);
  }
}

void SixelPicture::SharedRegistersImage(const uint8_t* frame, int top, int bottom,
                                        std::string& out) {
  static const std::array<int, 256> identity = [] {
    std::array<int, 256> a{};
    for (int i = 0; i < 256; ++i) a[size_t(i)] = i;
    return a;
  }();
  std::string& definitions = definitions_;
  definitions.clear();
  if (define_)
    for (int i = 0; i < 256; ++i) Define(definitions, i, dac_[i]);
  // The padding in the darkest entry: black in every palette seen.
  static const std::array<uint8_t, 256> entries = [] {
    std::array<uint8_t, 256> a{};
    for (int i = 0; i < 256; ++i) a[size_t(i)] = uint8_t(i);
    return a;
  }();
  Image(frame, top, bottom, identity.data(), Darkest(entries.data(), entries.size()), definitions,
        out);
  define_ = false;
}

void SixelPicture::Remove(std::string& out) {
  if (!shown_) return;
  out += "\x1b[0m\x1b[2J";
  // The registers' mode as it was (set where unknown: the usual default).
  out += private_registers_ == 0 ? "\x1b[?1070l" : "\x1b[?1070h";
  shown_ = false;
  repaint_ = true;
}

}  // namespace host
