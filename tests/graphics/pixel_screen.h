// A terminal's screen in pixels, as the tests read the graphics encoders'
// output: cursor moves, the background colour and erase-display, kitty
// graphics commands (chunks, base64, zlib, a=T, a=f, a=d, placement
// offsets; as kitty 0.26 reads them) and sixel images (raster attributes, colour registers in
// percent, repeats, bands, transparent zero bits). Anything it does not
// know is a failure the test reports, not something skipped.
#pragma once

#include <stdint.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

namespace graphics_test {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The terminal's default background: what no output has painted.
constexpr Rgb kUnpainted{1, 254, 1};

class PixelScreen {
 public:
  PixelScreen(int columns, int rows, int cell_width, int cell_height)
      : columns_(columns), rows_(rows), cw_(cell_width), ch_(cell_height),
        background_(size_t(columns) * cell_width * rows * cell_height, kUnpainted) {
    for (auto& r : registers_) r[0] = r[1] = r[2] = -1;
  }

  // Reads terminal output; returns false (with error()) at the first thing
  // it cannot take.
  bool Feed(const std::string& bytes);
  const std::string& error() const { return error_; }

  int width() const { return columns_ * cw_; }
  int height() const { return rows_ * ch_; }
  // The pixel a person would see: the topmost kitty placement there, else
  // the sixel or background layer.
  Rgb At(int x, int y) const;
  // The whole screen as At gives it, row by row.
  void Composite(std::vector<Rgb>& out) const;
  size_t images() const { return images_.size(); }
  size_t placements() const;
  // The colour registers as last defined, 0-100 each; -1 never defined.
  const int (&registers() const)[256][3] { return registers_; }
  size_t kitty_commands = 0, sixel_images = 0, register_definitions = 0;
  // The terminal's colour registers: a higher one is a failure. Mode 1070
  // (set at first, as in xterm) gives each image registers of its own,
  // undefined until it defines them.
  int register_limit = 256;
  // As mlterm 3.9 draws a sixel image: in whole cells, opaque; what the
  // image leaves of the cells it covers (0 bits too) shows the terminal's
  // own colour. Off: as xterm, 0 bits leave what is there.
  bool whole_cells = true;

 private:
  struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    // What the window shows: kitty 0.26 draws a frame's edit only once
    // the text screen changes too (a cell written, the display erased).
    std::vector<Rgb> drawn;
    bool placed = false;
    int x = 0, y = 0;  // top-left in screen pixels
  };
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  bool Csi(const std::string& params, char final);
  bool Kitty(const std::string& body);
  bool KittyExecute();
  bool Sixel(const std::string& body);
  // The text screen changed: every image drawn as it is now.
  void Redraw() {
    for (auto& [id, image] : images_) image.drawn = image.pixels;
  }

  int columns_, rows_, cw_, ch_;
  std::vector<Rgb> background_;  // text backgrounds and sixel pixels
  int row_ = 0, column_ = 0;
  Rgb bg_ = kUnpainted;
  bool bg_default_ = true;
  std::map<int, Image> images_;
  // A kitty transmission in chunks: the first chunk's keys and the data so far.
  std::map<std::string, std::string> pending_keys_;
  std::string pending_data_;
  bool pending_ = false;
  int registers_[256][3] = {};
  bool private_registers_ = true;
  std::string error_;
};

}  // namespace graphics_test
