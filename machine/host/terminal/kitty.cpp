#include "machine/host/terminal/kitty.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "machine/host/text/sequences.h"

namespace host {

void AppendBase64(const uint8_t* data, size_t size, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t start = out.size();
  out.resize(start + (size + 2) / 3 * 4);
  char* at = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    *at++ = kDigits[v >> 18];
    *at++ = kDigits[(v >> 12) & 63];
    *at++ = kDigits[(v >> 6) & 63];
    *at++ = kDigits[v & 63];
  }
  if (i < size) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < size) v |= uint32_t(data[i + 1]) << 8;
    *at++ = kDigits[v >> 18];
    *at++ = kDigits[(v >> 12) & 63];
    *at++ = i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    *at++ = '=';
  }
}

namespace {

// A zlib stream of one block in deflate's fixed codes, written directly: a
// scaled picture is runs of one colour across and each VGA row repeated
// `scale` times down, which copies from one pixel and from one row back
// describe exactly, for a small part of a general compressor's work.
class FixedDeflate {
 public:
  struct Code {
    uint32_t bits = 0;  // in the order they are written, first bit lowest
    int count = 0;
  };

  explicit FixedDeflate(std::vector<uint8_t>& out) : out_(out) {
    out_.clear();
    out_.push_back(0x78);  // deflate, 32 KB window
    out_.push_back(0x01);  // no dictionary; header check
    Put(1 | 1 << 1, 3);    // the last block, fixed codes
  }

  void Literal(uint8_t byte) { Put(Tables().literal[byte]); }

  // The distance's code, for Copy.
  static Code Distance(int distance) {
    int code = 0;
    while (code + 1 < 30 && kDistanceBase[code + 1] <= distance) ++code;
    const int extra = code < 4 ? 0 : code / 2 - 1;
    return {Reversed(uint32_t(code), 5) | uint32_t(distance - kDistanceBase[code]) << 5, 5 + extra};
  }

  // `length` (at least 3) bytes copied from `distance` back.
  void Copy(size_t length, const Code& distance) {
    while (length > 0) {
      size_t n = std::min<size_t>(length, 258);
      if (length - n > 0 && length - n < 3) n -= 3;
      Put(Tables().length[n]);
      Put(distance);
      length -= n;
    }
  }

  void Finish(uint32_t adler) {
    Put(Tables().end);
    while (count_ > 0) {
      out_.push_back(uint8_t(bits_));
      bits_ >>= 8;
      count_ = std::max(count_ - 8, 0);
    }
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(uint8_t(adler >> shift));
  }

 private:
  static constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                          15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr int kDistanceBase[30] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

  struct CodeTables {
    Code literal[256];
    Code length[259];
    Code end;
  };

  static uint32_t Reversed(uint32_t code, int count) {
    uint32_t r = 0;
    for (int i = 0; i < count; ++i) r |= ((code >> i) & 1) << (count - 1 - i);
    return r;
  }

  // The fixed code of a literal/length symbol.
  static Code Symbol(int symbol) {
    if (symbol < 144) return {Reversed(uint32_t(0x30 + symbol), 8), 8};
    if (symbol < 256) return {Reversed(uint32_t(0x190 + symbol - 144), 9), 9};
    if (symbol < 280) return {Reversed(uint32_t(symbol - 256), 7), 7};
    return {Reversed(uint32_t(0xC0 + symbol - 280), 8), 8};
  }

  static const CodeTables& Tables() {
    static const CodeTables tables = [] {
      CodeTables t{};
      for (int b = 0; b < 256; ++b) t.literal[b] = Symbol(b);
      t.end = Symbol(256);
      for (int n = 3; n <= 258; ++n) {
        int code = 28;
        while (kLengthBase[code] > n) --code;
        const int extra = code < 8 || code == 28 ? 0 : code / 4 - 1;
        const Code c = Symbol(257 + code);
        t.length[n] = {c.bits | uint32_t(n - kLengthBase[code]) << c.count, c.count + extra};
      }
      return t;
    }();
    return tables;
  }

