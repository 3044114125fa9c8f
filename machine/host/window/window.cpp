#include "machine/host/window/window.h"

#include <SDL.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/mman.h>
#include <termios.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "machine/host/text/colour.h"
#include "machine/host/pixels/keyboard.h"
#include "machine/host/text/last_words.h"
#include "machine/host/pixels/scaled_screen.h"
#include "machine/host/pixels/screen.h"
#include "machine/host/pixels/screenshot.h"
#include "machine/host/realtime/real_clock.h"
#include "machine/host/realtime/real_time_frontend.h"
#include "machine/host/window/x11_connection.h"

namespace host {

namespace {

constexpr int64_t kMillisecond = 1'000'000;
constexpr int64_t kSecond = RealClock::kSecond;
// Where SDL does the waiting: the longest wait before signals are let in.
constexpr int64_t kSignalSlice = 100 * kMillisecond;
// The window's first size: the text screen at 4:3, once.
constexpr int kInitialWidth = pixels::kTextWidth;
constexpr int kInitialHeight = pixels::kTextWidth * 3 / 4;

unsigned Modifiers(uint16_t mod) {
  unsigned m = 0;
  if (mod & KMOD_SHIFT) m |= pixels::kShift;
  if (mod & KMOD_CTRL) m |= pixels::kCtrl;
  if (mod & KMOD_ALT) m |= pixels::kAlt;
  if (mod & KMOD_NUM) m |= pixels::kNumLock;
  if (mod & KMOD_CAPS) m |= pixels::kCapsLock;
  return m;
}

// One code point from UTF-8 at `s`, advancing it; U+FFFD for a bad byte.
char32_t NextCodePoint(const unsigned char*& s) {
  unsigned c = *s++;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c >= 0x80 && more == 0) return 0xFFFD;
  char32_t u = more == 3 ? c & 7 : more == 2 ? c & 15 : more == 1 ? c & 31 : c;
  for (int i = 0; i < more; ++i) {
    if ((*s & 0xC0) != 0x80) return 0xFFFD;
    u = u << 6 | (*s++ & 0x3F);
  }
  return u;
}

class WindowFrontend : public RealTimeFrontend {
 public:
  // Signals are the guard's, as in the other frontends (SDL would make
  // SIGINT and SIGTERM a quit event); armed here, before SDL starts any
  // thread, so that every thread has them blocked.
  WindowFrontend(Pc& pc, std::unique_ptr<const Clock> clock)
      : RealTimeFrontend(pc, 1, std::move(clock)) {}
  ~WindowFrontend() override { Shut(); }

  // The window SDL opened for it.
  void Show(SDL_Window* window) {
    window_ = window;
    x11_fd_ = X11ConnectionFd(window_);
    const char* dir = getenv("NALVI_SCREENSHOTS");
    screenshots_ = dir && *dir ? dir : ".";
    SDL_StartTextInput();
  }
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  int64_t now() override { return clock_.Now() + skipped_; }

  void sleep_until(int64_t t, bool frame_due) override {
    if (frame_due) Present();
    Wait(t, false);
  }

  // Keys are taken as they come, like a keyboard's: `key_wanted` is for
  // input typed ahead, which a window has not.
  void poll_input(bool) override {
    SDL_Event event;
    while (window_ && SDL_PollEvent(&event)) Handle(event);
    CheckConnection();
  }

  // Once the window is closed no key can come.
  bool input_ended() const override { return window_ == nullptr; }

  void wait_input() override {
    Present();
    Wait(-1, true);
  }

  // The end of the run: the window shows the PC's last screen, and a
  // terminal the window was started from gets its last words, as the
  // terminal frontend leaves them there.
  void close() override {
    if (closed_) return;
    Present();
    closed_ = true;
    if (!isatty(1)) return;
    const char* term = getenv("TERM");
    const bool colours = term && *term && strcmp(term, "dumb") != 0;
    TextCells cells;
    for (int r = 0; r < kTextRows; ++r)
      for (int c = 0; c < kTextColumns; ++c) cells[r][c] = pc_.text_cell(c, r);
    std::string words;
    AppendLastWords(cells,
                    DetectColourDepth(getenv("COLORTERM"), term, getenv("TMUX"), getenv("STY")),
                    colours, words);
    // A terminal in its usual mode turns a line feed into CR LF itself.
    termios mode;
    if (tcgetattr(1, &mode) == 0 && (mode.c_oflag & OPOST) && (mode.c_oflag & ONLCR)) {
      std::string lines;
      for (size_t i = 0; i < words.size(); ++i)
        if (!(words[i] == '\r' && i + 1 < words.size() && words[i + 1] == '\n')) lines += words[i];
      words.swap(lines);
    }
    WriteOut(words.data(), words.size());
  }

