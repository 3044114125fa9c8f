// The web page's PC: the emulated PC compiled to WebAssembly, its screen on a
// canvas, its keys from the page, its files in the browser's memory.
//
// The program runs on the page's one thread. Where it waits (a retrace, a
// key) this frontend hands the thread back to the browser through Asyncify
// and is resumed by a timer or by a key; imports.js is the other half, the
// page (index.html) paints and types.
#include <dirent.h>
#include <emscripten.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "machine/host/pc/changes.h"
#include "machine/host/pc/frontend.h"
#include "machine/host/pc/pc.h"
#include "machine/host/pc/retrace.h"
#include "machine/host/pc/characters.h"
#include "machine/host/pixels/keyboard.h"
#include "machine/host/pixels/screen.h"
#include "machine/host/web/shipped_files.h"
#include "machine/machine.h"

extern "C" {
// imports.js. These three give the thread to the browser until they return.
void web_sleep_until(double deadline_ms);  // performance.now() time
void web_wait_key();                       // until the page has typed a key
void web_halt(int status);                 // never returns
// These return at once.
void web_ready(double origin_ms);
void web_retrace(double frame, int mode);
void web_standard_output(const char* text, size_t length);
void web_standard_error(const char* text, size_t length);
void web_offer_file(const char* name, const uint8_t* data, size_t size);
}

namespace host {
namespace {

constexpr double kNanosecondsPerMillisecond = 1e6;

class WebFrontend : public Frontend {
 public:
  explicit WebFrontend(Pc& pc) : pc_(pc), origin_ms_(emscripten_get_now()) {}

  double origin_ms() const { return origin_ms_; }

  // The files the page starts with, and what they hold now: a file whose
  // bytes differ from these has been written by the PC.
  void NoteFile(const std::string& name, std::string bytes) { known_[name] = std::move(bytes); }

  // performance.now() is monotonic; the PC's time counts from the page's start.
  int64_t now() override {
    return int64_t((emscripten_get_now() - origin_ms_) * kNanosecondsPerMillisecond);
  }

  // An absolute deadline: a late wake-up is not carried into the next one.
  void sleep_until(int64_t t, bool frame_due) override {
    LookAtFiles(false);
    while (now() < t) web_sleep_until(origin_ms_ + double(t) / kNanosecondsPerMillisecond);
    if (frame_due) web_retrace(double(FrameAt(t)), pc_.mode);
  }

  // Keys are put into the PC's buffer by the page as they are typed.
  void poll_input(bool) override {}

  void wait_input() override {
    LookAtFiles(false);
    while (pc_.keys.empty()) web_wait_key();
  }

  // A page can always be typed on.
  bool input_ended() const override { return false; }

  void close() override {}

  void standard_output(const char* text, size_t length) override {
    web_standard_output(text, length);
  }

  // The line that says in words what failed goes beside the report.
  void standard_error(const char* text, size_t length) override {
    web_standard_error(text, length);
  }

  [[noreturn]] void exit(int status) override {
    LookAtFiles(true);
    for (;;) web_halt(status);
  }

 private:
  // A file is offered for download when the PC has closed its last open file
  // and the file's bytes changed, and at the end for files still open.
  void LookAtFiles(bool at_end) {
    size_t open = pc_.handles.size();
    if ((open == 0 && open_before_ > 0) || at_end) OfferChangedFiles();
    open_before_ = open;
  }

  void OfferChangedFiles() {
    DIR* directory = opendir(".");
    if (!directory) return;
    while (dirent* entry = readdir(directory)) {
      std::string name = entry->d_name;
      struct stat st;
      if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::string bytes;
      if (!ReadWhole(name, bytes)) continue;
      auto known = known_.find(name);
      if (known != known_.end() && known->second == bytes) continue;
      web_offer_file(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      known_[name] = std::move(bytes);
    }
    closedir(directory);
  }

  static bool ReadWhole(const std::string& name, std::string& bytes) {
    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(got));
    ::close(fd);
    return got == 0;
  }

