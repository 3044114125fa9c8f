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
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void Chunk(std::string& out, const char type[5], const std::string& body) {
  Put32(out, uint32_t(body.size()));
  size_t at = out.size();
  out.append(type, 4);
  out += body;
  Put32(out, Crc(out.data() + at, out.size() - at));
}

#ifndef NALVI_HAVE_ZLIB
uint32_t Adler(const std::string& data) {
  uint32_t a = 1, b = 0;
  for (char c : data) {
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
  out.resize(size);
  return out;
#else
  // Stored blocks of at most 65535 bytes.
  std::string out = "\x78\x01";
  size_t at = 0;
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
        sum += v < 128 ? v : 256 - v;
      }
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

bool PngHasZlib() {
#ifdef NALVI_HAVE_ZLIB
  return true;
#else
  return false;
#endif
}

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
    if (rgb == last_) return;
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
    return (__int128(t - origin) * kDelayUnitsPerSecond + 500'000'000) / 1'000'000'000;
  };
  // A delay longer than the field holds is split: the same frame again.
  struct Shown { const Frame* frame; uint16_t delay; };
  std::vector<Shown> shown;
  for (size_t i = 0; i < frames_.size(); ++i) {
    int64_t next = i + 1 < frames_.size() ? frames_[i + 1].start : end;
    int64_t delay = int64_t(units(next) - units(frames_[i].start));
    if (delay < 0) delay = 0;
    const Frame* f = &frames_[i];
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
  Put32(actl, uint32_t(shown.size()));
  Put32(actl, plays);
  Chunk(out, "acTL", actl);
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
    fctl += char(0);  // dispose: none
    fctl += char(0);  // blend: source
    Chunk(out, "fcTL", fctl);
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

// ---------------------------------------------------------------- reading

namespace {

#ifdef NALVI_HAVE_ZLIB
bool Inflate(const std::string& in, size_t expected, std::string& out) {
  out.assign(expected, '\0');
  uLongf size = uLongf(expected);
  int r = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(in.data()), uLong(in.size()));
  return r == Z_OK && size == expected;
}
#endif

struct Region {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  uint16_t delay_num = 0, delay_den = 0;
  uint8_t dispose = 0, blend = 0;
  std::string data;
};

}  // namespace