  // The run-time error report: on standard output, and in the title.
  void standard_output(const char* text, size_t length) override {
    report_.append(text, length);
    WriteOut(text, length);
  }

  void WriteOut(const char* text, size_t length) {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::write(1, text + done, length - done);
      if (n > 0) done += size_t(n);
      else if (!(n < 0 && errno == EINTR)) break;
    }
  }

  // The window stays, with the PC's last screen and the run's status in
  // its title, until a key or its closing; an ending signal ends it at once.
  [[noreturn]] void exit(int status) override {
    close();
    if (int s = guard_.ending_signal()) {
      Shut();
      SignalGuard::DieBy(s);
    }
    ShowEnd(status);
    Shut();
    std::exit(status);
  }

 private:
  void Leave() override { Shut(); }

  // Until `fd` (if any) can be read or `nanoseconds` have passed, with the
  // signals let in meanwhile; a signal ends it early.
  void WaitReadable(int fd, int64_t nanoseconds) {
    pollfd p{fd, POLLIN, 0};
    WaitUntil(&p, fd >= 0 ? 1 : 0, now() + nanoseconds);
  }

  // ---- the end

  void ShowEnd(int status) {
    if (!window_) return;
    ended_ = true;
    std::string title = "nalvi: the run has ended, status " + std::to_string(status);
    std::string report = report_;
    while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) report.pop_back();
    if (!report.empty()) title += ": " + report;
    // Keys pressed before the end are not the one that closes the window;
    // those after the title says so are.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    SDL_SetWindowTitle(window_, title.c_str());
    Present();
    Wait(-1, true);
  }

  // ---- waiting

  // Until `deadline` (absolute PC time) or, with want_key, until a key is
  // queued; events are handled as they come and the cursor blinks.
  void Wait(int64_t deadline, bool want_key) {
    for (;;) {
      HandleSignals();
      CheckConnection();
      if (want_key && (!window_ || (ended_ ? dismissed_ : !pc_.keys.empty()))) return;
      int64_t t = now();
      if (!want_key && t >= deadline) return;
      if (!window_) {
        // The window is gone: nobody is watching, so time need not pass.
        skipped_ += deadline - t;
        continue;
      }
      // A blinking cursor or character changes at the next multiple of 8 frames.
      int64_t until = want_key ? -1 : deadline;
      bool blink = false;
      if (pc_.mode != kGraphicsMode) {
        int64_t next = pixels::NextBlinkChange(t);
        if (until < 0 || next < until) {
          until = next;
          blink = true;
        }
      }
      SDL_Event event;
      bool got;
      int64_t left = until < 0 ? kSecond : until - t;
      if (x11_fd_ >= 0) {
        // On X11, wait on the server connection itself: SDL's own wait is
        // woken by messages sent over a second connection, which may reach
        // the server after the window is gone, and Xlib ends the program
        // with status 1 for that. Whatever Xlib had read is handled first.
        got = SDL_PollEvent(&event) == 1;
        if (!got && left > 0) {
          WaitReadable(x11_fd_, std::min(left, kSecond));
          got = SDL_PollEvent(&event) == 1;
        }
      } else {
        // Elsewhere SDL waits, in whole milliseconds and short slices, and
        // signals are let in between; the last part of a millisecond is slept.
        WaitReadable(-1, 0);
        if (left >= kMillisecond) {
          got = SDL_WaitEventTimeout(&event, int(std::min(left, kSignalSlice) / kMillisecond)) == 1;
        } else {
          got = SDL_PollEvent(&event) == 1;
          if (!got && left > 0) WaitReadable(-1, left);
        }
      }
      if (got) {
        Handle(event);
        while (window_ && SDL_PollEvent(&event)) Handle(event);
      }
      if (blink && now() >= until) Present();
    }
  }

  // ---- signals

  // Ending signals are answered as in every frontend; either way the
  // process then dies by the signal.
  void HandleSignals() {
    AnswerEnding();
    if (guard_.TakeStop()) {
      Stop(false);
      repaint_ = true;
    }
    if (guard_.TakeContinued()) repaint_ = true;
    guard_.TakeResized();  // the terminal's size: not the window's
  }

  // ---- the display

  // The X server went away: the window is gone as if closed, and SDL's
  // video, whose every call now does nothing, is left alone to the end.
  void CheckConnection() {
    if (!window_ || !X11ConnectionLost()) return;
    static const char message[] = "nalvi: --window: the connection to the display was lost\n";
    ssize_t ignored = ::write(2, message, sizeof message - 1);
    (void)ignored;
    display_lost_ = true;
    PressCtrlBreak(pc_);
    window_ = nullptr;
    x11_fd_ = -1;
    canvas_ = nullptr;
    surface_ = nullptr;
  }

  // ---- events

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        Gone();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          Gone();
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   event.window.event == SDL_WINDOWEVENT_RESIZED ||
                   event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_RESTORED) {
          repaint_ = true;
          Present();
        }
        break;
      case SDL_KEYDOWN:
        KeyDown(event.key);
        break;
      case SDL_TEXTINPUT:
        Text(event.text.text);
        break;
      default:
        break;
    }
  }

  // Closing the window: the interrupt key, and the window goes at once.
  void Gone() {
    if (!window_) return;
    if (!ended_) PressCtrlBreak(pc_);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    x11_fd_ = -1;
    canvas_ = nullptr;
  }

  void KeyDown(const SDL_KeyboardEvent& key) {
    pending_ = Pending{};
    suppress_text_ = true;
    const uint16_t usage = uint16_t(key.keysym.scancode);
    const uint16_t mod = key.keysym.mod;
    const unsigned m = Modifiers(mod);
    // The frontend's own keys, never given to the PC.
    if ((m & pixels::kAlt) && !(m & pixels::kCtrl) &&
        (usage == pixels::usage::kEnter || usage == pixels::usage::kKeypadEnter)) {
      if (!key.repeat) ToggleFullScreen();
      return;
    }
    if ((m & pixels::kCtrl) && usage == pixels::usage::kF5) {
      if (!key.repeat) Screenshot();
      return;
    }
    // Once the run has ended, any other key closes the window (a modifier
    // alone is no key).
    if (ended_) {
      const bool modifier = (key.keysym.scancode >= SDL_SCANCODE_LCTRL &&
                             key.keysym.scancode <= SDL_SCANCODE_RGUI) ||
                            key.keysym.scancode == SDL_SCANCODE_CAPSLOCK ||
                            key.keysym.scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
                            key.keysym.scancode == SDL_SCANCODE_MODE;
      if (!key.repeat && !modifier) dismissed_ = true;
      return;
    }
    pixels::PcKey k = pixels::KeyForUsage(usage, m);
    // Right Alt alone may be AltGr, which types a character of the user's
    // layout: wait for the text, and take it as Alt only when it is the
    // key's own US character.
    if ((mod & KMOD_RALT) && !(mod & KMOD_LALT) && !(m & pixels::kCtrl)) {
      pixels::PcKey plain = pixels::KeyForUsage(usage, m & ~unsigned(pixels::kAlt));
      if (plain.typed) {
        pending_ = Pending{true, uint8_t(plain.word >> 8), char32_t(plain.word & 0xFF), k.word};
        suppress_text_ = false;
        return;
      }
    }
    if (k.typed) {
      // The character comes as text, in the user's layout.
      pending_ = Pending{true, uint8_t(k.word >> 8), 0, 0};
      suppress_text_ = false;
      return;
    }
    if (k.ctrl_break) {
      PressCtrlBreak(pc_);
      return;
    }
    if (k.word) {
      QueueKey(pc_, k.word);
      return;
    }
    // A key the table does not know, without Ctrl or Alt: its text, if any
    // (an input method, a character typed by a tool), still counts.
    if (!(m & (pixels::kCtrl | pixels::kAlt))) suppress_text_ = false;
  }

  void Text(const char* utf8) {
    if (suppress_text_ || ended_) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
      char32_t c = NextCodePoint(s);
      uint16_t word = 0;
      if (pending_.active && pending_.alt_word && c == pending_.us_character) {
        word = pending_.alt_word;
      } else {
        uint8_t scan = pending_.active ? pending_.scan : pixels::ScanCodeForText(c);
        word = pixels::KeyForText(c, scan);
      }
      pending_ = Pending{};
      if (word) QueueKey(pc_, word);
    }
  }

  void ToggleFullScreen() {
    if (!window_) return;
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!full) SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Back to the window's own size, where the video driver does not do it.
    if (full && windowed_width_ > 0) SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
    repaint_ = true;
    Present();
  }

  void Screenshot() {
    std::string error;
    std::string path = pixels::SaveScreenshot(pc_, FrameAt(now()), screenshots_, error);
    if (path.empty())
      fprintf(stderr, "nalvi: screenshot not saved: %s\n", error.c_str());
    else
      fprintf(stderr, "nalvi: screenshot saved as %s\n", path.c_str());
  }

  // ---- drawing

  // Brings the window up to date with the PC's screen: only the lines that
  // changed are drawn and sent, unless the window or the mode changed.
  void Present() {
    if (!window_) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    bool all = repaint_ || surface != surface_ || surface->w != surface_width_ ||
               surface->h != surface_height_;
    if (all) Canvas(surface);
    repaint_ = false;
    std::vector<SDL_Rect> rects;
    if (canvas_->format->BytesPerPixel != 4) {
      // No 32-bit pixels to draw into: black.
      if (all) {
        SDL_FillRect(canvas_, nullptr, SDL_MapRGB(canvas_->format, 0, 0, 0));
        rects.push_back(SDL_Rect{0, 0, surface->w, surface->h});
      }
    } else {
      const SDL_PixelFormat* f = canvas_->format;
      pixels::Target target;
      target.width = canvas_->w;
      target.height = canvas_->h;
      target.pitch = size_t(canvas_->pitch);
      target.r_shift = f->Rshift;
      target.g_shift = f->Gshift;
      target.b_shift = f->Bshift;
      target.r_loss = f->Rloss;
      target.g_loss = f->Gloss;
      target.b_loss = f->Bloss;
      target.opaque = f->Amask;
      drawn_.clear();
      if (SDL_MUSTLOCK(canvas_)) SDL_LockSurface(canvas_);
      target.pixels = static_cast<uint8_t*>(canvas_->pixels);
      screen_.Update(pc_, FrameAt(now()), target, all, drawn_);
      if (SDL_MUSTLOCK(canvas_)) SDL_UnlockSurface(canvas_);
      for (const pixels::Rect& r : drawn_) rects.push_back(SDL_Rect{r.x, r.y, r.width, r.height});
    }
    if (rects.empty()) return;
    if (canvas_ != surface) {
      for (SDL_Rect& r : rects) SDL_BlitSurface(canvas_, &r, surface, &r);
    }
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
  }

  // What the picture is drawn into: the window's surface itself when it has
  // 32-bit pixels; otherwise a surface of our own, then converted by SDL.
  void Canvas(SDL_Surface* surface) {
    surface_ = surface;
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    if (own_canvas_) SDL_FreeSurface(own_canvas_);
    own_canvas_ = nullptr;
    canvas_ = surface;
    if (surface->format->BytesPerPixel != 4) {
      own_canvas_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                   SDL_PIXELFORMAT_XRGB8888);
      if (own_canvas_) canvas_ = own_canvas_;
    }
  }

  void Shut() {
    if (own_canvas_) SDL_FreeSurface(own_canvas_);
    own_canvas_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO) && !display_lost_) SDL_Quit();
  }

  struct Pending {
    bool active = false;        // a key that types a character is down
    uint8_t scan = 0;           // its scan code
    char32_t us_character = 0;  // with Right Alt: its US character
    uint16_t alt_word = 0;      // with Right Alt: its Alt word
  };

  bool display_lost_ = false;   // the X server went away
  int64_t skipped_ = 0;  // time let pass without waiting, once the window is gone
  SDL_Window* window_ = nullptr;
  int x11_fd_ = -1;  // the X server connection, or -1 when not on X11
  bool closed_ = false;
  bool ended_ = false;      // the run is over; the window shows its end
  bool dismissed_ = false;  // and a key asked to close it
  std::string report_;      // what the program wrote on standard output
  std::string screenshots_;
  Pending pending_;
  bool suppress_text_ = true;
  int windowed_width_ = 0, windowed_height_ = 0;

  // What the window shows.
  pixels::ScaledScreen screen_;
  std::vector<pixels::Rect> drawn_;  // the rectangles the last Present drew
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* canvas_ = nullptr;
  SDL_Surface* own_canvas_ = nullptr;
  int surface_width_ = 0, surface_height_ = 0;
  bool repaint_ = true;
};

}  // namespace

