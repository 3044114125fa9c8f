// The 320x200 screen through the kitty graphics protocol: one image, id
// kImageId, in the DAC's exact colours at a whole-number scale, centred.
// The first frame sends it whole; later frames replace only the rows that
// changed (the scroll band) inside the same image, zlib-compressed, so the
// terminal holds one image whatever the number of frames. Remove deletes it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine/host/pc/pc.h"
#include "machine/host/terminal/pixels.h"
#include "machine/host/terminal/terminal_picture.h"

namespace host {

class KittyPicture : public TerminalPicture {
 public:
  static constexpr int kImageId = 20033;
  // Base64 bytes per escape sequence, as the protocol asks.
  static constexpr size_t kChunk = 4096;

  // The terminal's size in cells and a cell's size in pixels; the image is
  // sent anew at the next Render.
  void Resize(int columns, int rows, int cell_width, int cell_height) override;
  void Invalidate() override { repaint_ = true; }
  // False when the terminal is smaller than 320x200 pixels.
  bool fits() const override { return geometry_.scale > 0; }
  const PixelGeometry& geometry() const { return geometry_; }

  // Appends what brings the terminal's picture up to date with pc's mode
  // 13h screen, the rows that changed since the last Render. Paints the
  // surround black when the image is sent whole. Moves the cursor; leaves
  // attributes reset.
  void Render(const Pc& pc, std::string& out);
  void Render(const Pc& pc, ColourDepth, std::string& out) override { Render(pc, out); }
  // Appends the deletion of the image and its data, when one was sent.
  void Remove(std::string& out) override;
  bool shown() const { return shown_; }
  // The deletion, while the image is shown.
  void AppendRestore(std::string& out) const override {
    static const std::string deletion = Deletion();
    if (shown_) out += deletion;
  }
  // The deletion itself, for a restore that cannot build strings.
  static std::string Deletion();

 private:
  // `control` goes in the first chunk, `continuation` in each after it.
  void Send(const char* control, const char* continuation, const uint8_t* frame, int first,
            int last, std::string& out);

  int columns_ = 0, rows_ = 0;
  PixelGeometry geometry_;
  bool repaint_ = true;
  bool shown_ = false;
  ScreenChanges changes_;
  uint8_t alike_[256] = {};          // per entry: the first entry of its colour
  // Per entry, at the scale sent: what one scaled pixel adds to a row's
  // Adler-32 sums (Send).
  uint32_t adler_s_[256] = {}, adler_k_[256] = {};
  std::vector<uint8_t> compressed_;
  std::string base64_;
  std::string control_;              // a command's keys
};

// Base64 of `size` bytes, appended to `out`.
void AppendBase64(const uint8_t* data, size_t size, std::string& out);

}  // namespace host