DecodedPng DecodePng(const std::string& file, size_t max_bytes) {
  DecodedPng png;
#ifndef NALVI_HAVE_ZLIB
  (void)file;
  (void)max_bytes;
  png.error = "this build reads no PNG (no zlib)";
  return png;
#else
  auto fail = [&](const char* why) {
    png.frames.clear();
    png.error = why;
    return png;
  };
  if (file.size() < 8 || file.compare(0, 8, std::string(kSignature, 8)) != 0)
    return fail("not a PNG file");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data());
  size_t at = 8;
  int colour_type = -1;
  bool animated = false;
  std::vector<Region> regions;
  Region still;   // the IDAT image when it is no frame of the animation
  Region* open = nullptr;
  bool seen_end = false;
  while (at + 12 <= file.size()) {
    uint32_t length = Get32(p + at);
    if (length > file.size() - at - 12) return fail("a chunk runs past the end");
    std::string type(file, at + 4, 4);
    const uint8_t* body = p + at + 8;
    if (Crc(file.data() + at + 4, length + 4) != Get32(body + length))
      return fail("a chunk's CRC is wrong");
    if (type == "IHDR") {
      // Once, first: the frames are checked against its size.
      if (length != 13 || colour_type >= 0 || at != 8) return fail("bad IHDR");
      png.width = int(Get32(body));
      png.height = int(Get32(body + 4));
      colour_type = body[9];
      if (body[8] != 8 || (colour_type != 2 && colour_type != 6) || body[12] != 0)
        return fail("only 8-bit RGB or RGBA without interlace is read");
      if (png.width <= 0 || png.height <= 0 || png.width > 16384 || png.height > 16384)
        return fail("bad size");
    } else if (type == "acTL") {
      animated = true;
    } else if (type == "fcTL") {
      if (length != 26) return fail("bad fcTL");
      Region r;
      r.width = Get32(body + 4);
      r.height = Get32(body + 8);
      r.x = Get32(body + 12);
      r.y = Get32(body + 16);
      r.delay_num = Get16(body + 20);
      r.delay_den = Get16(body + 22);
      r.dispose = body[24];
      r.blend = body[25];
      // In 64 bits: x = FFFFFFF0h with width 20h must not wrap round to 10h.
      if (r.width == 0 || r.height == 0 || uint64_t(r.x) + r.width > uint64_t(png.width) ||
          uint64_t(r.y) + r.height > uint64_t(png.height))
        return fail("a frame lies outside the image");
      regions.push_back(r);
      open = &regions.back();
    } else if (type == "IDAT") {
      if (open && regions.size() == 1) {
        open->data.append(reinterpret_cast<const char*>(body), length);
      } else {
        still.data.append(reinterpret_cast<const char*>(body), length);
      }
    } else if (type == "fdAT") {
      if (!open || length < 4) return fail("fdAT without fcTL");
      open->data.append(reinterpret_cast<const char*>(body) + 4, length - 4);
    } else if (type == "IEND") {
      seen_end = true;
      break;
    }
    at += 12 + length;
  }
  if (!seen_end || colour_type < 0) return fail("truncated PNG");
  if (!animated || regions.empty()) {
    still.width = uint32_t(png.width);
    still.height = uint32_t(png.height);
    regions.assign(1, still);
  }

  const int channels = colour_type == 6 ? 4 : 3;
  const size_t canvas_bytes = size_t(png.width) * png.height * 4;
  if (regions.size() > max_bytes / canvas_bytes) return fail("larger than allowed");
  std::vector<uint8_t> canvas(canvas_bytes, 0);
  for (const Region& r : regions) {
    size_t row_bytes = size_t(r.width) * channels;
    std::string raw;
    if (!Inflate(r.data, (row_bytes + 1) * r.height, raw)) return fail("bad image data");
    std::vector<uint8_t> rows(row_bytes * r.height);
    for (uint32_t y = 0; y < r.height; ++y) {
      uint8_t filter = uint8_t(raw[y * (row_bytes + 1)]);
      const uint8_t* in = reinterpret_cast<const uint8_t*>(raw.data()) + y * (row_bytes + 1) + 1;
      uint8_t* row = rows.data() + y * row_bytes;
      const uint8_t* up = y > 0 ? row - row_bytes : nullptr;
      for (size_t i = 0; i < row_bytes; ++i) {
        int a = i >= size_t(channels) ? row[i - channels] : 0, b = up ? up[i] : 0;
        int c = (up && i >= size_t(channels)) ? up[i - channels] : 0;
        int predictor;
        switch (filter) {
          case 0: predictor = 0; break;
          case 1: predictor = a; break;
          case 2: predictor = b; break;
          case 3: predictor = (a + b) / 2; break;
          case 4: predictor = Paeth(a, b, c); break;
          default: return fail("bad filter");
        }
        row[i] = uint8_t(in[i] + predictor);
      }
    }
    std::vector<uint8_t> before;
    if (r.dispose == 2) before = canvas;
    for (uint32_t y = 0; y < r.height; ++y)
      for (uint32_t x = 0; x < r.width; ++x) {
        const uint8_t* s = rows.data() + y * row_bytes + x * channels;
        uint8_t* d = canvas.data() + ((r.y + y) * size_t(png.width) + r.x + x) * 4;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = channels == 4 ? s[3] : 255;
      }
    png.frames.push_back({canvas, r.delay_num, r.delay_den});
    if (r.dispose == 1) {
      for (uint32_t y = 0; y < r.height; ++y)
        memset(canvas.data() + ((r.y + y) * size_t(png.width) + r.x) * 4, 0, r.width * 4);
    } else if (r.dispose == 2) {
      canvas = std::move(before);
    }
  }
  return png;
#endif
}

}  // namespace host::pixels
