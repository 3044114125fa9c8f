// PNG and animated PNG (APNG) files of the PC's screen: 8-bit RGB, written
// from RGBA pixels (as RenderScreen draws them; alpha is dropped). With zlib
// the image data is compressed; without it (a build that lacks zlib) it goes
// in stored deflate blocks, which every reader takes too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace host::pixels {

// The whole file, in memory.
std::string EncodePng(const uint8_t* rgba, int width, int height);

// An animation on the PC's clock: each frame is shown from its start time
// (nanoseconds) until the next one's; the delays in the file are whole
// 1/10000 s counted from the first frame, so they add up to the true times
// and never drift. Each frame is stored as the rectangle that changed.
class ApngWriter {
 public:
  static constexpr uint16_t kDelayUnitsPerSecond = 10000;

  ApngWriter(int width, int height);
  // A frame shown from time `start`; a frame equal to the last one only
  // lengthens it.
  void AddFrame(const uint8_t* rgba, int64_t start);
  // The file; the last frame is shown until `end`. plays = 0: for ever.
  std::string Finish(int64_t end, uint32_t plays = 0);

 private:
  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    std::string data;  // compressed filtered rows
    int64_t start = 0;
  };
  int width_, height_;
  std::vector<uint8_t> last_;  // RGB of the last frame
  std::vector<Frame> frames_;
};

}  // namespace host::pixels
