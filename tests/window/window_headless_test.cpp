// The window frontend on SDL's offscreen video driver: after each step of a
// journey (every key wait of the form, frames of the finale) the window's
// pixels equal the PC's screen worked out independently (reference_screen),
// scaled by nearest neighbour into the expected rectangle, black around it;
// at the first size and after a resize. Also the geometry rule as a table.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/host/pc.h"
#include "machine/host/window/window.h"
#include "reference_screen.h"
#include "tools/record/session.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- geometry

struct FitCase {
  int window_width, window_height, source_width;
  host::WindowPicture want;
};

const FitCase kFitCases[] = {
    // text, 720 wide: 720x540 is the first whole multiple
    {720, 540, 720, {0, 0, 720, 540}},
    {1000, 700, 720, {140, 80, 720, 540}},
    {1440, 1080, 720, {0, 0, 1440, 1080}},
    {1920, 1080, 720, {240, 0, 1440, 1080}},
    {2000, 2000, 720, {280, 460, 1440, 1080}},
    // smaller than one: the largest 4:3 that fits
    {640, 480, 720, {0, 0, 640, 480}},
    {400, 600, 720, {0, 150, 400, 300}},
    // mode 13h, 320 wide
    {720, 540, 320, {40, 30, 640, 480}},
    {1000, 700, 320, {180, 110, 640, 480}},
    {1920, 1080, 320, {320, 60, 1280, 960}},
    {320, 240, 320, {0, 0, 320, 240}},
    {300, 240, 320, {0, 7, 300, 225}},
    {1, 1, 320, {0, 0, 0, 0}},
    {0, 0, 320, {0, 0, 0, 0}},
};

TEST(WindowGeometry, FourToThreeWholeMultiplesCentred) {
  for (const FitCase& c : kFitCases) {
    host::WindowPicture got = host::FitWindowPicture(c.window_width, c.window_height, c.source_width);
    EXPECT_EQ(got, c.want) << c.window_width << "x" << c.window_height << " showing "
                           << c.source_width << ": got " << got.x << "," << got.y << " "
                           << got.width << "x" << got.height;
  }
}

// ---------------------------------------------------------------- pixels

// What the window must show: the screen scaled into `place`, black around.
reference::Image Expected(const reference::Image& screen, int width, int height,
                          host::WindowPicture place) {
  reference::Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(size_t(width) * height, reference::Rgb{});
  for (int y = 0; y < place.height; ++y)
    for (int x = 0; x < place.width; ++x) {
      int sx = int(int64_t(x) * screen.width / place.width);
      int sy = int(int64_t(y) * screen.height / place.height);
      image.pixels[size_t(place.y + y) * width + place.x + x] = screen.at(sx, sy);
    }
  return image;
}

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
    std::string error;
    host::WindowOptions options;
    options.clock = [this] { return time_; };
    frontend_ = host::OpenWindowFrontend(pc_, error, options);
    ASSERT_TRUE(frontend_) << error;
    pc_.frontend = frontend_.get();
    window_ = static_cast<SDL_Window*>(host::WindowHandle(*frontend_));
    ASSERT_TRUE(window_);
    dir_ = fs::temp_directory_path() / ("nalvi_window_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    frontend_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Shows the PC state of `from` at its frame; compares the window.
  void ShowAndCompare(const host::Pc& from, int64_t frame, const std::string& step) {
    pc_.mode = from.mode;
    memcpy(pc_.video, from.video, sizeof pc_.video);
    memcpy(pc_.dac, from.dac, sizeof pc_.dac);
    pc_.cursor_column = from.cursor_column;
    pc_.cursor_row = from.cursor_row;
    time_ = host::FrameStart(frame);
    frontend_->sleep_until(time_, true);  // a frame is due: the window presents
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    reference::Image screen = reference::Screen(pc_, frame);
    host::WindowPicture place = Place(width, height, screen.width);
    std::string diff = reference::Compare(Expected(screen, width, height, place), WindowPixels(window_));
    EXPECT_EQ(diff, "") << step << " in a " << width << "x" << height << " window";
  }

  // The expected rectangle, from the table of FitCase for the sizes used.
  static host::WindowPicture Place(int width, int height, int source_width) {
    for (const FitCase& c : kFitCases)
      if (c.window_width == width && c.window_height == height && c.source_width == source_width)
        return c.want;
    ADD_FAILURE() << "no expected place for " << width << "x" << height;
    return {};
  }

  host::Pc pc_;
  int64_t time_ = 0;
  std::unique_ptr<host::Frontend> frontend_;
  SDL_Window* window_ = nullptr;
  fs::path dir_;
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
