// The shared pieces of the pixel frontends: the text font, the screen as
// pixels against the independent reference, and PNG files read back by
// libpng and by our own reader.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "machine/host/text/colour.h"
#include "machine/host/text/cp437.h"
#include "machine/host/pc/pc.h"
#include "machine/host/pc/retrace.h"
#include "machine/host/pixels/font.h"
#include "machine/host/pixels/png.h"
#include "machine/host/pixels/screen.h"
#include "tools/png_reader/png_reader.h"
#include "reference_screen.h"

namespace {

using host::pixels::RenderScreen;
using host::pixels::ScreenSize;

void PutCell(host::Pc& pc, int column, int row, uint8_t c, uint8_t attribute) {
  uint32_t at = host::kTextBase - host::kVideoBase + 2u * (row * 80 + column);
  pc.video[at] = c;
  pc.video[at + 1] = attribute;
}

std::vector<uint8_t> Render(const host::Pc& pc, int64_t frame, ScreenSize& size) {
  std::vector<uint8_t> rgba(size_t(host::pixels::kMaxWidth) * host::pixels::kMaxHeight * 4);
  size = RenderScreen(pc, frame, rgba.data());
  rgba.resize(size_t(size.width) * size.height * 4);
  return rgba;
}

struct Pixel {
  uint8_t r, g, b;
};
Pixel At(const std::vector<uint8_t>& rgba, int width, int x, int y) {
  const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
  return {p[0], p[1], p[2]};
}

TEST(TextFont, AllOfCodePage437) { EXPECT_EQ(host::pixels::TextGlyphsFound(), 256); }

TEST(TextFont, KnownGlyphs) {
  using host::pixels::TextGlyph;
  for (int line = 0; line < 16; ++line) {
    EXPECT_EQ(TextGlyph(0xDB)[line], 0xFF) << "full block, line " << line;
    EXPECT_EQ(TextGlyph(' ')[line], 0) << "space, line " << line;
    EXPECT_EQ(TextGlyph(0)[line], 0) << "byte 0 draws as a space, line " << line;
    EXPECT_EQ(TextGlyph(0xDF)[line], line < 8 ? 0xFF : 0) << "upper half block, line " << line;
  }
  // The single horizontal line has one full row; the vertical one a dot in every row.
  int full_rows = 0;
  for (int line = 0; line < 16; ++line) full_rows += TextGlyph(0xC4)[line] == 0xFF;
  EXPECT_EQ(full_rows, 1);
  uint8_t every = 0xFF;
  for (int line = 0; line < 16; ++line) every &= TextGlyph(0xB3)[line];
  EXPECT_NE(every, 0);
}

// Text mode: every character in many colours, the cursor, blinking cells,
// at the four blink phases; equal to the reference dot for dot.
TEST(ScreenPixels, TextModeMatchesTheReference) {
  static host::Pc pc;
  host::Reset(pc);
  std::mt19937 random(7);
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      int n = row * 80 + column;
      PutCell(pc, column, row, uint8_t(n), uint8_t(random()));
    }
  pc.cursor_column = 41;
  pc.cursor_row = 12;
  for (int64_t frame : {0, 7, 8, 15, 16, 24, 31, 32, 1000}) {
    ScreenSize size;
    std::vector<uint8_t> rgba = Render(pc, frame, size);
    ASSERT_EQ(size, (ScreenSize{720, 400}));
    EXPECT_EQ(reference::Compare(reference::Screen(pc, frame),
                                 reference::FromRgba(rgba.data(), size.width, size.height)),
              "")
        << "frame " << frame;
  }
}