std::string RealDisplayDrivers(const char* requested, const char* display, const char* wayland,
                               std::string& error) {
  std::string drivers;
  auto add = [&](std::string_view name) {
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  };
  if (requested && *requested) {
    std::string_view list = requested;
    while (!list.empty()) {
      std::string_view name = list.substr(0, list.find(','));
      list.remove_prefix(std::min(list.size(), name.size() + 1));
      if (strncasecmp(name.data(), "x11", name.size()) == 0 && name.size() == 3) add("x11");
      if (strncasecmp(name.data(), "wayland", name.size()) == 0 && name.size() == 7) add("wayland");
    }
    if (drivers.empty())
      error = std::string("no display to open a window on (SDL_VIDEODRIVER=") + requested +
              " names neither x11 nor wayland)";
    return drivers;
  }
  if (display && *display) add("x11");
  if (wayland && *wayland) add("wayland");
  if (drivers.empty())
    error = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
  return drivers;
}

namespace {

// Standard error into a memory file while SDL looks for its display, so
// that what Xlib or libwayland print on the way (an X server's refusal,
// say) becomes part of the one line that says why there is no window.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    saved_ = dup(2);
    memory_ = memfd_create("nalvi-stderr", MFD_CLOEXEC);
    if (saved_ < 0 || memory_ < 0 || dup2(memory_, 2) < 0) Release();
  }
  ~CapturedStandardError() { Release(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  // Standard error back; what was said meanwhile, lines joined by "; ".
  std::string Take() {
    std::string text;
    if (memory_ >= 0) {
      char buffer[4096];
      ssize_t n;
      off_t at = 0;
      while ((n = pread(memory_, buffer, sizeof buffer, at)) > 0 && text.size() < 65536) {
        text.append(buffer, size_t(n));
        at += n;
      }
    }
    Release();
    std::string joined;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
      if (!line.empty()) {
        if (!joined.empty()) joined += "; ";
        joined += line;
      }
      start = end + 1;
    }
    return joined;
  }
  // Standard error back, and what was said meanwhile said there after all.
  void PassOn() {
    std::string text = Take();
    if (!text.empty()) {
      text += '\n';
      ssize_t ignored = ::write(2, text.data(), text.size());
      (void)ignored;
    }
  }

 private:
  void Release() {
    if (saved_ >= 0) {
      dup2(saved_, 2);
      ::close(saved_);
    }
    if (memory_ >= 0) ::close(memory_);
    saved_ = memory_ = -1;
  }
  int saved_ = -1, memory_ = -1;
};

