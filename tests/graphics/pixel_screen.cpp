/*
 * Plays terminal output onto an in-memory grid of pixels and stops at the first thing it does not
 * model. Feed splits the bytes into spaces, control sequences and terminated strings, and Csi,
 * Kitty and Sixel act on them from one shared cursor cell. Spaces, erases and sixels paint
 * background_, while kitty images live apart in images_ and are laid over it by At and Composite.
 * Kitty gathers chunks, and KittyExecute runs once the last has come. A failure keeps the first
 * message and does not undo what was already applied.
 */
#include "pixel_screen.h"

#include <stdlib.h>

#include <algorithm>
#include <sstream>

namespace graphics_test {
namespace {

// An empty field counts as 0, so ";5" gives {0, 5}, while an empty string gives no numbers at all.
// Callers rely on that difference to tell a missing list from a zero.
std::vector<int> Numbers(const std::string& s, char separator = ';') {
  std::vector<int> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, separator)) out.push_back(item.empty() ? 0 : atoi(item.c_str()));
  // getline yields no item after a final separator, so the empty last field is added here: "1;"
  // gives {1, 0}.
  if (!s.empty() && s.back() == separator) out.push_back(0);
  return out;
}

// Strict decoding: four characters make 24 bits, and padding drops bytes from the end. "Zm8=" has
// the values 25, 38, 60 and 0, which join to 0x666F00; with one pad the first two bytes come out,
// "fo".
bool DecodeBase64(const std::string& text, std::string& out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding is taken only as the third or fourth character of the last group. Once one is
      // seen, the pad test below refuses an ordinary character after it, as in "Zg=A".
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if ((v[k] = value(c)) < 0 || pad) {
        return false;
      }
    }
    uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out += char(n >> 16);
    if (pad < 2) out += char(n >> 8);
    if (pad < 1) out += char(n);
  }
  return true;
}

// The caller knows the exact size from the image's dimensions. A stream that holds more fails in
// uncompress because the buffer is full; one that holds less is caught by comparing the size at
// the end.
bool Inflate(const std::string& in, size_t expected, std::string& out) {
  out.assign(expected, '\0');
  uLongf size = uLongf(expected);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(in.data()), uLong(in.size())) != Z_OK)
    return false;
  return size == expected;
}

// What a sixel colour register's percent shows as in 8 bits.
uint8_t PercentTo8(int p) { return uint8_t((p * 255 + 50) / 100); }

}  // namespace

size_t PixelScreen::placements() const {
  size_t n = 0;
  for (const auto& [id, image] : images_) n += image.placed;
  return n;
}

// Reads drawn rather than pixels, so an edit stays invisible until Redraw. With an image at 40,50
// the point 42,51 is its second row, third pixel. Where no image covers the point, x and y must
// lie on the screen, as they index background_ directly.
Rgb PixelScreen::At(int x, int y) const {
  for (const auto& [id, image] : images_) {
    if (!image.placed) continue;
    if (x >= image.x && x < image.x + image.width && y >= image.y && y < image.y + image.height)
      return image.drawn[size_t(y - image.y) * image.width + (x - image.x)];
  }
  return background_[size_t(y) * width() + x];
}

// Rows are copied without clipping because KittyExecute refuses an image that reaches past the
// right or bottom edge.
void PixelScreen::Composite(std::vector<Rgb>& out) const {
  out = background_;
  for (const auto& [id, image] : images_) {
    if (!image.placed) continue;
    for (int y = 0; y < image.height; ++y)
      std::copy_n(&image.drawn[size_t(y) * image.width], image.width,
                  &out[size_t(image.y + y) * width() + image.x]);
  }
}