  Pc& pc_;
  double origin_ms_;
  size_t open_before_ = 0;
  std::map<std::string, std::string> known_;
};

Pc the_web_pc;
WebFrontend* frontend = nullptr;

// The screen as the page last painted it, and the next picture drawn
// before it is compared with that.
constexpr size_t kPixelBytes = size_t(pixels::kMaxWidth) * pixels::kMaxHeight * 4;
uint8_t screen_pixels[kPixelBytes];
uint8_t drawn[kPixelBytes];
pixels::ScreenSize painted{};
// The pixel rows of the last paint that differ from the one before.
int changed_top = 0, changed_bottom = 0;
// The text screen as Unicode, row by row, for the page's text of it.
uint16_t text[kTextColumns * kTextRows];
int64_t painted_phase = -1;
uint64_t painted_generation = ~uint64_t(0);  // the PC's generation painted
uint8_t painted_cursor_row = 0xFF;
ScreenChanges changes;

// A character with the blink bit on the text page: then every row changes
// with the blink phase.
bool AnyBlinkingCell(const Pc& pc) {
  for (int row = 0; row < kTextRows; ++row)
    for (int column = 0; column < kTextColumns; ++column)
      if (pc.text_cell(column, row) & 0x8000) return true;
  return false;
}

// The screen scaled sharply to the canvas's size in device pixels: each of
// the PC's pixels covers exactly its share of the canvas, so every row is as
// high as every other; a canvas pixel that two of them share blends the
// two by how much of it each covers. For each canvas column (or row): the
// first PC column it covers and that one's share of it, of 256.
struct Span {
  uint16_t from;
  uint16_t weight;
};
constexpr int kMaxScaled = 16384;
Span spans_x[kMaxScaled], spans_y[kMaxScaled];
uint32_t* scaled = nullptr;
int scaled_width = 0, scaled_height = 0;
int scaled_top = 0, scaled_bottom = 0;  // the canvas rows the last scaling drew

// Canvas pixels `to` over `from` PC pixels, to >= from.
void MakeSpans(Span* spans, int from, int to) {
  for (int i = 0; i < to; ++i) {
    // Canvas pixel i covers [i, i + 1) * from / to of the PC's pixels.
    int64_t start = int64_t(i) * from, end = int64_t(i + 1) * from;
    int first = int(start / to);
    int64_t boundary = int64_t(first + 1) * to;
    uint16_t weight = end <= boundary ? 256 : uint16_t(((boundary - start) * 256 + from / 2) / from);
    spans[i] = {uint16_t(first), weight};
  }
}

// Each colour (ca * weight + cb * (256 - weight) + 128) >> 8, red and blue
// in one product and green in another: each sum stays below 2^16 and so
// within its own field.
uint32_t Blend(uint32_t a, uint32_t b, unsigned weight) {
  if (weight >= 256) return a;
  unsigned rest = 256 - weight;
  uint32_t red_blue = ((a & 0xFF00FFu) * weight + (b & 0xFF00FFu) * rest + 0x800080u) >> 8;
  uint32_t green = ((a & 0xFF00u) * weight + (b & 0xFF00u) * rest + 0x8000u) >> 8;
  return 0xFF000000u | (red_blue & 0xFF00FFu) | (green & 0xFF00u);
}

// One row of the screen scaled across to the canvas's width.
uint32_t across[2][kMaxScaled];
void ScaleAcross(const uint32_t* from, int width, uint32_t* to) {
  for (int x = 0; x < scaled_width; ++x) {
    Span sx = spans_x[x];
    int right = sx.from + 1 < width ? sx.from + 1 : sx.from;
    to[x] = Blend(from[sx.from], from[right], sx.weight);
  }
}

// Each PC row is scaled across once a paint: the two used last are kept,
// where they were scaled to (a canvas row, or the row of `across` of their
// place here); a new one replaces the one used less recently.
int kept_row[2];
const uint32_t* kept[2];
int oldest;
const uint32_t* ScaledAcross(int pc_row, uint32_t* into) {
  for (int k = 0; k < 2; ++k) {
    if (kept_row[k] != pc_row) continue;
    oldest = 1 - k;
    return kept[k];
  }
  if (!into) into = across[oldest];
  ScaleAcross(reinterpret_cast<const uint32_t*>(screen_pixels) + size_t(pc_row) * painted.width,
              painted.width, into);
  kept_row[oldest] = pc_row;
  kept[oldest] = into;
  oldest = 1 - oldest;
  return into;
}

// Scales the PC rows [top, bottom) of `screen_pixels` into `scaled`, and the canvas
// rows they touch.
void Scale(int top, int bottom) {
  // A canvas row touches its first PC row and, when it blends, the next.
  scaled_top = 0;
  while (scaled_top < scaled_height &&
         spans_y[scaled_top].from + (spans_y[scaled_top].weight < 256) < top)
    ++scaled_top;
  scaled_bottom = scaled_top;
  while (scaled_bottom < scaled_height && spans_y[scaled_bottom].from < bottom)
    ++scaled_bottom;
  kept_row[0] = kept_row[1] = -1;
  // A canvas row that shows one PC row whole is that row scaled across; one
  // that two share blends the two.
  for (int y = scaled_top; y < scaled_bottom; ++y) {
    Span sy = spans_y[y];
    uint32_t* row = scaled + size_t(y) * size_t(scaled_width);
    if (sy.weight >= 256) {
      const uint32_t* whole = ScaledAcross(sy.from, row);
      if (whole != row) memcpy(row, whole, size_t(scaled_width) * 4);
      continue;
    }
    const uint32_t* upper = ScaledAcross(sy.from, nullptr);
    const uint32_t* lower = ScaledAcross(sy.from + 1 < painted.height ? sy.from + 1 : sy.from, nullptr);
    for (int x = 0; x < scaled_width; ++x) row[x] = Blend(upper[x], lower[x], sy.weight);
  }
}

bool WriteFile(const char* name, const uint8_t* data, size_t size) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, data, size) == ssize_t(size);
  return ::close(fd) == 0 && ok;
}

}  // namespace
}  // namespace host

