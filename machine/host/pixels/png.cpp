/*
 * Builds PNG and animated PNG files as byte strings in memory. Pixels lose their alpha, are
 * filtered row by row, packed into a zlib stream and wrapped in chunks with a length and a CRC.
 * For an animation, AddFrame compares each picture with the last one and keeps the changed
 * rectangle, already compressed; Finish then turns start times into delays and writes the chunks
 * in order.
 */
#include "machine/host/pixels/png.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>

#ifdef NALVI_HAVE_ZLIB
#include <zlib.h>
#endif

namespace host::pixels {
namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// The inversion on entry undoes the one on exit, so an earlier result passed as crc continues the
// sum over more data.
uint32_t Crc(const char* data, size_t length, uint32_t crc = 0) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ uint8_t(data[i])) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::string& out, uint32_t v) {
  out += char(v >> 24);
  out += char(v >> 16);
  out += char(v >> 8);
  out += char(v);
}
void Put16(std::string& out, uint16_t v) {
  out += char(v >> 8);
  out += char(v);
}

void Chunk(std::string& out, const char type[5], const std::string& body) {
  Put32(out, uint32_t(body.size()));
  // The CRC covers the type and the body but not the length, so its start is taken after the
  // length is written.
  size_t at = out.size();
  out.append(type, 4);
  out += body;
  Put32(out, Crc(out.data() + at, out.size() - at));
}

#ifndef NALVI_HAVE_ZLIB
uint32_t Adler(const std::string& data) {
  uint32_t a = 1, b = 0;
  for (char c : data) {
    // Reducing at each step keeps both sums below 65536, so they fit the two halves of the result.
    a = (a + uint8_t(c)) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}
#endif

// A zlib stream of `raw`.
std::string Compress(const std::string& raw) {
#ifdef NALVI_HAVE_ZLIB
  uLongf size = compressBound(uLong(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9) != Z_OK)
    abort();  // only on a bad argument or no memory
  // size came in as the upper bound and now holds the bytes really written.
  out.resize(size);
  return out;
#else
  // Stored blocks of at most 65535 bytes.
  std::string out = "\x78\x01";
  size_t at = 0;
  // The body runs at least once, so empty input still gets the final block that a stream must
  // have. 70000 bytes give a block of 65535 marked 0 and one of 4465 marked 1.
  do {
    size_t n = std::min<size_t>(raw.size() - at, 65535);
    out += char(at + n == raw.size() ? 1 : 0);
    out += char(n & 0xFF);
    out += char(n >> 8);
    out += char(~n & 0xFF);
    out += char((~n >> 8) & 0xFF);
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  Put32(out, Adler(raw));
  return out;
#endif
}

int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filtered rows of a rectangle of an RGB image (stride in bytes), each with
// the filter that gives the smallest sum of magnitudes.
std::string FilterRows(const uint8_t* rgb, size_t stride, int x, int y, int width, int height) {
  const size_t row_bytes = size_t(width) * 3;
  std::string out;
  out.reserve((row_bytes + 1) * size_t(height));
  std::string best, trial(row_bytes, '\0');
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = rgb + size_t(y + r) * stride + size_t(x) * 3;
    // Neighbours outside the rectangle count as zero even where the image has pixels there,
    // because a reader decodes the rectangle as an image of its own.
    const uint8_t* up = r > 0 ? row - stride : nullptr;
    long best_sum = -1;
    int best_filter = 0;
    for (int filter = 0; filter < 5; ++filter) {
      long sum = 0;
      for (size_t i = 0; i < row_bytes; ++i) {
        int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
        int predictor = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b
                        : filter == 3 ? (a + b) / 2 : Paeth(a, b, c);
        uint8_t v = uint8_t(row[i] - predictor);
        trial[i] = char(v);
        // The byte is weighed as a signed difference: 250 stands for -6 and adds 6.
        sum += v < 128 ? v : 256 - v;
      }
      // On a tie the lower filter number stays, as just a smaller sum replaces it.
      if (best_sum < 0 || sum < best_sum) {
        best_sum = sum;
        best_filter = filter;
        best = trial;
      }
    }
    out += char(best_filter);
    out += best;
  }
  return out;
}

std::vector<uint8_t> ToRgb(const uint8_t* rgba, int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
    rgb[3 * i] = rgba[4 * i];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
  }
  return rgb;
}

std::string Header(int width, int height) {
  std::string body;
  Put32(body, uint32_t(width));
  Put32(body, uint32_t(height));
  body += char(8);  // bit depth
  body += char(2);  // colour type: RGB
  body += char(0);  // deflate
  body += char(0);  // adaptive filtering
  body += char(0);  // no interlace
  return body;
}

}  // namespace

std::string EncodePng(const uint8_t* rgba, int width, int height) {
  std::vector<uint8_t> rgb = ToRgb(rgba, width, height);
  std::string out(kSignature, 8);
  Chunk(out, "IHDR", Header(width, height));
  Chunk(out, "IDAT", Compress(FilterRows(rgb.data(), size_t(width) * 3, 0, 0, width, height)));
  Chunk(out, "IEND", "");
  return out;
}

