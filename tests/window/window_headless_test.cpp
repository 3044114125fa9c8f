// The window frontend on SDL's offscreen video driver: after each step of a
// journey (every key wait of the form, frames of the finale) the window's
// pixels equal the PC's screen worked out independently (reference_screen),
// scaled by area into the picture's place, black around it; at the first
// size and after a resize. Its keys, its screenshots, full screen, closing.
#include <SDL.h>
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/host/pc/pc.h"
#include "machine/machine.h"
#include "tools/png_reader/png_reader.h"
#include "machine/host/pixels/scaled_screen.h"
#include "machine/host/realtime/real_clock.h"
#include "machine/host/window/window.h"
#include "reference_screen.h"
#include "tests/support/pc_writes.h"
#include "tests/support/scratch_dir.h"
#include "tools/record/session.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- drivers

// Only drivers that show a window to a person: x11 and wayland.
TEST(WindowDrivers, OnlyX11AndWayland) {
  struct Case {
    const char *requested, *display, *wayland, *want;
  };
  const Case cases[] = {
      {nullptr, ":0", nullptr, "x11"},
      {nullptr, nullptr, "wayland-0", "wayland"},
      {nullptr, ":0", "wayland-0", "x11,wayland"},
      {"", ":0", "", "x11"},
      {nullptr, nullptr, nullptr, ""},
      {nullptr, "", "", ""},
      {"wayland", ":0", nullptr, "wayland"},
      {"X11,offscreen", nullptr, nullptr, "x11"},
      {"offscreen,dummy", ":0", "wayland-0", ""},
      {"kmsdrm", ":0", nullptr, ""},
      {"x1,x111,waylandx", ":0", nullptr, ""},
      {",", ":0", nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    std::string got = host::RealDisplayDrivers(c.requested, c.display, c.wayland, error);
    EXPECT_EQ(got, c.want) << (c.requested ? c.requested : "(unset)");
    EXPECT_EQ(error.empty(), !got.empty()) << error;
  }
}

// ---------------------------------------------------------------- pixels

// What the window must show: the screen scaled into the picture's place
// (the largest 4:3 that fits, centred), black around.
reference::Image Expected(const reference::Image& screen, int width, int height) {
  const host::pixels::Rect place = host::pixels::FitPicture(width, height);
  return reference::Scaled(screen, width, height, place.x, place.y, place.width, place.height);
}

// The SDL window the frontend opened, as SDL knows it: by the ID its first
// events carry (the frontend has handled none yet).
SDL_Window* OpenedWindow(uint32_t& id) {
  SDL_PumpEvents();
  SDL_Event events[32];
  int n = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < n; ++i) {
    if (SDL_Window* window = SDL_GetWindowFromID(events[i].window.windowID)) {
      id = events[i].window.windowID;
      return window;
    }
  }
  return nullptr;
}

// The PC's time as the test sets it.
class TestClock : public host::Clock {
 public:
  explicit TestClock(const int64_t& time) : time_(time) {}
  int64_t Now() const override { return time_; }

 private:
  const int64_t& time_;
};

reference::Image WindowPixels(SDL_Window* window) {
  reference::Image image;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return image;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
  if (!rgb) return image;
  image.width = rgb->w;
  image.height = rgb->h;
  for (int y = 0; y < rgb->h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(rgb->pixels) + size_t(y) * rgb->pitch;
    for (int x = 0; x < rgb->w; ++x)
      image.pixels.push_back(reference::Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]});
  }
  SDL_FreeSurface(rgb);
  return image;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WindowPixelsTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    host::Reset(pc_);
    ASSERT_FALSE(scratch_.path().empty());
    // Screenshots, if a test takes one, go to the test's folder.
    setenv("NALVI_SCREENSHOTS", dir_.c_str(), 1);
    std::string error;
    frontend_ = host::OpenWindowFrontend(pc_, std::make_unique<TestClock>(time_), error);
    unsetenv("NALVI_SCREENSHOTS");
    ASSERT_TRUE(frontend_) << error;
    pc_.frontend = frontend_.get();
    window_ = OpenedWindow(window_id_);
    ASSERT_TRUE(window_);
  }
  void TearDown() override { frontend_.reset(); }

  // Shows the PC state of `from` at its frame; compares the window.
  void ShowAndCompare(const host::Pc& from, int64_t frame, const std::string& step) {
    pc_writes::CopyScreen(pc_, from);
    time_ = host::FrameStart(frame);
    frontend_->sleep_until(time_, true);  // a frame is due: the window presents
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    reference::Image screen = reference::Screen(pc_, frame);
    std::string diff = reference::Compare(Expected(screen, width, height), WindowPixels(window_), 1);
    EXPECT_EQ(diff, "") << step << " in a " << width << "x" << height << " window";
  }

  host::Pc pc_;
  int64_t time_ = 0;
  std::unique_ptr<host::Frontend> frontend_;
  SDL_Window* window_ = nullptr;
  uint32_t window_id_ = 0;
  test::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
};

