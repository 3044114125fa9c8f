// The 320x200 screen as sixel images, for terminals that draw them (xterm
// as a VT340, mlterm). Where the terminal has 256 colour registers or more
// (as said, or as SixelRegisters measured), the 256 DAC entries are the
// registers, defined in the first image after the DAC changed and shared
// by the images after it (mode 1070 reset): each frame is one image. Where
// it has fewer or does not say (a VT340 has 16), each image has registers
// of its own (mode 1070 set) and defines only the colours it draws,
// numbered from 0; an image with more colours than the terminal's
// registers is sent as one image per cell row, and a cell row with more
// still shows its rarest colours as the nearest it has. Each frame sends
// again, at their place, the cell rows that hold the rows that changed;
// the picture's corner sits on a cell's corner, since an image starts at
// the cursor's cell, and the last cell row stays free, since an image that
// reaches it scrolls the screen. An image covers its cells whole, in black
// past the picture's edges: mlterm shows what an image leaves of its cells
// (0 bits too) in the terminal's own colour.
//
// Fidelity: sixel colours are percentages, 101 levels a component, so a
// 6-bit DAC value v shows as round(v * 100 / 63) percent: within 1.3 of its
// 8-bit value, and the 64 levels stay distinct.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine/host/pc/pc.h"
#include "machine/host/terminal/pixels.h"
#include "machine/host/terminal/terminal_picture.h"

namespace host {

// A 6-bit DAC value in sixel percent.
constexpr int SixelPercent(uint8_t v) { return (v * 100 + 31) / 63; }

class SixelPicture : public TerminalPicture {
 public:
  // Registers taken where the terminal does not say: a VT340's.
  static constexpr int kAssumedRegisters = 16;

  // `private_registers`: the terminal's mode 1070 as the probe read it (1
  // set, 0 reset, -1 unknown); Remove puts it back.
  void Resize(int columns, int rows, int cell_width, int cell_height) override;
  void Invalidate() override { repaint_ = true; }
  void set_private_registers(int mode) { private_registers_ = mode; }
  // The terminal's colour registers as the probe read them; 0 unknown.
  void set_registers(int count) {
    registers_ = count;
    repaint_ = true;
  }
  // Whether the DAC is the registers, shared by every image.
  bool shared_registers() const { return registers_ >= 256; }
  bool fits() const override { return geometry_.scale > 0; }
  const PixelGeometry& geometry() const { return geometry_; }

  // Appends what brings the terminal's picture up to date with pc's mode
  // 13h screen, the rows that changed since the last Render.
  void Render(const Pc& pc, std::string& out);
  void Render(const Pc& pc, ColourDepth, std::string& out) override { Render(pc, out); }
  // Appends what removes the images (an erase of the screen) and restores
  // the registers' mode, when an image was sent.
  void Remove(std::string& out) override;

 private:
  // Picture pixel rows [top, bottom) as one image at the cursor.
  // `reg` gives each colour's register; `definitions` go before the pixels.
  // Rows from `bottom` on past the picture's bottom, and the columns past
  // its right edge to the cell's, are drawn in register `pad`.
  void Image(const uint8_t* frame, int top, int bottom, const int* reg, int pad,
             const std::string& definitions, std::string& out);
  // The picture's width out to the edge of its last cell.
  int PaddedWidth() const {
    const int cw = geometry_.cell_width;
    return (geometry_.width + cw - 1) / cw * cw;
  }
  // Whether an image of rows [top, bottom) reaches past the picture.
  bool Padded(int bottom) const;
  // The one of `entries` whose DAC colour is darkest.
  int Darkest(const uint8_t* entries, size_t count) const;
  // The same with registers of the image's own: cell rows apart when the
  // rows hold more colours than the terminal has registers.
  void OwnRegistersImage(const uint8_t* frame, int top, int bottom, std::string& out);
  // The same with the DAC as the registers, defined where the DAC changed.
  void SharedRegistersImage(const uint8_t* frame, int top, int bottom, std::string& out);
  // The colours of picture rows [top, bottom), most used first.
  void CountColours(const uint8_t* frame, int top, int bottom);

  PixelGeometry geometry_;
  int columns_ = 0, rows_ = 0;
  int private_registers_ = -1;
  int registers_ = 0;
  int register_of_[256] = {};        // own registers: the register of each colour
  int uses_[256] = {};
  bool repaint_ = true;
  bool shown_ = false;
  bool define_ = true;               // the shared registers are to be (re)defined
  ScreenChanges changes_;
  std::string definitions_;          // an image's register definitions
  uint8_t dac_[256][3] = {};
  std::vector<uint8_t> bits_;        // per colour slot and column, one band's sixel
  int slot_of_[256] = {};             // slot + 1 of each register in the band, or 0
  std::vector<int> first_x_, last_x_;  // per slot: its first and last column
  std::vector<uint8_t> used_;        // the colours of the band, in slot order
};

}  // namespace host