  void Put(const Code& c) { Put(c.bits, c.count); }
  void Put(uint32_t bits, int count) {
    bits_ |= uint64_t(bits) << count_;
    count_ += count;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(bits_ >> 8 * i));
      bits_ >>= 32;
      count_ -= 32;
    }
  }

  std::vector<uint8_t>& out_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

}  // namespace

void KittyPicture::Resize(int columns, int rows, int cell_width, int cell_height) {
  columns_ = columns;
  rows_ = rows;
  geometry_ = FitPixels(columns, rows, cell_width, cell_height, false, 0);
  repaint_ = true;
}

void KittyPicture::Send(const char* control, const char* continuation, const uint8_t* frame,
                        int first, int last,
                        std::string& out) {
  // Picture rows [first, last] of the VGA, scaled, compressed, in chunks.
  const int s = geometry_.scale;
  const size_t stride = size_t(geometry_.width) * 3;
  // Copies reach back at most 32 KB: beyond that every row is spelt out.
  const bool near = stride <= 32768;
  const FixedDeflate::Code one_pixel = FixedDeflate::Distance(3);
  const FixedDeflate::Code one_row = FixedDeflate::Distance(near ? int(stride) : 1);
  compressed_.reserve(stride * 2);
  FixedDeflate z(compressed_);
  uLong adler = adler32(0, nullptr, 0);
  auto same = [&](uint8_t a, uint8_t b) { return alike_[a] == alike_[b]; };
  // Adler-32 of one scaled row from its VGA pixels: a pixel is n = 3s bytes,
  // r g b repeated s times; over bytes d_1..d_n, A grows by their sum S and
  // B by n A + sum (n - i + 1) d_i, which for this pattern is n A + K with
  // K = t (r + g + b) - s g - 2 s b and t = 3 s (s + 1) / 2. Over the row's
  // N pixels from A = 1, B = 0 that sums to A = 1 + sum S_x and
  // B = n (N + sum (N - 1 - x) S_x) + sum K_x: three sums with no chain
  // from pixel to pixel.
  constexpr uint64_t kBase = 65521;
  const uint64_t n = 3 * uint64_t(s), t = 3 * uint64_t(s) * (uint64_t(s) + 1) / 2;
  for (int c = 0; c < 256; ++c) {
    const uint8_t* rgb = changes_.palette()[c];
    const uint64_t sum = uint64_t(rgb[0]) + rgb[1] + rgb[2];
    adler_s_[c] = uint32_t(uint64_t(s) * sum);
    adler_k_[c] = uint32_t(t * sum - uint64_t(s) * rgb[1] - 2 * uint64_t(s) * rgb[2]);
  }
  for (int y = first; y <= last; ++y) {
    const uint8_t* line = frame + y * kGraphicsWidth;
    const uint8_t* above = y > first && near ? line - kGraphicsWidth : nullptr;
    uint64_t sum_s = 0, sum_xs = 0, sum_k = 0;
    for (int x = 0; x < kGraphicsWidth; ++x) {
      const uint64_t sx = adler_s_[line[x]];
      sum_s += sx;
      sum_xs += uint64_t(x) * sx;
      sum_k += adler_k_[line[x]];
    }
    constexpr uint64_t kRow = kGraphicsWidth;
    // a stays below 2^32 and b below 2^52 for any scale a screen can have.
    const uint64_t a = (1 + sum_s) % kBase;
    const uint64_t b = (n * (kRow + (kRow - 1) * sum_s - sum_xs) + sum_k) % kBase;
    const uLong row_adler = uLong(b << 16 | a);
    for (int copy = 0; copy < s; ++copy) adler = adler32_combine(adler, row_adler, z_off_t(stride));
    for (int copy = 0; copy < (near ? 1 : s); ++copy) {
      for (int x = 0; x < kGraphicsWidth;) {
        // Pixels alike in the row above (its last copy, one row back), and
        // pixels alike from here on.
        int up = 0, run = 1;
        if (above)
          while (x + up < kGraphicsWidth && same(line[x + up], above[x + up])) ++up;
        while (x + run < kGraphicsWidth && same(line[x + run], line[x])) ++run;
        if (up >= run) {
          z.Copy(size_t(up) * s * 3, one_row);
          x += up;
        } else {
          const uint8_t* rgb = changes_.palette()[line[x]];
          z.Literal(rgb[0]);
          z.Literal(rgb[1]);
          z.Literal(rgb[2]);
          if (run * s > 1) z.Copy(size_t(run * s - 1) * 3, one_pixel);
          x += run;
        }
      }
    }
    if (near && s > 1) z.Copy(stride * size_t(s - 1), one_row);
  }
  z.Finish(uint32_t(adler));
  base64_.clear();
  AppendBase64(compressed_.data(), compressed_.size(), base64_);

  for (size_t at = 0; at < base64_.size() || at == 0; at += kChunk) {
    const size_t n = std::min(kChunk, base64_.size() - at);
    const bool more = at + n < base64_.size();
    out += "\x1b_G";
    if (at == 0) {
      out += control;
      out += ",v=";
      AppendNumber(out, (last - first + 1) * s);
      out += ",o=z,q=2,";
    } else {
      // kitty 0.26 takes a chunk without its action for one of a new
      // image: a frame's chunks each say they are the frame's.
      out += continuation;
      out += "q=2,";
    }
    out += more ? "m=1;" : "m=0;";
    out.append(base64_, at, n);
    out += "\x1b\\";
    if (!more) break;
  }
}