TEST_F(WindowPixelsTest, EveryStepOfAJourneyAtTwoSizes) {
  std::string error;
  std::vector<uint16_t> keys;
  ASSERT_TRUE(record::ParseKeys(ReadFile(fs::path(NALVI_SOURCE_DIR) / "tests/journeys/typical.keys"),
                                keys, error))
      << error;
  keys.push_back(0x1C0D);  // the wait after the form
  // The finale in its own colours and font when the build made them.
  for (const char* name : {"softrock.fnt", "pallette.col"}) {
    fs::path from = fs::path(NALVI_ASSETS_DIR) / name;
    if (fs::exists(from)) fs::copy_file(from, dir_ / name);
  }

  // The journey on the headless PC; the window shown and checked at each step.
  record::Session session(dir_.string(), keys);
  session.stop_finale_at = 400;
  int checked = 0;
  auto check = [&](const std::string& step) {
    int64_t frame = session.Frame();
    // Every fourth step also in a bigger window, then back.
    ShowAndCompare(session.pc, frame, step);
    if (checked++ % 4 == 0) {
      SDL_SetWindowSize(window_, 1000, 700);
      ShowAndCompare(session.pc, frame, step + " after a resize");
      SDL_SetWindowSize(window_, 720, 540);
      ShowAndCompare(session.pc, frame, step + " after resizing back");
    }
  };
  session.at_key_wait = [&](int taken) { check("key wait " + std::to_string(taken)); };
  session.at_finale_frame = [&](int64_t step, int64_t) {
    if (step % 37 == 0 || step == 1 || step == 2) check("finale step " + std::to_string(step));
  };
  session.at_close = [&] { check("the last screen"); };
  EXPECT_EQ(session.Run(), 0) << session.Output();
  EXPECT_GT(checked, 80);
}