// The rules, on cells a person can check: the ninth column, the cursor.
TEST(ScreenPixels, NinthColumnAndCursor) {
  static host::Pc pc;
  host::Reset(pc);
  PutCell(pc, 0, 0, 0xC4, 0x07);  // horizontal line: joins its neighbour
  PutCell(pc, 1, 0, 0xDB, 0x1E);  // full block, yellow on blue
  PutCell(pc, 2, 0, 0xB3, 0x07);  // vertical line (B3h, not C0h..DFh): ninth dot blank
  PutCell(pc, 3, 0, 'A', 0x4F);   // white on red
  pc.cursor_column = 3;
  pc.cursor_row = 0;
  ScreenSize size;
  std::vector<uint8_t> rgba = Render(pc, 0, size);
  int line = 0;
  while (line < 16 && host::pixels::TextGlyph(0xC4)[line] != 0xFF) ++line;
  ASSERT_LT(line, 16);
  EXPECT_EQ(At(rgba, 720, 8, line).r, 0xAA) << "ninth dot of a line-drawing character";
  EXPECT_EQ(At(rgba, 720, 9 + 8, 5).b, 0x55) << "full block: yellow in the ninth dot";
  EXPECT_EQ(At(rgba, 720, 9 + 8, 5).g, 0xFF);
  EXPECT_EQ(At(rgba, 720, 18 + 8, 5).r, 0) << "ninth dot of B3h: background";
  // 'A' with the cursor: lines 13 and 14 are all white, 12 and 15 not.
  for (int dot = 0; dot < 9; ++dot) {
    EXPECT_EQ(At(rgba, 720, 27 + dot, 13).g, 0xFF) << dot;
    EXPECT_EQ(At(rgba, 720, 27 + dot, 14).g, 0xFF) << dot;
    EXPECT_EQ(At(rgba, 720, 27 + dot, 15).g, 0) << dot;
  }
  // Eight frames later the cursor is off: line 13 is the glyph's own.
  rgba = Render(pc, 8, size);
  for (int dot = 0; dot < 8; ++dot)
    EXPECT_EQ(At(rgba, 720, 27 + dot, 13).g != 0,
              ((host::pixels::TextGlyph('A')[13] >> (7 - dot)) & 1) != 0)
        << dot;
  EXPECT_EQ(At(rgba, 720, 27 + 8, 13).g, 0);
}

TEST(ScreenPixels, Mode13hFromFrameBufferAndDac) {
  static host::Pc pc;
  host::Reset(pc);
  pc.mode = 0x13;
  std::mt19937 random(11);
  for (int i = 0; i < 320 * 200; ++i) pc.video[i] = uint8_t(random());
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) pc.dac[i][k] = uint8_t(random() % 64);
  ScreenSize size;
  std::vector<uint8_t> rgba = Render(pc, 5, size);
  ASSERT_EQ(size, (ScreenSize{320, 200}));
  EXPECT_EQ(reference::Compare(reference::Screen(pc, 5),
                               reference::FromRgba(rgba.data(), 320, 200)),
            "");
  // Full intensity is 255, half (32) is 130.
  pc.dac[pc.video[0]][0] = 63;
  pc.dac[pc.video[0]][1] = 32;
  rgba = Render(pc, 5, size);
  EXPECT_EQ(At(rgba, 320, 0, 0).r, 255);
  EXPECT_EQ(At(rgba, 320, 0, 0).g, 130);
}

// ---------------------------------------------------------------- PNG

std::vector<uint8_t> Noise(int width, int height, int seed) {
  std::mt19937 random{unsigned(seed)};
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : uint8_t(random() % 7 * 40);
  return rgba;
}

// What libpng, the reference reader, makes of a file.
std::vector<uint8_t> ReadWithLibpng(const std::string& file, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = int(image.width);
  height = int(image.height);
  return pixels;
}