// Each call must hold whole sequences, since one cut off at the end is a failure. The cursor, the
// colours and an unfinished kitty transmission do carry over to the next call.
bool PixelScreen::Feed(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == ' ') {
      if (row_ >= rows_ || column_ >= columns_) return Fail("a space outside the screen");
      const Rgb fill = bg_default_ ? kUnpainted : bg_;
      for (int y = 0; y < ch_; ++y)
        for (int x = 0; x < cw_; ++x)
          background_[size_t(row_ * ch_ + y) * width() + column_ * cw_ + x] = fill;
      // In the last column the cursor stays put instead of wrapping, so a further space paints the
      // same cell again.
      if (column_ < columns_ - 1) ++column_;
      // Writing a cell is one of the two events that bring edited images up to date; erasing the
      // display is the other.
      Redraw();
      ++i;
      continue;
    }
    if (c != '\x1b' || i + 1 >= bytes.size())
      return Fail("an unexpected byte " + std::to_string(uint8_t(c)) + " at " + std::to_string(i));
    const char kind = bytes[i + 1];
    if (kind == '[') {
      // The parameters run up to the first byte from 0x40 to 0x7E, which names the command: in ESC
      // [ 2 J the parameters are "2" and the final byte is J.
      size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      if (j >= bytes.size()) return Fail("a control sequence cut off");
      if (!Csi(bytes.substr(i + 2, j - i - 2), bytes[j])) return false;
      i = j + 1;
    } else if (kind == '_' || kind == 'P') {
      size_t end = bytes.find("\x1b\\", i + 2);
      if (end == std::string::npos) return Fail("a string without its terminator");
      const std::string body = bytes.substr(i + 2, end - i - 2);
      bool ok = kind == '_' ? (body.size() && body[0] == 'G' ? Kitty(body.substr(1))
                                                               : Fail("an APC that is not kitty's"))
                            : Sixel(body);
      if (!ok) return false;
      i = end + 2;
    } else {
      return Fail(std::string("an unknown escape ") + kind);
    }
  }
  return true;
}

bool PixelScreen::Csi(const std::string& params, char final) {
  if (!params.empty() && params[0] == '?') {
    // Mode 1070 is the only private mode that changes state here; the others are accepted and
    // ignored.
    if (params == "?1070" && (final == 'h' || final == 'l')) private_registers_ = final == 'h';
    if (final == 'h' || final == 'l') return true;  // synchronized output, cursor, modes
    return Fail("unknown private sequence ?" + params + final);
  }
  const std::vector<int> n = Numbers(params);
  switch (final) {
    case 'H':
      // Positions count from 1, and a missing or zero one means the first: "3;5" becomes row 2,
      // column 4, and no parameters at all give the top-left cell.
      row_ = (n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1;
      column_ = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1;
      if (row_ >= rows_ || column_ >= columns_) return Fail("cursor moved off the screen");
      return true;
    case 'm':
      // The k == 0 test lets an empty list through once, because a bare ESC [ m means reset. The
      // break below then ends the loop.
      for (size_t k = 0; k < n.size() || k == 0; ++k) {
        int p = n.empty() ? 0 : n[k];
        if (p == 0) {
          bg_default_ = true;
        } else if (p == 48 && k + 4 < n.size() && n[k + 1] == 2) {
          bg_ = Rgb{uint8_t(n[k + 2]), uint8_t(n[k + 3]), uint8_t(n[k + 4])};
          bg_default_ = false;
          // Skips the rest of the colour: for 48;2;10;20;30 k goes from 0 to 4, and the loop's own
          // step moves it past the blue value.
          k += 4;
        } else if (p == 38 && k + 4 < n.size() && n[k + 1] == 2) {
          // The foreground colour is checked for its form but not kept, as spaces are the only
          // characters drawn.
          k += 4;
        } else {
          return Fail("unknown SGR " + params);
        }
        if (n.empty()) break;
      }
      return true;
    case 'J':
      if (n.size() != 1 || n[0] != 2) return Fail("erase other than the whole display");
      for (Rgb& p : background_) p = bg_default_ ? kUnpainted : bg_;
      Redraw();
      return true;
    default:
      return Fail(std::string("unknown sequence ") + params + final);
  }
}

bool PixelScreen::Kitty(const std::string& body) {
  ++kitty_commands;
  const size_t semicolon = body.find(';');
  const std::string control = body.substr(0, semicolon);
  const std::string payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
  std::map<std::string, std::string> keys;
  std::stringstream in(control);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return Fail("kitty key without value: " + item);
    keys[item.substr(0, eq)] = item.substr(eq + 1);
  }
  if (keys["q"] != "2") return Fail("a kitty command that asks for replies: " + control);
  // Later chunks add only data; the first chunk's keys stay in pending_keys_ and decide what is
  // executed.
  if (pending_) {
    // A frame's chunks each name the frame (kitty 0.26 takes a chunk
    // without its action for one of a new image); other chunks only m, q.
    const bool frame = pending_keys_["a"] == "f";
    for (const char* k : {"a", "i", "r"})
      if (frame && (!keys.count(k) || keys[k] != pending_keys_[k]))
        return Fail(std::string("a frame's continuation chunk without its ") + k);
    for (const auto& [k, v] : keys)
      if (k != "m" && k != "q" && !(frame && (k == "a" || k == "i" || k == "r")))
        return Fail("a continuation chunk with key " + k);
    pending_data_ += payload;
  } else {
    pending_keys_ = keys;
    pending_data_ = payload;
  }
  if (payload.size() > 4096) return Fail("a chunk over 4096 bytes");
  // Chunks before the last must hold exactly 4096 characters, a multiple of 4, so the joined text
  // decodes as one piece of base64. 9000 characters arrive as 4096, 4096 and 808.
  pending_ = keys["m"] == "1";
  if (!pending_ && payload.size() % 4) return Fail("a last chunk not a multiple of 4");
  if (pending_ && payload.size() != 4096) return Fail("a chunk before the last not 4096 bytes");
  return pending_ ? true : KittyExecute();
}

