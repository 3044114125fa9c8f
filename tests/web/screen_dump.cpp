// The host's side of the web page's screen comparison: runs the program on
// the headless PC in a directory with keys from a file and, when the program
// waits for a key after the last one, writes what a test needs to draw the
// text screen itself.
//
//   nalvi_screen_dump DIRECTORY KEYS OUTPUT
//
// KEYS holds the keys as bytes, all available from the start (13 Enter,
// 8 Backspace, 27 Esc, 1-26 Ctrl+letter, else the character). OUTPUT gets
// the 80x25 cells of text memory (character, attribute), the cursor's
// 0-based column and row, and the font: 256 glyphs of 16 rows, bit 7 the
// leftmost of 8 dots.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>

#include "machine/host/headless/headless.h"
#include "machine/host/pixels/font.h"

namespace {

class Dump : public host::Headless {
 public:
  Dump(const std::string& directory, std::string output)
      : Headless(directory), output_(std::move(output)) {}

  // Every key is there from frame 0: once they are taken, the screen is done.
  void wait_input() override {
    poll_input(true);
    if (!pc.keys.empty()) return;
    std::string bytes;
    for (int row = 0; row < host::kTextRows; ++row)
      for (int column = 0; column < host::kTextColumns; ++column) {
        uint16_t cell = pc.text_cell(column, row);
        bytes.push_back(char(cell & 0xFF));
        bytes.push_back(char(cell >> 8));
      }
    bytes.push_back(char(pc.cursor_column));
    bytes.push_back(char(pc.cursor_row));
    for (int c = 0; c < 256; ++c)
      bytes.append(reinterpret_cast<const char*>(host::pixels::TextGlyph(uint8_t(c))),
                   host::pixels::kGlyphHeight);
    std::ofstream out(output_, std::ios::binary);
    out << bytes;
    written = bool(out.flush());
    exit(0);
  }

  bool written = false;

 private:
  std::string output_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s DIRECTORY KEYS OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream keys_file(argv[2], std::ios::binary);
  if (!keys_file) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  std::string keys((std::istreambuf_iterator<char>(keys_file)), std::istreambuf_iterator<char>());
  Dump pc(argv[1], argv[3]);
  pc.Type(keys, 0);
  int status = pc.Run();
  if (!pc.written) {
    fprintf(stderr, "the program ended (status %d) before waiting for a key after the last\n",
            status);
    return 1;
  }
  return 0;
}
