// PNG and APNG files read back, for the tests, the recording tool's check
// of the committed pictures and the fuzzer: the frames composed onto the
// full canvas, as RGBA, with their delays. Reads 8-bit RGB and RGBA without
// interlace (what nalvi writes, and what libpng and other tools write of
// such pictures).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace png_reader {

// A file whose frames would take more than `max_bytes` is refused.
// Anything that is not such a file gets an error, never a read or write
// outside it.
struct DecodedPng {
  int width = 0, height = 0;
  struct Frame {
    std::vector<uint8_t> rgba;
    uint16_t delay_num = 0, delay_den = 0;
  };
  std::vector<Frame> frames;   // one for a still PNG
  std::string error;           // empty on success
};
DecodedPng DecodePng(const std::string& file, size_t max_bytes = SIZE_MAX);

}  // namespace png_reader
