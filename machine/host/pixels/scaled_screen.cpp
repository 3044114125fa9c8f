/*
 * Update works out which screen lines are stale, renders those into the RGBA copy kept in `rgba_`,
 * then has Scale blend them onto the target. Scale relies on Fit, which runs only on a full redraw
 * and leaves the picture's place and the tap tables for later partial redraws to reuse. The mode,
 * cursor and blink state saved at the end of one Update is what the next compares with, so the
 * order inside Update matters.
 */
#include "machine/host/pixels/scaled_screen.h"

#include <algorithm>

namespace host::pixels {

// The width comes from the height, capped at the target's own width, and the height is then taken
// back from it. A 1920x1080 target gives w = 1440, h = 1080 and x = 240. A 1x1 target rounds h
// down to 0 and gets an empty Rect, for which Scale draws nothing.
Rect FitPicture(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  int w = std::min(width, int(int64_t(height) * 4 / 3));
  int h = int(int64_t(w) * 3 / 4);
  if (w <= 0 || h <= 0) return {};
  return {(width - w) / 2, (height - h) / 2, w, h};
}

AreaTaps MakeAreaTaps(int source, int size) {
  AreaTaps taps;
  if (source <= 0 || size <= 0) return taps;
  // In units of 1/size of a source pixel, target pixel i covers
  // [i*source, (i+1)*source) and source pixel s covers [s*size, (s+1)*size).
  // (The whole-factor step changes no pixel's share: it only repeats pixels.)
  taps.first.resize(size_t(size));
  taps.count.resize(size_t(size));
  taps.offset.resize(size_t(size));
  for (int i = 0; i < size; ++i) {
    // Two source pixels onto three: target pixel 1 covers [2, 4), so s0 = 0 and, as `end` is
    // exclusive, s1 = 3 / 3 = 1. Its running sums are 512 and 1024, giving two weights of 512;
    // pixels 0 and 2 each take one source pixel at 1024.
    const int64_t start = int64_t(i) * source, end = start + source;
    const int s0 = int(start / size), s1 = int((end - 1) / size);
    taps.first[size_t(i)] = s0;
    taps.count[size_t(i)] = s1 - s0 + 1;
    taps.offset[size_t(i)] = int(taps.weight.size());
    // Rounded from the running sum, so the weights add up to kAreaOne.
    int64_t before = 0;
    for (int s = s0; s <= s1; ++s) {
      int64_t covered = std::min<int64_t>(int64_t(s + 1) * size, end) - start;
      int64_t upto = (covered * kAreaOne * 2 + source) / (int64_t(source) * 2);
      taps.weight.push_back(uint16_t(upto - before));
      before = upto;
    }
  }
  return taps;
}

ScaledScreen::ScaledScreen() : rgba_(size_t(kMaxWidth) * kMaxHeight * 4, 0) {}

void ScaledScreen::Update(const Pc& pc, int64_t frame, const Target& target, bool all,
                          std::vector<Rect>& drawn) {
  const ScreenSize size = ScreenSizeOf(pc);
  const bool cursor = CursorShown(frame), blink = BlinkShown(frame);
  changes_.Look(pc);

  all = all || target.width != target_width_ || target.height != target_height_ ||
        pc.mode != mode_;
  dirty_.assign(size_t(size.height), all);
  if (!all && pc.mode == kGraphicsMode) {
    if (changes_.palette_changed()) {
      dirty_.assign(dirty_.size(), true);
    } else {
      for (int y = changes_.first_row(); y <= changes_.last_row(); ++y)
        dirty_[size_t(y)] = changes_.row_changed(y);
    }
  } else if (!all) {
    auto mark = [&](int row) {
      for (int line = 0; line < kCellHeight; ++line)
        dirty_[size_t(row * kCellHeight + line)] = true;
    };
    for (int row = 0; row < kTextRows; ++row) {
      bool changed = changes_.text_row_changed(row);
      // Blinking characters change with the phase.
      if (!changed && blink != blink_) {
        for (int c = 0; c < kTextColumns && !changed; ++c) changed = pc.text_cell(c, row) & 0x8000;
      }
      if (changed) mark(row);
    }
    // The row the cursor left needs drawing as much as the one it entered, or the old cursor would
    // stay visible. A row outside the screen is skipped, since marking it would write past the end
    // of `dirty_`.
    if (cursor_column_ != pc.cursor_column || cursor_row_ != pc.cursor_row || cursor != cursor_) {
      if (cursor_row_ < kTextRows) mark(cursor_row_);
      if (pc.cursor_row < kTextRows) mark(pc.cursor_row);
    }
  }

  if (all) {
    Fit(target, size);
    // Scale writes only inside the picture, so the borders get their black here.
    for (int y = 0; y < target.height; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(target.pixels + size_t(y) * target.pitch);
      std::fill(row, row + target.width, target.opaque);
    }
    drawn.push_back(Rect{0, 0, target.width, target.height});
  }
  // Every changed line first, then the target rows that show them: a
  // target row may take from the lines on both sides of a change.
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < size.height;) {
      if (!dirty_[size_t(y)]) {
        ++y;
        continue;
      }
      // Neighbouring dirty lines are handled as one run. Two runs close together may both draw the
      // same target row; the result is the same, because `rgba_` is complete before the second
      // pass.
      int end = y;
      while (end < size.height && dirty_[size_t(end)]) ++end;
      if (pass == 0) {
        RenderScreen(pc, frame, rgba_.data(), y, end);
      } else {
        Rect r = Scale(y, end, size, target);
        if (!all && r.height > 0) drawn.push_back(r);
      }
      y = end;
    }
  }

  mode_ = pc.mode;
  cursor_ = cursor;
  blink_ = blink;
  cursor_column_ = pc.cursor_column;
  cursor_row_ = pc.cursor_row;
}

