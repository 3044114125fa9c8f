// The host's side of the DOS screenshot comparison: runs the program on the
// headless PC in a directory, with keys from a file, and dumps the scroll band
// of the mode 13h frame buffer at each retrace the program waits for there.
//
//   nalvi_frame_dump DIRECTORY KEYS FRAMES OUTPUT
//
// KEYS holds the keys as bytes, all available from the start (13 Enter,
// 8 Backspace, 27 Esc, 1-26 Ctrl+letter, else the character). OUTPUT gets the
// colour table (256 x red, green, blue, 6-bit) followed by FRAMES bands of
// rows 100 to 115 (16 x 320 colour indices each), the first taken at the
// first retrace wait in mode 13h.
//
// With FRAMES 0 it dumps the text screen instead, as it was when the program
// waited for a key and none was left: the cursor's column and row, then the
// 25 rows of 80 characters.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/host/headless/headless.h"

namespace {

constexpr int kBandTop = 100;
constexpr int kBandRows = 16;

// Notes the screen each time the program waits for a key it does not have.
class ScreenAtLastWait : public host::Headless {
 public:
  using Headless::Headless;
  std::string screen;
  void wait_input() override {
    if (pc.keys.empty()) {
      screen.assign({char(pc.cursor_column), char(pc.cursor_row)});
      for (int row = 0; row < 25; ++row) screen += Row(row);
    }
    Headless::wait_input();
  }
};

int DumpScreen(const char* directory, const std::string& keys, const char* output) {
  ScreenAtLastWait pc(directory);
  pc.Type(keys, 0);
  pc.Run();
  if (pc.screen.empty()) {
    fprintf(stderr, "the program never waited for a key\n");
    return 1;
  }
  std::ofstream out(output, std::ios::binary);
  out.write(pc.screen.data(), std::streamsize(pc.screen.size()));
  if (!out) {
    fprintf(stderr, "cannot write %s\n", output);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s DIRECTORY KEYS FRAMES OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream keys_file(argv[2], std::ios::binary);
  if (!keys_file) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  std::string keys((std::istreambuf_iterator<char>(keys_file)), std::istreambuf_iterator<char>());
  long frames = strtol(argv[3], nullptr, 10);
  if (frames == 0) return DumpScreen(argv[1], keys, argv[4]);
  if (frames < 0) {
    fprintf(stderr, "FRAMES must not be negative\n");
    return 2;
  }

  host::Headless pc(argv[1]);
  pc.end_as_break = false;  // running out of keys is a fault of the key file
  pc.Type(keys, 0);
  std::vector<uint8_t> bands;
  long taken = 0;
  pc.on_frame = [&](int64_t) {
    if (pc.pc.mode != host::kGraphicsMode || taken == frames) return;
    const uint8_t* band = pc.pc.frame_buffer() + kBandTop * host::kGraphicsWidth;
    bands.insert(bands.end(), band, band + kBandRows * host::kGraphicsWidth);
    if (++taken == frames) pc.exit(0);  // enough: leave the program here
  };
  int status = pc.Run();
  if (taken != frames) {
    fprintf(stderr, "the program ended (status %d) after %ld of %ld frames\n", status, taken,
            frames);
    return 1;
  }

  std::ofstream out(argv[4], std::ios::binary);
  out.write(reinterpret_cast<const char*>(&pc.pc.dac[0][0]), sizeof pc.pc.dac);
  out.write(reinterpret_cast<const char*>(bands.data()), std::streamsize(bands.size()));
  if (!out) {
    fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
