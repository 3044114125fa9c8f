// The graphics screen in a terminal, by whichever way the terminal can draw
// it: one kitty image, sixel images, or text cells (half blocks, quadrants,
// sextants). The terminal frontend chooses one from the probe and calls it
// through this interface only.
#pragma once

#include <string>

#include "machine/host/pc/pc.h"
#include "machine/host/text/colour.h"

namespace host {

// How the graphics screen is drawn.
enum class GraphicsMethod { kBlocks, kKitty, kSixel };
// Which cells the blocks use.
enum class BlockCells { kHalves, kQuadrants, kSextants, kBraille };

class TerminalPicture {
 public:
  virtual ~TerminalPicture() = default;
  // The terminal's size in cells and a cell's in pixels (0 when not known);
  // everything is sent anew at the next Render.
  virtual void Resize(int columns, int rows, int cell_width, int cell_height) = 0;
  // Everything is sent anew at the next Render (continue, mode switch).
  virtual void Invalidate() = 0;
  // Whether the picture can be drawn at this size (an image needs room for
  // 320x200 pixels; cells always fit).
  virtual bool fits() const { return true; }
  // Appends what brings the terminal's picture up to date with pc's mode 13h
  // screen: what changed since the last Render. Leaves attributes reset.
  virtual void Render(const Pc& pc, ColourDepth depth, std::string& out) = 0;
  // Appends what takes the picture's images off the screen, when any were
  // sent (cells go with the screen they are on).
  virtual void Remove(std::string& out) { (void)out; }
  // Appends what the way back out of the program must send to take the
  // picture off where it outlives the screen (a kitty image).
  virtual void AppendRestore(std::string& out) const { (void)out; }
};

}  // namespace host