// ---------------------------------------------------------------- APNG

ApngWriter::ApngWriter(int width, int height) : width_(width), height_(height) {}

void ApngWriter::AddFrame(const uint8_t* rgba, int64_t start) {
  std::vector<uint8_t> rgb = ToRgb(rgba, width_, height_);
  Frame frame;
  frame.start = start;
  if (frames_.empty()) {
    frame.width = width_;
    frame.height = height_;
  } else {
    // Nothing is stored for an unchanged picture; the earlier frame's delay runs to the next
    // stored start, which lengthens it.
    if (rgb == last_) return;
    // These start inverted so that the first differing pixel sets all four. The pictures are known
    // to differ here, so the rectangle holds at least one pixel.
    int left = width_, right = -1, top = height_, bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const uint8_t* a = rgb.data() + size_t(y) * width_ * 3;
      const uint8_t* b = last_.data() + size_t(y) * width_ * 3;
      if (memcmp(a, b, size_t(width_) * 3) == 0) continue;
      top = std::min(top, y);
      bottom = y;
      for (int x = 0; x < width_; ++x) {
        if (memcmp(a + 3 * x, b + 3 * x, 3) == 0) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    frame.x = left;
    frame.y = top;
    frame.width = right - left + 1;
    frame.height = bottom - top + 1;
  }
  frame.data = Compress(FilterRows(rgb.data(), size_t(width_) * 3, frame.x, frame.y,
                                   frame.width, frame.height));
  frames_.push_back(std::move(frame));
  last_ = std::move(rgb);
}

std::string ApngWriter::Finish(int64_t end, uint32_t plays) {
  if (frames_.empty()) return {};
  const int64_t origin = frames_[0].start;
  // Whole delay units since the first frame, rounded: each delay is the
  // difference of two such, so the sum is the true time within half a unit.
  auto units = [&](int64_t t) {
    // With an origin of 0, starts of 16666667 and 33333333 ns become 167 and 333 units, so the
    // delays are 167 and 166. The 128-bit product keeps long times from overflowing.
    return (__int128(t - origin) * kDelayUnitsPerSecond + 500'000'000) / 1'000'000'000;
  };
  // A delay longer than the field holds is split: the same frame again.
  struct Shown { const Frame* frame; uint16_t delay; };
  std::vector<Shown> shown;
  for (size_t i = 0; i < frames_.size(); ++i) {
    int64_t next = i + 1 < frames_.size() ? frames_[i + 1].start : end;
    int64_t delay = int64_t(units(next) - units(frames_[i].start));
    // A start or end earlier than the frame's own start gives a zero delay instead of wrapping in
    // the unsigned field.
    if (delay < 0) delay = 0;
    const Frame* f = &frames_[i];
    // A zero delay still yields one entry, so no frame is lost. A delay of 70000 units yields
    // 65535 and then 4465, the second with a null frame that means the one before.
    do {
      uint16_t part = uint16_t(std::min<int64_t>(delay, 65535));
      shown.push_back({f, part});
      delay -= part;
      f = nullptr;
    } while (delay > 0);
  }
  std::string out(kSignature, 8);
  Chunk(out, "IHDR", Header(width_, height_));
  std::string actl;
  // The count includes the repeats made by splitting, which is why shown is complete before any
  // chunk is written.
  Put32(actl, uint32_t(shown.size()));
  Put32(actl, plays);
  Chunk(out, "acTL", actl);
  // fcTL and fdAT chunks share this one counter, while IDAT takes no number: the first frame uses
  // 0, the second 1 and 2.
  uint32_t sequence = 0;
  const Frame* previous = nullptr;
  for (size_t i = 0; i < shown.size(); ++i) {
    const Frame* f = shown[i].frame ? shown[i].frame : previous;
    std::string fctl;
    Put32(fctl, sequence++);
    Put32(fctl, uint32_t(f->width));
    Put32(fctl, uint32_t(f->height));
    Put32(fctl, uint32_t(f->x));
    Put32(fctl, uint32_t(f->y));
    Put16(fctl, shown[i].delay);
    Put16(fctl, kDelayUnitsPerSecond);
    // The picture must stay in place after each frame, since the next one brings just its changed
    // rectangle.
    fctl += char(0);  // dispose: none
    fctl += char(0);  // blend: source
    Chunk(out, "fcTL", fctl);
    // The first frame covers the full picture, so it can be the ordinary image data that a reader
    // without animation support shows.
    if (i == 0) {
      Chunk(out, "IDAT", f->data);
    } else {
      std::string fdat;
      Put32(fdat, sequence++);
      fdat += f->data;
      Chunk(out, "fdAT", fdat);
    }
    previous = f;
  }
  Chunk(out, "IEND", "");
  return out;
}

}  // namespace host::pixels