// The next change of the blink phases: after `t`, with neither phase
// changing before it, and one changing at it; the cursor's phases at that
// frame and the frame before differ.
TEST(ScreenPixels, NextBlinkChange) {
  using host::FrameAt;
  using host::FrameStart;
  using host::pixels::BlinkShown;
  using host::pixels::CursorShown;
  const int64_t times[] = {0,
                           1,
                           FrameStart(7),
                           FrameStart(8) - 1,
                           FrameStart(8),
                           FrameStart(8) + 1,
                           FrameStart(15) + 5,
                           FrameStart(16),
                           FrameStart(31),
                           FrameStart(1'000'003) + 17};
  for (int64_t t : times) {
    const int64_t next = host::pixels::NextBlinkChange(t);
    SCOPED_TRACE("at " + std::to_string(t) + ": " + std::to_string(next));
    ASSERT_GT(next, t);
    EXPECT_EQ(FrameStart(FrameAt(next)), next) << "not a frame's start";
    EXPECT_EQ(CursorShown(FrameAt(next - 1)), CursorShown(FrameAt(t)));
    EXPECT_EQ(BlinkShown(FrameAt(next - 1)), BlinkShown(FrameAt(t)));
    EXPECT_NE(CursorShown(FrameAt(next)), CursorShown(FrameAt(next - 1)));
  }
}

TEST(Png, StillImageReadByLibpngAndByUs) {
  for (auto [w, h] : {std::pair{720, 400}, {320, 200}, {1, 1}, {3, 700}}) {
    std::vector<uint8_t> rgba = Noise(w, h, w + h);
    std::string file = host::pixels::EncodePng(rgba.data(), w, h);
    int lw = 0, lh = 0;
    EXPECT_EQ(ReadWithLibpng(file, lw, lh), rgba) << w << "x" << h;
    EXPECT_EQ(lw, w);
    EXPECT_EQ(lh, h);
    png_reader::DecodedPng ours = png_reader::DecodePng(file);
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(ours.frames.size(), 1u);
    EXPECT_EQ(ours.frames[0].rgba, rgba);
  }
}

TEST(Png, BrokenFilesAreRefused) {
  std::vector<uint8_t> rgba = Noise(16, 16, 3);
  std::string good = host::pixels::EncodePng(rgba.data(), 16, 16);
  std::string crc = good;
  crc[30] ^= 1;
  for (const auto& [name, file] :
       std::vector<std::pair<const char*, std::string>>{{"empty", ""},
                                                         {"not a PNG", "GIF89a......."},
                                                         {"cut short", good.substr(0, good.size() / 2)},
                                                         {"bad CRC", crc}})
    EXPECT_NE(png_reader::DecodePng(file).error, "") << name;
}

// A crafted APNG of 16x16 pixels with one frame at `x`, `y` of `width` x
// `height` (its pixels white); `shrink` adds a second IHDR of 8x8 after it.
std::string Apng(uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool shrink = false) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift);
  };
  std::string file = "\x89PNG\r\n\x1a\n";
  auto chunk = [&](const char* type, const std::string& body) {
    be32(file, uint32_t(body.size()));
    std::string typed = type + body;
    file += typed;
    be32(file, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
  };
  auto ihdr = [&](uint32_t side) {
    std::string b;
    be32(b, side);
    be32(b, side);
    b += std::string("\x08\x02\x00\x00\x00", 5);
    chunk("IHDR", b);
  };
  ihdr(16);
  std::string actl;
  be32(actl, 1);
  be32(actl, 0);
  chunk("acTL", actl);
  std::string fctl;
  for (uint32_t v : {0u, width, height, x, y}) be32(fctl, v);
  fctl += std::string("\x00\x01\x00\x0a\x00\x00", 6);
  chunk("fcTL", fctl);
  if (shrink) ihdr(8);
  std::string rows;
  for (uint32_t r = 0; r < height && r < 64; ++r) rows += '\0' + std::string(size_t(width) * 3, '\xff');
  std::string packed(compressBound(uLong(rows.size())), '\0');
  uLongf packed_size = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
           reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
  packed.resize(packed_size);
  chunk("IDAT", packed);
  chunk("IEND", "");
  return file;
}