void ScaledScreen::Fit(const Target& target, ScreenSize size) {
  target_width_ = target.width;
  target_height_ = target.height;
  picture_ = FitPicture(target.width, target.height);
  columns_ = MakeAreaTaps(size.width, picture_.width);
  lines_ = MakeAreaTaps(size.height, picture_.height);
  source_height_ = size.height;
}

// Each line is first scaled across into `across_` (channels times
// kAreaOne), then the target rows are blended from those.
Rect ScaledScreen::Scale(int first, int end, ScreenSize size, const Target& target) {
  const int height = picture_.height, width = picture_.width;
  if (height <= 0 || width <= 0 || size.height != source_height_) return Rect{};
  // The target rows whose area holds part of one of these lines.
  const int y0 = int(int64_t(first) * height / size.height);
  const int y1 = std::min<int>(height, int((int64_t(end) * height + size.height - 1) / size.height));
  if (y0 >= y1) return Rect{};
  const int line0 = lines_.first[size_t(y0)];
  const int line1 = lines_.first[size_t(y1 - 1)] + lines_.count[size_t(y1 - 1)];
  across_.resize(size_t(line1 - line0) * width * 3);
  for (int line = line0; line < line1; ++line) {
    const uint8_t* in = rgba_.data() + size_t(line) * size.width * 4;
    uint32_t* out = across_.data() + size_t(line - line0) * width * 3;
    for (int x = 0; x < width; ++x, out += 3) {
      const uint16_t* w = columns_.weight.data() + columns_.offset[size_t(x)];
      const uint8_t* p = in + size_t(columns_.first[size_t(x)]) * 4;
      uint32_t r = 0, g = 0, b = 0;
      for (int t = 0; t < columns_.count[size_t(x)]; ++t, p += 4) {
        r += uint32_t(w[t]) * p[0];
        g += uint32_t(w[t]) * p[1];
        b += uint32_t(w[t]) * p[2];
      }
      out[0] = r;
      out[1] = g;
      out[2] = b;
    }
  }
  // Adding half before the division rounds to nearest. The largest sum, 255 * 1024 * 1024 plus
  // this half, fits in 32 bits, and since both sets of weights sum to kAreaOne, a solid colour
  // comes out unchanged.
  constexpr uint32_t kHalf = uint32_t(kAreaOne) * kAreaOne / 2;
  for (int y = y0; y < y1; ++y) {
    uint32_t* out =
        reinterpret_cast<uint32_t*>(target.pixels + size_t(picture_.y + y) * target.pitch) +
        picture_.x;
    const uint16_t* w = lines_.weight.data() + lines_.offset[size_t(y)];
    const uint32_t* rows = across_.data() + size_t(lines_.first[size_t(y)] - line0) * width * 3;
    const int count = lines_.count[size_t(y)];
    for (int x = 0; x < width; ++x) {
      uint32_t r = kHalf, g = kHalf, b = kHalf;
      const uint32_t* p = rows + size_t(x) * 3;
      for (int t = 0; t < count; ++t, p += size_t(width) * 3) {
        r += w[t] * p[0];
        g += w[t] * p[1];
        b += w[t] * p[2];
      }
      r /= uint32_t(kAreaOne) * kAreaOne;
      g /= uint32_t(kAreaOne) * kAreaOne;
      b /= uint32_t(kAreaOne) * kAreaOne;
      out[x] = (r >> target.r_loss) << target.r_shift | (g >> target.g_loss) << target.g_shift |
               (b >> target.b_loss) << target.b_shift | target.opaque;
    }
  }
  return Rect{picture_.x, picture_.y + y0, width, y1 - y0};
}

}  // namespace host::pixels
