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
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "machine/host/pc/frontend.h"
#include "machine/host/pc/pc.h"
#include "machine/host/pc/retrace.h"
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

  void close() override { pc_.console_closed = true; }

  void standard_output(const char* text, size_t length) override {
    web_standard_output(text, length);
  }

  // The line that says in words what failed goes beside the report.
  [[noreturn]] void exit(int status) override {
    if (!pc_.standard_error.empty())
      web_standard_error(pc_.standard_error.data(), pc_.standard_error.size());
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

// The screen as the page last painted it.
uint8_t screen_pixels[pixels::kMaxWidth * pixels::kMaxHeight * 4];
pixels::ScreenSize painted{};
int64_t painted_phase = -1;
uint64_t painted_generation = ~uint64_t(0);  // the PC's generation painted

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
  the_web_pc.keys.push_back(key.word);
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
  if (pc.generation == painted_generation && phase == painted_phase) return 0;
  painted = pixels::RenderScreen(pc, frame, screen_pixels);
  painted_generation = pc.generation;
  painted_phase = phase;
  return 1;
}

// Files the program has open: answers not yet offered as a download.
EMSCRIPTEN_KEEPALIVE int web_files_open() { return int(host::the_web_pc.handles.size()); }

EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen_pixels() { return host::screen_pixels; }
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