// A frame must lie inside the image, whatever its numbers add up to in 32
// bits; the image's size is said once; a file larger than allowed is
// refused before it is decoded.
TEST(Png, FramesOutsideTheImageAreRefused) {
  struct Case {
    const char* name;
    std::string file;
    size_t max_bytes;
    std::string error;
  } cases[] = {
      {"fits exactly", Apng(8, 15, 8, 1), SIZE_MAX, ""},
      {"one pixel past the right edge", Apng(9, 0, 8, 1), SIZE_MAX, "a frame lies outside the image"},
      {"x wraps round", Apng(0xFFFFFFF0, 0, 0x20, 1), SIZE_MAX, "a frame lies outside the image"},
      {"y wraps round", Apng(0, 0xFFFFFFFF, 1, 2), SIZE_MAX, "a frame lies outside the image"},
      {"the image shrinks after the frame", Apng(0, 0, 16, 16, true), SIZE_MAX, "bad IHDR"},
      {"one frame of 1 KiB, 1 KiB allowed", Apng(0, 0, 16, 16), 1024, ""},
      {"one frame of 1 KiB, less allowed", Apng(0, 0, 16, 16), 1023, "larger than allowed"},
  };
  for (const Case& c : cases) {
    png_reader::DecodedPng png = png_reader::DecodePng(c.file, c.max_bytes);
    EXPECT_EQ(png.error, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(png.frames.size(), 1u) << c.name;
    }
  }
}

// An animation on the PC's clock: the frames' delays add up to the true
// times, an unchanged frame only lengthens the one before, and each frame
// read back equals the picture given.
TEST(Png, AnimationKeepsTheClock) {
  const int w = 320, h = 200;
  std::vector<std::vector<uint8_t>> pictures;
  host::pixels::ApngWriter writer(w, h);
  std::vector<uint8_t> rgba = Noise(w, h, 1);
  const int kFrames = 300;
  for (int f = 0; f < kFrames; ++f) {
    if (f % 3 != 2) {  // every third frame is the same as the one before
      for (int x = 0; x < 40; ++x) rgba[(size_t(100 + f % 16) * w + 50 + x) * 4] = uint8_t(f);
      pictures.push_back(rgba);
    }
    writer.AddFrame(rgba.data(), host::FrameStart(f));
  }
  const int64_t end = host::FrameStart(kFrames);
  std::string file = writer.Finish(end);
  png_reader::DecodedPng png = png_reader::DecodePng(file);
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.frames.size(), pictures.size());
  int64_t total = 0;
  for (size_t i = 0; i < png.frames.size(); ++i) {
    EXPECT_EQ(png.frames[i].rgba, pictures[i]) << "frame " << i;
    ASSERT_EQ(png.frames[i].delay_den, 10000);
    total += png.frames[i].delay_num;
    // Each frame's end, within half a unit (50 us) of the PC's retrace.
    int shown_to = int(i + 1 < png.frames.size() ? (i + 1) / 2 * 3 + (i + 1) % 2 : kFrames);
    int64_t true_end = host::FrameStart(shown_to);
    EXPECT_LE(std::llabs(total * 100'000 - true_end), 50'000) << "frame " << i;
  }
  // libpng shows the first frame as the still image.
  int lw, lh;
  EXPECT_EQ(ReadWithLibpng(file, lw, lh), pictures[0]);
}

TEST(Png, LongFramesAreSplit) {
  std::vector<uint8_t> rgba = Noise(8, 8, 2);
  host::pixels::ApngWriter writer(8, 8);
  writer.AddFrame(rgba.data(), 0);
  std::string file = writer.Finish(int64_t(20) * 1'000'000'000);  // 20 s: 200000 units
  png_reader::DecodedPng png = png_reader::DecodePng(file);
  ASSERT_EQ(png.error, "");
  int total = 0;
  for (const auto& f : png.frames) {
    total += f.delay_num;
    EXPECT_EQ(f.rgba, rgba);
  }
  EXPECT_EQ(total, 200000);
  EXPECT_EQ(png.frames.size(), 4u);
}

}  // namespace