// Runs on the first chunk's keys and the joined data. A number that is not given reads as 0, and a
// missing action becomes "t", which is refused below.
bool PixelScreen::KittyExecute() {
  std::map<std::string, std::string>& k = pending_keys_;
  auto number = [&](const char* key) { return k.count(key) ? atoi(k[key].c_str()) : 0; };
  const std::string action = k.count("a") ? k["a"] : "t";
  const int id = number("i");
  if (action == "d") {
    if (k["d"] != "I") return Fail("a deletion that keeps the image's data");
    // Deleting an id that is not there is no error.
    images_.erase(id);
    return true;
  }
  if (action != "T" && action != "f") return Fail("kitty action " + action);
  if (k["f"] != "24" || k["o"] != "z") return Fail("kitty data not zlib-compressed RGB");
  const int w = number("s"), h = number("v");
  std::string raw, pixels;
  if (!DecodeBase64(pending_data_, raw)) return Fail("bad base64");
  if (!Inflate(raw, size_t(w) * h * 3, pixels)) return Fail("bad zlib data or size");
  // Copies the w by h block into pixels at x0, y0 and leaves drawn alone. It checks no bounds: a
  // new image is made to size, and an edit is checked before the call.
  auto put = [&](Image& image, int x0, int y0) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Three bytes a pixel, row by row: with w = 640 the pixel at x = 2, y = 1 starts at byte
        // 1926.
        const size_t at = (size_t(y) * w + x) * 3;
        image.pixels[size_t(y0 + y) * image.width + x0 + x] =
            Rgb{uint8_t(pixels[at]), uint8_t(pixels[at + 1]), uint8_t(pixels[at + 2])};
      }
  };
  if (action == "T") {
    if (k["C"] != "1") return Fail("a placement that moves the cursor");
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h, Rgb{});
    put(image, 0, 0);
    image.placed = true;
    // A new placement shows at once; only later edits wait for Redraw.
    image.drawn = image.pixels;
    const int xo = number("X"), yo = number("Y");
    if (xo >= cw_ || yo >= ch_) return Fail("a pixel offset beyond the cell");
    // The cursor gives the cell and X, Y the pixels inside it. With 9x20 cells, column 4 and X = 4
    // give 40, and row 2 and Y = 10 give 50.
    image.x = column_ * cw_ + xo;
    image.y = row_ * ch_ + yo;
    if (image.x + w > width() || image.y + h > height()) return Fail("an image beyond the screen");
    // Sending an id again replaces the image it had, so the count of images does not grow.
    images_[id] = std::move(image);
    return true;
  }
  // a=f: replace a rectangle of the root frame.
  if (k["r"] != "1") return Fail("a frame edit of another frame than the first");
  auto it = images_.find(id);
  if (it == images_.end()) return Fail("an edit of an image that is not there");
  const int x0 = number("x"), y0 = number("y");
  if (x0 + w > it->second.width || y0 + h > it->second.height) return Fail("an edit beyond the image");
  put(it->second, x0, y0);
  return true;
}

