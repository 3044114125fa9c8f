/*
 * Decodes a PNG or APNG held in memory into full-canvas RGBA frames, in two passes. The first
 * walks the chunks, checks bounds and CRC, and gathers compressed data into one Region per frame,
 * or a single one for a still image. The second inflates each Region, undoes the row filters,
 * draws the rectangle on a canvas carried from frame to frame, stores a copy and then disposes of
 * the rectangle. A failed check ends the decoding with an error and no frames.
 */
#include "tools/png_reader/png_reader.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

namespace png_reader {
namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The CRC of a chunk's type and body: zlib's CRC-32.
uint32_t Crc(const uint8_t* data, size_t length) {
  return uint32_t(crc32(0, data, uInt(length)));
}

// Picks the neighbour closest to a + b - c; ties go to a, then b, and the order matters because
// the encoder predicted by the same one. With a=10, b=20, c=12 the estimate is 18, the distances
// are 8, 2 and 6, and b is returned.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The caller knows the exact size beforehand, so data that inflates to more fails in zlib and data
// that inflates to less fails the size test.
bool Inflate(const std::string& in, size_t expected, std::string& out) {
  out.assign(expected, '\0');
  uLongf size = uLongf(expected);
  int r = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(in.data()), uLong(in.size()));
  return r == Z_OK && size == expected;
}

struct Region {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  uint16_t delay_num = 0, delay_den = 0;
  uint8_t dispose = 0, blend = 0;
  std::string data;
};

}  // namespace

DecodedPng DecodePng(const std::string& file, size_t max_bytes) {
  DecodedPng png;
  // Drops frames already composed, so an error never comes with part of an animation.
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
    // The loop condition guarantees the 12 bytes of length, type and CRC, so the subtraction
    // cannot wrap; adding length to the position instead could, where size_t has 32 bits.
    if (length > file.size() - at - 12) return fail("a chunk runs past the end");
    std::string type(file, at + 4, 4);
    const uint8_t* body = p + at + 8;
    if (Crc(p + at + 4, length + 4) != Get32(body + length))
      return fail("a chunk's CRC is wrong");
    if (type == "IHDR") {
      // Once, first: the frames are checked against its size.
      if (length != 13 || colour_type >= 0 || at != 8) return fail("bad IHDR");
      png.width = int(Get32(body));
      png.height = int(Get32(body + 4));
      colour_type = body[9];
      if (body[8] != 8 || (colour_type != 2 && colour_type != 6) || body[12] != 0)
        return fail("only 8-bit RGB or RGBA without interlace is read");
      // A size of 2^31 or more has turned negative in the int and is refused here too. The upper
      // limit keeps a canvas within 16384 * 16384 * 4 = 2^30 bytes.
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
      // IDAT is the animation's first frame only when exactly one fcTL came before it; otherwise
      // it is kept apart in `still`.
      if (open && regions.size() == 1) {
        open->data.append(reinterpret_cast<const char*>(body), length);
      } else {
        still.data.append(reinterpret_cast<const char*>(body), length);
      }
    } else if (type == "fdAT") {
      if (!open || length < 4) return fail("fdAT without fcTL");
      // The first 4 bytes are the chunk's sequence number, not image data.
      open->data.append(reinterpret_cast<const char*>(body) + 4, length - 4);
    } else if (type == "IEND") {
      seen_end = true;
      break;
    }
    at += 12 + length;
  }
  if (!seen_end || colour_type < 0) return fail("truncated PNG");
  // A still picture becomes one region covering the canvas, so the code below serves both kinds.
  if (!animated || regions.empty()) {
    still.width = uint32_t(png.width);
    still.height = uint32_t(png.height);
    regions.assign(1, still);
  }

  const int channels = colour_type == 6 ? 4 : 3;
  const size_t canvas_bytes = size_t(png.width) * png.height * 4;
  // Dividing avoids an overflowing product: with 20000-byte canvases and max_bytes 50000, two
  // frames pass and three are refused.
  if (regions.size() > max_bytes / canvas_bytes) return fail("larger than allowed");
  std::vector<uint8_t> canvas(canvas_bytes, 0);
  for (const Region& r : regions) {
    size_t row_bytes = size_t(r.width) * channels;
    std::string raw;
    // Every row carries one filter byte ahead of its pixels: a 2x2 RGB frame has to inflate to (6
    // + 1) * 2 = 14 bytes.
    if (!Inflate(r.data, (row_bytes + 1) * r.height, raw)) return fail("bad image data");
    std::vector<uint8_t> rows(row_bytes * r.height);
    for (uint32_t y = 0; y < r.height; ++y) {
      uint8_t filter = uint8_t(raw[y * (row_bytes + 1)]);
      const uint8_t* in = reinterpret_cast<const uint8_t*>(raw.data()) + y * (row_bytes + 1) + 1;
      uint8_t* row = rows.data() + y * row_bytes;
      const uint8_t* up = y > 0 ? row - row_bytes : nullptr;
      for (size_t i = 0; i < row_bytes; ++i) {
        // a is the same channel one pixel to the left, b the byte above, c the one above a. They
        // come from rows already unfiltered, and count as 0 outside the frame.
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
        // The sum is taken modulo 256: 200 + 100 gives 44.
        row[i] = uint8_t(in[i] + predictor);
      }
    }
    // Saved before drawing, since dispose 2 brings back the canvas as it was without this frame.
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
    // Stored before the disposal, which changes only what the next frame is drawn on.
    png.frames.push_back({canvas, r.delay_num, r.delay_den});
    if (r.dispose == 1) {
      for (uint32_t y = 0; y < r.height; ++y)
        memset(canvas.data() + ((r.y + y) * size_t(png.width) + r.x) * 4, 0, r.width * 4);
    } else if (r.dispose == 2) {
      canvas = std::move(before);
    }
  }
  return png;
}

}  // namespace png_reader