void KittyPicture::Render(const Pc& pc, std::string& out) {
  if (!fits()) return;
  bool every_row = repaint_;
  changes_.Look(pc);
  if (changes_.palette_changed()) {
    const auto& palette = changes_.palette();
    // Entries of one colour are one colour to the encoder.
    for (int i = 0; i < 256; ++i) {
      alike_[i] = uint8_t(i);
      for (int j = 0; j < i; ++j)
        if (memcmp(palette[i], palette[j], 3) == 0) {
          alike_[i] = uint8_t(j);
          break;
        }
    }
    every_row = true;
  }
  int first = changes_.first_row(), last = changes_.last_row();
  if (every_row) {
    first = 0;
    last = kGraphicsHeight - 1;
  }
  if (last < 0) return;
  const PixelGeometry& g = geometry_;
  if (repaint_) {
    // The surround in the VGA's black; then the whole image, placed with
    // its corner at a cell plus a pixel offset, the cursor left where it is.
    Remove(out);
    out += "\x1b[0;48;2;0;0;0m\x1b[2J\x1b[0m";
    AppendCursorPosition(out, g.row, g.column);
    std::string control = "a=T,f=24,i=" + std::to_string(kImageId) +
                          ",p=1,C=1,s=" + std::to_string(g.width) +
                          ",X=" + std::to_string(g.x_offset) + ",Y=" + std::to_string(g.y_offset);
    Send(control.c_str(), "", pc.frame_buffer(), 0, kGraphicsHeight - 1, out);
    repaint_ = false;
    shown_ = true;
    return;
  }
  // The changed rows, written over the image's own pixels (its first and
  // only frame).
  std::string& control = control_;
  control = "a=f,r=1,f=24,i=";
  AppendNumber(control, kImageId);
  control += ",x=0,y=";
  AppendNumber(control, first * g.scale);
  control += ",s=";
  AppendNumber(control, g.width);
  static const std::string kFrameChunk = "a=f,r=1,i=" + std::to_string(kImageId) + ",";
  Send(control.c_str(), kFrameChunk.c_str(), pc.frame_buffer(), first, last, out);
  // kitty 0.26 draws an edited frame only when the screen changes too (a
  // blinking cursor does that, the hidden one not): the picture's corner
  // cell, under the image, is written again in the surround's black.
  AppendCursorPosition(out, g.row, g.column);
  out += "\x1b[0;48;2;0;0;0m \x1b[0m";
}

std::string KittyPicture::Deletion() {
  // "I": the image's placements and its data.
  return "\x1b_Ga=d,d=I,i=" + std::to_string(kImageId) + ",q=2\x1b\\";
}

void KittyPicture::Remove(std::string& out) {
  if (!shown_) return;
  out += Deletion();
  shown_ = false;
  repaint_ = true;
}

}  // namespace host
