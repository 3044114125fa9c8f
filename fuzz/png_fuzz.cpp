// The PNG and APNG reader on arbitrary files. Besides memory errors (a
// frame written outside the canvas) it checks that a file is either refused
// with a message and no frames, or read whole: a size, and every frame the
// full canvas of RGBA pixels. Frames are limited to 64 MiB, as a picture
// file this small cannot honestly need more.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/png_reader/png_reader.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "PNG reader: %s\n", what);
    std::abort();
  }
}

constexpr size_t kMaxBytes = size_t(64) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const png_reader::DecodedPng png = png_reader::DecodePng(file, kMaxBytes);
  if (!png.error.empty()) {
    Check(png.frames.empty(), "frames with an error");
    return 0;
  }
  Check(png.width > 0 && png.height > 0, "read without a size");
  Check(!png.frames.empty(), "read without a frame");
  const size_t canvas = size_t(png.width) * size_t(png.height) * 4;
  Check(canvas * png.frames.size() <= kMaxBytes, "more than allowed");
  for (const auto& frame : png.frames) Check(frame.rgba.size() == canvas, "a frame not the canvas");
  return 0;
}
