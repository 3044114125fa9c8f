#include "machine/host/terminal/kitty.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace host {
namespace {

void AppendNumber(std::string& out, int v) { out += std::to_string(v); }

void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

}  // namespace

void AppendBase64(const uint8_t* data, size_t size, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t start = out.size();
  out.resize(start + (size + 2) / 3 * 4);
  char* at = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    *at++ = kDigits[v >> 18];
    *at++ = kDigits[(v >> 12) & 63];
    *at++ = kDigits[(v >> 6) & 63];
    *at++ = kDigits[v & 63];
  }
  if (i < size) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < size) v |= uint32_t(data[i + 1]) << 8;
    *at++ = kDigits[v >> 18];
    *at++ = kDigits[(v >> 12) & 63];
    *at++ = i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    *at++ = '=';
  }
}

struct KittyPicture::Deflater {
  z_stream stream{};
  bool ready = true;
};

void KittyPicture::DeflaterFree::operator()(Deflater* d) const {
  if (d->ready) deflateEnd(&d->stream);
  delete d;
}

void KittyPicture::Resize(int columns, int rows, int cell_width, int cell_height) {
  columns_ = columns;
  rows_ = rows;
  geometry_ = FitPixels(columns, rows, cell_width, cell_height, false, 0);
  pixels_.assign(size_t(geometry_.width) * geometry_.height * 3, 0);
  repaint_ = true;
}

void KittyPicture::ScaleRows(const uint8_t* frame, int first, int last) {
  const int s = geometry_.scale, width = geometry_.width;
  const size_t stride = size_t(width) * 3;
  for (int y = first; y <= last; ++y) {
    const uint8_t* line = frame + y * kGraphicsWidth;
    uint8_t* row = &pixels_[size_t(y) * s * stride];
    uint8_t* at = row;
    for (int x = 0; x < kGraphicsWidth; ++x) {
      const uint8_t* rgb = palette_[line[x]];
      for (int i = 0; i < s; ++i) {
        *at++ = rgb[0];
        *at++ = rgb[1];
        *at++ = rgb[2];
      }
    }
    for (int i = 1; i < s; ++i) memcpy(row + i * stride, row, stride);
  }
}

void KittyPicture::Send(const char* control, int first, int last, std::string& out) {
  // Picture rows [first, last] of the VGA, scaled, compressed, in chunks.
  const int s = geometry_.scale;
  const size_t stride = size_t(geometry_.width) * 3;
  const uint8_t* data = &pixels_[size_t(first) * s * stride];
  const uLong size = uLong(size_t(last - first + 1) * s * stride);
  uLongf packed = compressBound(size);
  compressed_.resize(packed);
  // The fastest level: the rows are runs and repeats, which it finds.
  if (!deflater_) {
    std::unique_ptr<Deflater, DeflaterFree> d(new Deflater);
    if (deflateInit(&d->stream, 1) != Z_OK) {
      d->ready = false;
      return;
    }
    deflater_ = std::move(d);
  } else if (deflateReset(&deflater_->stream) != Z_OK) {
    return;
  }
  z_stream& z = deflater_->stream;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = compressed_.data();
  z.avail_out = uInt(packed);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return;
  packed = z.total_out;
  base64_.clear();
  AppendBase64(compressed_.data(), packed, base64_);

  for (size_t at = 0; at < base64_.size() || at == 0; at += kChunk) {
    const size_t n = std::min(kChunk, base64_.size() - at);
    const bool more = at + n < base64_.size();
    out += "\x1b_G";
    if (at == 0) {
      out += control;
      out += ",v=";
      AppendNumber(out, (last - first + 1) * s);
      out += ",o=z,q=2,";
    } else {
      out += "q=2,";
    }
    out += more ? "m=1;" : "m=0;";
    out.append(base64_, at, n);
    out += "\x1b\\";
    if (!more) break;
  }
}

void KittyPicture::Render(Pc& pc, std::string& out) {
  if (!fits()) return;
  bool every_row = repaint_;
  if (pc.dac_changed || !palette_valid_) {
    uint8_t palette[256][3];
    DacTo8Bit(pc, palette);
    if (!palette_valid_ || memcmp(palette, palette_, sizeof palette) != 0) {
      memcpy(palette_, palette, sizeof palette);
      every_row = true;
    }
    palette_valid_ = true;
    pc.dac_changed = false;
  }
  int first = kGraphicsHeight, last = -1;
  for (int y = 0; y < kGraphicsHeight; ++y) {
    if (!pc.dirty_scanlines[y]) continue;
    pc.dirty_scanlines[y] = 0;
    first = std::min(first, y);
    last = y;
  }
  if (every_row) {
    first = 0;
    last = kGraphicsHeight - 1;
  }
  if (last < 0) return;
  ScaleRows(pc.frame_buffer(), first, last);

  const PixelGeometry& g = geometry_;
  if (repaint_) {
    // The surround in the VGA's black; then the whole image, placed with
    // its corner at a cell plus a pixel offset, the cursor left where it is.
    Remove(out);
    out += "\x1b[0;48;2;0;0;0m\x1b[2J\x1b[0m";
    MoveTo(out, g.row, g.column);
    std::string control = "a=T,f=24,i=" + std::to_string(kImageId) +
                          ",p=1,C=1,s=" + std::to_string(g.width) +
                          ",X=" + std::to_string(g.x_offset) + ",Y=" + std::to_string(g.y_offset);
    Send(control.c_str(), 0, kGraphicsHeight - 1, out);
    repaint_ = false;
    shown_ = true;
    return;
  }
  // The changed rows, written over the image's own pixels (its first and
  // only frame).
  std::string control = "a=f,r=1,f=24,i=" + std::to_string(kImageId) +
                        ",x=0,y=" + std::to_string(first * g.scale) + ",s=" + std::to_string(g.width);
  Send(control.c_str(), first, last, out);
}

std::string KittyPicture::Deletion() {
  // "I": the image's placements and its data.
  return "\x1b_Ga=d,d=I,i=" + std::to_string(kImageId) + ",q=2\x1b\\";
}

void KittyPicture::Remove(std::string& out) {
  if (!shown_) return;
  out += Deletion();
  shown_ = false;
  repaint_ = true;
}

}  // namespace host