bool PixelScreen::Sixel(const std::string& body) {
  const size_t q = body.find('q');
  if (q == std::string::npos) return Fail("a DCS that is not sixel");
  const std::vector<int> p = Numbers(body.substr(0, q));
  if (p.size() < 2 || p[1] != 1) return Fail("sixel without transparent zero bits (P2=1)");
  ++sixel_images;
  // With private registers each image starts with none defined, so using a colour left by an
  // earlier image fails below.
  if (private_registers_)
    for (auto& r : registers_) r[0] = r[1] = r[2] = -1;
  // The image starts at the corner of the cursor's cell, and the cursor is not moved by it.
  const int x0 = column_ * cw_, y0 = row_ * ch_;
  int x = 0, y = 0, colour = -1;
  int right = 0, bottom = 0;        // the image's extent, from its sixels
  std::vector<bool> painted;        // per screen pixel, by this image
  if (whole_cells) painted.assign(size_t(width()) * height(), false);
  size_t i = q + 1;
  auto number = [&]() {
    int v = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') v = v * 10 + (body[i++] - '0');
    return v;
  };
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') {
      ++i;
      std::vector<int> raster;
      raster.push_back(number());
      while (i < body.size() && body[i] == ';') {
        ++i;
        raster.push_back(number());
      }
      if (raster.size() < 2 || raster[0] != 1 || raster[1] != 1) return Fail("sixel aspect not 1:1");
    } else if (c == '#') {
      ++i;
      std::vector<int> v{number()};
      while (i < body.size() && body[i] == ';') {
        ++i;
        v.push_back(number());
      }
      // Checked before the number is used as an index. register_limit must not exceed 256, the
      // rows in registers_.
      if (v[0] >= register_limit)
        return Fail("colour register " + std::to_string(v[0]) + " beyond the terminal's " +
                    std::to_string(register_limit));
      // Five numbers define a register and one only selects it; both make it the current colour.
      // "#3;2;100;0;0" sets register 3 to full red and draws with it from then on.
      if (v.size() == 5) {
        if (v[1] != 2) return Fail("a colour not in RGB");
        for (int k = 0; k < 3; ++k) {
          if (v[2 + k] > 100) return Fail("a colour component over 100");
          registers_[v[0]][k] = v[2 + k];
        }
        ++register_definitions;
      } else if (v.size() != 1) {
        return Fail("a colour introducer of " + std::to_string(v.size()) + " numbers");
      }
      colour = v[0];
    } else if (c == '$') {
      // Back to the left edge of the same band of six rows, so another colour can be laid over it;
      // '-' below goes on to the next band.
      x = 0;
      ++i;
    } else if (c == '-') {
      x = 0;
      y += 6;
      ++i;
    } else if (c == '!' || (c >= '?' && c <= '~')) {
      int repeat = 1;
      if (c == '!') {
        ++i;
        repeat = number();
        if (i >= body.size() || body[i] < '?' || body[i] > '~') return Fail("a repeat without a sixel");
      }
      // The lowest bit is the top pixel: '@' gives 1, the top one alone, and '~' gives 63, all
      // six. '?' gives 0, which moves right without needing a colour.
      const int bits = body[i++] - '?';
      if (bits && colour < 0) return Fail("sixels before any colour");
      if (bits && registers_[colour][0] < 0) return Fail("a colour register used undefined");
      for (int r = 0; r < repeat; ++r, ++x) {
        // Blank sixels widen the image too, whereas bottom grows only with painted pixels.
        right = std::max(right, x + 1);
        for (int b = 0; b < 6; ++b) {
          if (!(bits >> b & 1)) continue;
          const int px = x0 + x, py = y0 + y + b;
          if (px >= width() || py >= height()) return Fail("a sixel beyond the screen");
          bottom = std::max(bottom, y + b + 1);
          background_[size_t(py) * width() + px] =
              Rgb{PercentTo8(registers_[colour][0]), PercentTo8(registers_[colour][1]),
                  PercentTo8(registers_[colour][2])};
          if (whole_cells) painted[size_t(py) * width() + px] = true;
        }
      }
    } else {
      return Fail(std::string("an unknown sixel byte ") + c);
    }
  }
  // Rounds the extent up to whole cells and clears what this image did not paint there. From x0 =
  // 0 with cells 9 wide, an image 10 wide covers up to 18. An image with no painted pixel clears
  // nothing.
  if (whole_cells && bottom > 0) {
    const int x1 = std::min(width(), (x0 + right + cw_ - 1) / cw_ * cw_);
    const int y1 = std::min(height(), (y0 + bottom + ch_ - 1) / ch_ * ch_);
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px)
        if (!painted[size_t(py) * width() + px]) background_[size_t(py) * width() + px] = kUnpainted;
  }
  return true;
}

}  // namespace graphics_test