// "cannot open a window on DISPLAY=:1: " and what was said why.
std::string CannotOpen(CapturedStandardError& said) {
  std::string where;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = getenv(name);
    if (!value || !*value) continue;
    where += where.empty() ? " on " : " or ";
    where += std::string(name) + "=" + value;
  }
  std::string text = said.Take();
  std::string sdl = SDL_GetError();
  return "cannot open a window" + where + ": " + (text.empty() ? sdl : text + " (" + sdl + ")");
}

}  // namespace

std::unique_ptr<Frontend> OpenWindowFrontend(Pc& pc, std::unique_ptr<const Clock> clock,
                                             std::string& error) {
  // Signals are the guard's, as in the other frontends (SDL would make
  // SIGINT and SIGTERM a quit event); armed by the frontend's core before
  // SDL starts any thread, so that every thread has them blocked.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  auto frontend = std::make_unique<WindowFrontend>(pc, std::move(clock));
  // Nearest neighbour everywhere; the program's keys are its own.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // The window's own pixels, sent as they are (X11's shared memory images):
  // no GL context, whose threads and uploads a frame of this size does not need.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  CapturedStandardError said;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = CannotOpen(said);
    return nullptr;
  }
  SDL_Window* window = SDL_CreateWindow("nalvi", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kInitialWidth, kInitialHeight, SDL_WINDOW_RESIZABLE);
  if (!window) {
    error = CannotOpen(said);
    SDL_Quit();
    return nullptr;
  }
  said.PassOn();
  SDL_SetWindowMinimumSize(window, 160, 120);
  frontend->Show(window);
  return frontend;
}

}  // namespace host