// The cursor blinks in the window: off 8 frames after it was on.
TEST_F(WindowPixelsTest, CursorBlinks) {
  host::Pc pc;
  host::Reset(pc);
  pc.cursor_column = 5;
  pc.cursor_row = 3;
  for (int64_t frame : {0, 4, 8, 12, 16, 100})
    ShowAndCompare(pc, frame, "cursor at frame " + std::to_string(frame));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- keys

// SDL's events as the window gets them, to what reaches the PC's buffer.
struct KeyEventCase {
  const char* name;
  SDL_Scancode scancode;
  uint16_t mod;
  const char* text;  // the SDL_TEXTINPUT that follows, or nullptr
  std::vector<uint16_t> want;
  bool ctrl_break = false;
};

const KeyEventCase kKeyEventCases[] = {
    {"a", SDL_SCANCODE_A, 0, "a", {0x1E61}},
    {"Shift+a", SDL_SCANCODE_A, KMOD_LSHIFT, "A", {0x1E41}},
    {"the layout's character on the key of e", SDL_SCANCODE_E, 0, "\xC3\xA9", {0x1282}},
    {"a French layout's a on the key of q", SDL_SCANCODE_Q, 0, "a", {0x1061}},
    {"Alt+a: no text taken too", SDL_SCANCODE_A, KMOD_LALT, "a", {0x1E00}},
    {"Ctrl+a", SDL_SCANCODE_A, KMOD_LCTRL, nullptr, {0x1E01}},
    {"AltGr+q types the layout's @", SDL_SCANCODE_Q, KMOD_RALT, "@", {0x1040}},
    {"Right Alt+x on a US layout is Alt+x", SDL_SCANCODE_X, KMOD_RALT, "x", {0x2D00}},
    {"F1", SDL_SCANCODE_F1, 0, nullptr, {0x3B00}},
    {"Up", SDL_SCANCODE_UP, 0, nullptr, {0x4800}},
    {"Enter", SDL_SCANCODE_RETURN, 0, nullptr, {0x1C0D}},
    {"keypad 7 with Num Lock", SDL_SCANCODE_KP_7, KMOD_NUM, "7", {0x4737}},
    {"keypad 7 without: Home", SDL_SCANCODE_KP_7, 0, nullptr, {0x4700}},
    {"a key the table lacks, with text", SDL_SCANCODE_INTERNATIONAL1, 0, "\xC3\xBC", {0x0081}},
    {"text not in code page 437", SDL_SCANCODE_E, 0, "\xE2\x82\xAC", {}},
    {"two characters from an input method", SDL_SCANCODE_UNKNOWN, 0, "ab", {0x1E61, 0x3062}},
    {"Ctrl+C: the interrupt key", SDL_SCANCODE_C, KMOD_LCTRL, nullptr, {0x0000}, true},
    {"Ctrl+Pause: the interrupt key", SDL_SCANCODE_PAUSE, KMOD_RCTRL, nullptr, {0x0000}, true},
    {"Ctrl+F5 is the window's", SDL_SCANCODE_F5, KMOD_LCTRL, nullptr, {}},
    {"F5 is the PC's", SDL_SCANCODE_F5, 0, nullptr, {0x3F00}},
    {"Left Shift alone", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, nullptr, {}},
};

void PushKey(SDL_Scancode scancode, uint16_t mod, const char* text) {
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.state = SDL_PRESSED;
  down.key.keysym.scancode = scancode;
  down.key.keysym.mod = mod;
  SDL_PushEvent(&down);
  if (text) {
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    snprintf(typed.text.text, sizeof typed.text.text, "%s", text);
    SDL_PushEvent(&typed);
  }
  SDL_Event up = down;
  up.type = SDL_KEYUP;
  up.key.state = SDL_RELEASED;
  SDL_PushEvent(&up);
}

TEST_F(WindowPixelsTest, KeyEventsReachThePcAsBiosKeys) {
  for (const KeyEventCase& c : kKeyEventCases) {
    pc_.keys.clear();
    pc_.break_flag = false;
    PushKey(c.scancode, c.mod, c.text);
    frontend_->poll_input(true);
    std::vector<uint16_t> got(pc_.keys.begin(), pc_.keys.end());
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(pc_.break_flag, c.ctrl_break) << c.name;
  }
}

// Ctrl+F5: the PC's screen at its own size, with the next free name.
TEST_F(WindowPixelsTest, CtrlF5WritesTheScreen) {
  for (int i = 0; i < 80 * 25; ++i) {
    pc_.video[host::kTextBase - host::kVideoBase + 2 * i] = uint8_t(i * 7);
    pc_.video[host::kTextBase - host::kVideoBase + 2 * i + 1] = uint8_t(i);
  }
  std::ofstream(dir_ / "nalvi_0001.png") << "taken";  // the next free name is 0002
  time_ = host::FrameStart(16);
  for (int shot = 0; shot < 2; ++shot) {
    PushKey(SDL_SCANCODE_F5, KMOD_LCTRL, nullptr);
    frontend_->poll_input(true);
  }
  EXPECT_EQ(ReadFile(dir_ / "nalvi_0001.png"), "taken");
  for (const char* name : {"nalvi_0002.png", "nalvi_0003.png"}) {
    png_reader::DecodedPng png = png_reader::DecodePng(ReadFile(dir_ / name));
    ASSERT_EQ(png.error, "") << name;
    ASSERT_EQ(png.frames.size(), 1u);
    EXPECT_EQ(reference::Compare(reference::Screen(pc_, 16),
                                 reference::FromRgba(png.frames[0].rgba.data(), png.width, png.height)),
              "")
        << name;
  }
  EXPECT_TRUE(pc_.keys.empty()) << "Ctrl+F5 reached the PC";
  pc_.mode = 0x13;
  PushKey(SDL_SCANCODE_F5, KMOD_RCTRL, nullptr);
  frontend_->poll_input(true);
  png_reader::DecodedPng png = png_reader::DecodePng(ReadFile(dir_ / "nalvi_0004.png"));
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
}

// Alt+Enter: full screen, the picture at its place there, and back.
TEST_F(WindowPixelsTest, AltEnterTogglesFullScreen) {
  host::Pc pc;
  host::Reset(pc);
  ShowAndCompare(pc, 0, "before");
  PushKey(SDL_SCANCODE_RETURN, KMOD_LALT, nullptr);
  frontend_->poll_input(true);
  EXPECT_TRUE(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN);
  EXPECT_TRUE(pc_.keys.empty()) << "Alt+Enter reached the PC";
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  SDL_DisplayMode mode{};
  SDL_GetDesktopDisplayMode(0, &mode);
  EXPECT_EQ(width, mode.w);
  EXPECT_EQ(height, mode.h);
  time_ = 0;
  frontend_->sleep_until(0, true);
  reference::Image screen = reference::Screen(pc_, 0);
  EXPECT_EQ(reference::Compare(Expected(screen, width, height), WindowPixels(window_), 1), "");
  PushKey(SDL_SCANCODE_RETURN, KMOD_RALT, nullptr);
  frontend_->poll_input(true);
  frontend_->poll_input(true);
  EXPECT_FALSE(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN);
  SDL_GetWindowSize(window_, &width, &height);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 540);
  ShowAndCompare(pc, 0, "after");
}

// Closing the window: the interrupt key; later waits for keys end the same way.
TEST_F(WindowPixelsTest, ClosingIsTheInterruptKey) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  frontend_->poll_input(true);
  EXPECT_TRUE(pc_.break_flag);
  EXPECT_EQ(SDL_GetWindowFromID(window_id_), nullptr) << "the window is still there";
  EXPECT_TRUE(frontend_->input_ended());
  // The program's next waits for a key, through the keyboard BIOS: each
  // ends at once with the interrupt key, as no key can come any more.
  host::Pc* before = host::the_pc;
  host::the_pc = &pc_;
  for (int wait = 0; wait < 2; ++wait) {
    pc_.keys.clear();
    pc_.break_flag = false;
    EXPECT_EQ(machine::read_key(), 0x0000) << "wait " << wait;
    EXPECT_TRUE(pc_.break_flag) << "wait " << wait;
  }
  host::the_pc = before;
  // And time passes without waiting: a frame far ahead is there at once.
  time_ = 0;
  frontend_->sleep_until(host::FrameStart(1000), true);
  EXPECT_GE(frontend_->now(), host::FrameStart(1000));
}

}  // namespace