// ---- what the page calls ---------------------------------------------------

extern "C" {

// A key pressed on the page: its HID usage id, the pixels::Modifier bits
// held, and the character the user's layout typed (0 if none). Returns 1
// when the key is the PC's (the page then keeps it from the browser).
EMSCRIPTEN_KEEPALIVE int web_key(int usage, int modifiers, int character) {
  using namespace host;
  pixels::PcKey key = pixels::KeyForUsage(uint16_t(usage), unsigned(modifiers));
  if (key.ctrl_break) {
    PressCtrlBreak(the_web_pc);
    return 1;
  }
  if (key.typed && character > 0) {
    uint16_t word = pixels::KeyForText(char32_t(character), uint8_t(key.word >> 8));
    if (word != 0) key.word = word;
  }
  if (key.word == 0) return 0;
  QueueKey(the_web_pc, key.word);
  return 1;
}

// A character typed as text (an on-screen keyboard, an input method):
// returns 1 when code page 437 has it and the PC took it as a key.
EMSCRIPTEN_KEEPALIVE int web_text(int code_point) {
  using namespace host;
  if (code_point <= 0) return 0;
  char32_t c = char32_t(code_point);
  uint16_t word = pixels::KeyForText(c, pixels::ScanCodeForText(c));
  if (word == 0) return 0;
  the_web_pc.keys.push_back(word);
  return 1;
}

// Draws the screen into the pixel buffer if it changed since the last call;
// returns 1 when it did. web_screen_* then say where and how large.
EMSCRIPTEN_KEEPALIVE int web_paint() {
  using namespace host;
  Pc& pc = the_web_pc;
  if (!frontend) return 0;
  int64_t frame = FrameAt(frontend->now());
  // Blinking cursor and characters change every 8 frames in text mode.
  int64_t phase = pc.mode == kGraphicsMode ? 0 : frame / pixels::kCursorBlinkFrames;
  bool written = pc.generation != painted_generation;
  if (!written && phase == painted_phase) return 0;
  if (written) changes.Look(pc);
  // With the mode, its size and the colours as they were, only the rows
  // written can differ: in mode 13h its written rows; in text mode the text
  // rows written and the cursor's, before and after (which alone change
  // when it blinks), unless characters blink too.
  int first = 0, end = pixels::kMaxHeight;
  bool same = pixels::ScreenSizeOf(pc) == painted &&
              !(written && (changes.mode_set() || changes.palette_changed()));
  if (same && pc.mode == kGraphicsMode) {
    first = written ? changes.first_row() : 0;
    end = written ? changes.last_row() + 1 : 0;
  } else if (same && pc.cursor_row < kTextRows && painted_cursor_row < kTextRows &&
             !AnyBlinkingCell(pc)) {
    int top = pc.cursor_row < painted_cursor_row ? pc.cursor_row : painted_cursor_row;
    int bottom = pc.cursor_row < painted_cursor_row ? painted_cursor_row : pc.cursor_row;
    for (int row = 0; written && row < kTextRows; ++row) {
      if (!changes.text_row_changed(row)) continue;
      if (row < top) top = row;
      if (row > bottom) bottom = row;
    }
    first = top * pixels::kCellHeight;
    end = (bottom + 1) * pixels::kCellHeight;
  }
  pixels::ScreenSize size = pixels::RenderScreen(pc, frame, drawn, first, end);
  if (!same) first = 0, end = size.height;
  // Only the rows that differ are handed to the canvas.
  size_t row_bytes = size_t(size.width) * 4;
  changed_top = size.height;
  changed_bottom = 0;
  for (int y = first; y < end && y < size.height; ++y) {
    const uint8_t* from = drawn + y * row_bytes;
    uint8_t* to = screen_pixels + y * row_bytes;
    if (size == painted && memcmp(from, to, row_bytes) == 0) continue;
    memcpy(to, from, row_bytes);
    if (changed_top > y) changed_top = y;
    changed_bottom = y + 1;
  }
  painted = size;
  painted_generation = pc.generation;
  painted_phase = phase;
  painted_cursor_row = pc.cursor_row;
  return changed_bottom > changed_top;
}

// The performance.now() time of the next change of the cursor's blink.
EMSCRIPTEN_KEEPALIVE double web_next_blink() {
  using namespace host;
  if (!frontend) return 0;
  int64_t phase = FrameAt(frontend->now()) / pixels::kCursorBlinkFrames + 1;
  return frontend->origin_ms() +
         double(FrameStart(phase * pixels::kCursorBlinkFrames)) / kNanosecondsPerMillisecond;
}

EMSCRIPTEN_KEEPALIVE int web_changed_top() { return host::changed_top; }
EMSCRIPTEN_KEEPALIVE int web_changed_bottom() { return host::changed_bottom; }

// The text screen's characters as Unicode (80x25 UTF-16 code units), the
// cursor (row * 256 + column) and the video mode.
EMSCRIPTEN_KEEPALIVE const uint16_t* web_text_screen() {
  using namespace host;
  for (int row = 0; row < kTextRows; ++row)
    for (int column = 0; column < kTextColumns; ++column)
      text[row * kTextColumns + column] =
          uint16_t(Cp437ToUnicode(uint8_t(the_web_pc.text_cell(column, row))));
  return text;
}
EMSCRIPTEN_KEEPALIVE int web_cursor() {
  return host::the_web_pc.cursor_row * 256 + host::the_web_pc.cursor_column;
}
EMSCRIPTEN_KEEPALIVE int web_mode() { return host::the_web_pc.mode; }

// Files the program has open: answers not yet offered as a download.
EMSCRIPTEN_KEEPALIVE int web_files_open() { return int(host::the_web_pc.handles.size()); }

EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen_pixels() { return host::screen_pixels; }

// The canvas's size in device pixels, at least the screen's: the next
// web_scale draws all of it. Returns 0 when the size is refused.
EMSCRIPTEN_KEEPALIVE int web_scale_to(int width, int height) {
  using namespace host;
  if (painted.width == 0 || width < painted.width || height < painted.height ||
      width > kMaxScaled || height > kMaxScaled)
    return 0;
  if (width != scaled_width || height != scaled_height) {
    free(scaled);
    scaled = static_cast<uint32_t*>(malloc(size_t(width) * size_t(height) * 4));
    scaled_width = scaled ? width : 0;
    scaled_height = scaled ? height : 0;
    if (!scaled) return 0;
  }
  MakeSpans(spans_x, painted.width, width);
  MakeSpans(spans_y, painted.height, height);
  return 1;
}
// Scales the screen's rows [top, bottom) to the canvas; returns where the
// canvas's pixels are. web_scaled_top and _bottom say which of its rows.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_scale(int top, int bottom) {
  host::Scale(top, bottom);
  return reinterpret_cast<const uint8_t*>(host::scaled);
}
EMSCRIPTEN_KEEPALIVE int web_scaled_top() { return host::scaled_top; }
EMSCRIPTEN_KEEPALIVE int web_scaled_bottom() { return host::scaled_bottom; }
EMSCRIPTEN_KEEPALIVE int web_screen_width() { return host::painted.width; }
EMSCRIPTEN_KEEPALIVE int web_screen_height() { return host::painted.height; }

}  // extern "C"

// The page's PC is switched on once, when the page has loaded.
int main() {
  using namespace host;
  static WebFrontend web(the_web_pc);
  Reset(the_web_pc);
  the_web_pc.frontend = &web;
  the_pc = &the_web_pc;
  frontend = &web;
  for (size_t i = 0; i < web::kShippedFileCount; ++i) {
    const web::ShippedFile& file = web::kShippedFiles[i];
    if (!WriteFile(file.name, file.data, file.size)) {
      fprintf(stderr, "cannot write %s to the page's file system\n", file.name);
      return 1;
    }
    web.NoteFile(file.name, std::string(reinterpret_cast<const char*>(file.data), file.size));
  }
  web_ready(web.origin_ms());
  ProgramMain();
}
