// PNG and APNG files read back, for the tests and the recording tool's
// check: the frames composed onto the full canvas, as RGBA, with their
// delays. 8-bit RGB and RGBA, as the product writes them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace png_decode {

struct DecodedPng {
  int width = 0, height = 0;
  struct Frame {
    std::vector<uint8_t> rgba;
    uint16_t delay_num = 0, delay_den = 0;
  };
  std::vector<Frame> frames;   // one for a still PNG
  std::string error;           // empty on success
};
DecodedPng Decode(const std::string& file);

}  // namespace png_decode
