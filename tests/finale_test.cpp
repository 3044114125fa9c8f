// The finale on the headless PC: the message scroller, the glyph store and
// its font file, the palette file, and the scroll loop of a whole run.
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "display/vga.h"
#include "finale/finale.h"
#include "finale_fixture.h"
#include "machine/machine.h"

namespace {

using finale_test::Pattern;
using finale_test::ReadFile;
using finale_test::ScratchTest;

constexpr size_t kStore = 15872;
constexpr int kBandTop = 100;
constexpr int kBandRows = 16;
constexpr int kWidth = 320;
constexpr int kFramesPerMessage = 17 * 31;
const std::string kMessage1 = "PLEASE CHANGE NALVI.APP TO YOUR";
const std::string kMessage2 = " NICK.APP! THANKS  -NALVI 98!  ";
const std::string kCredit = "BY PelgravoN  ";

Text AsText(const std::string& s) { return Text(s.data(), uint8_t(s.size())); }

// One pixel column of the band, top row first.
using Column = std::array<uint8_t, kBandRows>;

// What the band should show: the columns in the order they enter at the
// right edge, built from the glyph bytes as the font lays them out (16
// columns of 16 rows per character, column by column), each character
// followed by a column of colour 0. Codes without a glyph give blank columns.
std::vector<Column> ColumnStream(const std::vector<std::string>& messages,
                                 const uint8_t* glyphs) {
  std::vector<Column> stream;
  for (const std::string& m : messages)
    for (unsigned char c : m) {
      for (int col = 0; col < 16; ++col) {
        Column column{};
        if (c >= 32 && c <= 93)
          for (int row = 0; row < 16; ++row) column[row] = glyphs[(c - 32) * 256 + col * 16 + row];
        stream.push_back(column);
      }
      stream.push_back(Column{});
    }
  return stream;
}

// The band after `steps` steps of the stream: the column that entered at
// step j (1-based) has moved steps - j pixels left from x = 319; the columns
// no step has reached yet are still `before` (blank after a mode switch).
std::vector<uint8_t> ExpectedBand(const std::vector<Column>& stream, size_t steps,
                                  const std::vector<uint8_t>& before) {
  std::vector<uint8_t> band(kBandRows * kWidth);
  for (int x = 0; x < kWidth; ++x) {
    long j = long(steps) - (kWidth - 1) + x;
    for (int row = 0; row < kBandRows; ++row) {
      uint8_t v;
      if (j >= 1)
        v = stream[size_t(j - 1)][row];
      else if (x + long(steps) < kWidth)
        v = before[row * kWidth + x + steps];
      else
        v = 0;
      band[row * kWidth + x] = v;
    }
  }
  return band;
}

std::vector<uint8_t> Band(const host::Pc& pc) {
  const uint8_t* fb = pc.frame_buffer() + kBandTop * kWidth;
  return std::vector<uint8_t>(fb, fb + kBandRows * kWidth);
}

// The first difference between two bands, or "" when they agree.
std::string BandDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  for (size_t at = 0; at < want.size(); ++at)
    if (got[at] != want[at])
      return "x " + std::to_string(at % kWidth) + " y " + std::to_string(kBandTop + at / kWidth) +
             ": " + std::to_string(got[at]) + ", expected " + std::to_string(want[at]);
  return "";
}

bool OutsideBandBlank(const host::Pc& pc) {
  const uint8_t* fb = pc.frame_buffer();
  auto zero = [](uint8_t b) { return b == 0; };
  return std::all_of(fb, fb + kBandTop * kWidth, zero) &&
         std::all_of(fb + (kBandTop + kBandRows) * kWidth, fb + 200 * kWidth, zero);
}

// The fallback glyphs by their definition: byte col * 16 + row is col + 1.
std::vector<uint8_t> FallbackImage() {
  std::vector<uint8_t> image(kStore);
  for (size_t at = 0; at < kStore; ++at) image[at] = uint8_t(at % 256 / 16 + 1);
  return image;
}

// ---- the scroller --------------------------------------------------------------

// The scroller reads a glyph store of the test's own, with guard bytes around
// it that a read outside the store would pick up. Each run starts from a
// fresh image of the program, so the run itself takes the store.
class ScrollerTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    memory_ = Pattern(kStore + 2 * kGuard, 7);
  }
  void UseTestGlyphs() { GlyphStore = memory_.data() + kGuard; }
  const uint8_t* glyphs() const { return memory_.data() + kGuard; }

  static constexpr size_t kGuard = 4096;
  std::vector<uint8_t> memory_;
};

TEST_F(ScrollerTest, SeventeenFramesPerCharacter) {
  struct Case {
    std::string text;
    int frames;
  };
  const Case cases[] = {
      {"", 0},
      {"A", 17},
      {"AB", 34},
      {" ", 17},
      {kMessage1, 527},
      {kMessage2, 527},
      {std::string(255, 'Z'), 255 * 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    host::Headless h(dir_.string());
    std::vector<int64_t> frames;
    h.on_frame = [&](int64_t f) { frames.push_back(f); };
    int64_t first = 0;
    EXPECT_EQ(h.Run([&] {
      UseTestGlyphs();
      SetGraphicsMode();
      first = h.Frame();
      ScrollMessage(AsText(c.text));
    }), -1);
    EXPECT_EQ(frames.size(), size_t(c.frames));
    EXPECT_EQ(h.Frame() - first, c.frames);
    // One step per displayed frame, none skipped or doubled.
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i], frames[i - 1] + 1) << i;
  }
}

TEST_F(ScrollerTest, BandFollowsTheColumnStreamAcrossMessages) {
  const std::vector<Column> stream = ColumnStream({kMessage1, kMessage2}, glyphs());
  ASSERT_EQ(stream.size(), 2u * kFramesPerMessage);
  // Steps to look at: the first columns, a full glyph, its spacing, the band
  // just short of full, full, overfull, the end of message 1 and the first
  // columns of message 2 behind it, and the end of both.
  const size_t looks[] = {1, 2, 16, 17, 18, 100, 319, 320, 321, 400,
                          526, 527, 528, 544, 545, 846, 847, 1000, 1053};
  host::Headless& h = *pc_;
  size_t step = 0;  // steps drawn before the current retrace
  std::vector<std::string> faults;
  const std::vector<uint8_t> blank(kBandRows * kWidth, 0);
  h.on_frame = [&](int64_t) {
    if (std::find(std::begin(looks), std::end(looks), step) != std::end(looks)) {
      std::string d = BandDifference(Band(h.pc), ExpectedBand(stream, step, blank));
      if (!d.empty()) faults.push_back("after " + std::to_string(step) + " steps, " + d);
    }
    if (!OutsideBandBlank(h.pc)) faults.push_back("outside the band after " + std::to_string(step));
    ++step;
  };
  EXPECT_EQ(h.Run([&] {
    UseTestGlyphs();
    SetGraphicsMode();
    ScrollMessage(AsText(kMessage1));
    ScrollMessage(AsText(kMessage2));
  }), -1);
  EXPECT_EQ(step, stream.size());
  EXPECT_EQ(BandDifference(Band(h.pc), ExpectedBand(stream, stream.size(), blank)), "");
  EXPECT_TRUE(OutsideBandBlank(h.pc));
  EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST_F(ScrollerTest, RightEdgeShowsGlyphColumnsThenTheSpacing) {
  // After step k the rightmost column holds what entered last.
  struct Look {
    size_t step;
    int glyph_column;  // of the first character, 'P'; -1 for the spacing column
  };
  const Look looks[] = {{1, 0}, {2, 1}, {16, 15}, {17, -1}};
  host::Headless& h = *pc_;
  size_t step = 0;
  std::vector<Column> seen;
  auto right_edge = [&] {
    Column c{};
    for (int row = 0; row < kBandRows; ++row)
      c[row] = h.pc.frame_buffer()[(kBandTop + row) * kWidth + kWidth - 1];
    return c;
  };
  h.on_frame = [&](int64_t) {
    seen.push_back(right_edge());  // seen[k] is the edge after k steps
    ++step;
  };
  EXPECT_EQ(h.Run([&] {
    UseTestGlyphs();
    SetGraphicsMode();
    ScrollMessage(AsText(kMessage1));
  }), -1);
  seen.push_back(right_edge());
  for (const Look& l : looks) {
    Column want{};
    if (l.glyph_column >= 0)
      for (int row = 0; row < 16; ++row)
        want[row] = glyphs()[('P' - 32) * 256 + l.glyph_column * 16 + row];
    EXPECT_EQ(seen.at(l.step), want) << "after step " << l.step;
  }
}

TEST_F(ScrollerTest, EmptyMessageWaitsForNothingAndDrawsNothing) {
  host::Headless& h = *pc_;
  h.time = host::FrameStart(40) + 5000;  // some way into a frame
  int frames = 0;
  h.on_frame = [&](int64_t) { ++frames; };
  std::vector<uint8_t> before, after;
  int64_t time_before = 0, time_after = 0;
  EXPECT_EQ(h.Run([&] {
    UseTestGlyphs();
    SetGraphicsMode();
    for (uint16_t y = 90; y < 125; ++y)
      for (uint16_t x = 0; x < 320; ++x) PutPixel(x, y, uint8_t(x + y), kScreenSegment);
    before.assign(h.pc.frame_buffer(), h.pc.frame_buffer() + 64000);
    time_before = h.time;
    ScrollMessage(Text());
    time_after = h.time;
    after.assign(h.pc.frame_buffer(), h.pc.frame_buffer() + 64000);
  }), -1);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(time_after, time_before);
  EXPECT_TRUE(before == after);
}

TEST_F(ScrollerTest, CodesWithoutGlyphScrollByBlank) {
  // The bytes just before and after the store are non-zero guards: a glyph
  // looked up for these codes would show them.
  const std::string text = {char(31), char(94), 'a', char(200), char(0)};
  const std::vector<Column> stream = ColumnStream({text}, glyphs());
  for (const Column& c : stream) ASSERT_EQ(c, Column{});
  host::Headless& h = *pc_;
  std::vector<uint8_t> before;
  EXPECT_EQ(h.Run([&] {
    UseTestGlyphs();
    SetGraphicsMode();
    for (uint16_t y = kBandTop; y < kBandTop + kBandRows; ++y)
      for (uint16_t x = 0; x < 320; ++x) PutPixel(x, y, uint8_t(1 + (x * 7 + y) % 250), kScreenSegment);
    before = Band(h.pc);
    ScrollMessage(AsText(text));
  }), -1);
  EXPECT_EQ(BandDifference(Band(h.pc), ExpectedBand(stream, stream.size(), before)), "");
  EXPECT_TRUE(OutsideBandBlank(h.pc));
}

// ---- the glyph store and the data files ----------------------------------------

class GlyphStoreTest : public ScratchTest {};

TEST_F(GlyphStoreTest, FallbackGlyphsAreGradientSquares) {
  std::vector<uint8_t> store(kStore, 0xEE);
  GlyphStore = store.data();
  MakeFallbackGlyphs();
  GlyphStore = nullptr;
  for (size_t glyph = 0; glyph < 62; ++glyph)
    for (size_t col = 0; col < 16; ++col)
      for (size_t row = 0; row < 16; ++row)
        ASSERT_EQ(store[glyph * 256 + col * 16 + row], col + 1)
            << "glyph " << glyph << " column " << col << " row " << row;
}

TEST_F(GlyphStoreTest, FontFileGivesItsFirst15872Bytes) {
  const std::vector<uint8_t> image = Pattern(kStore, 11);
  for (size_t extra : {size_t(0), size_t(1), size_t(512), size_t(40000)}) {
    SCOPED_TRACE(kStore + extra);
    std::vector<uint8_t> file = image;
    std::vector<uint8_t> tail = Pattern(extra, 12);
    file.insert(file.end(), tail.begin(), tail.end());
    WriteFile("softrock.fnt", file);
    host::Headless h(dir_.string());
    std::vector<uint8_t> loaded;
    size_t open_handles = 1;
    EXPECT_EQ(h.Run([&] {
      LoadFont();
      loaded.assign(GlyphStore, GlyphStore + kStore);
      open_handles = h.pc.handles.size();
      ReleaseGlyphStore();
    }), -1);
    EXPECT_TRUE(loaded == image);
    EXPECT_EQ(open_handles, 0u) << "the font file stays open";
    EXPECT_EQ(GlyphStore, nullptr);
    EXPECT_EQ(h.pc.block, nullptr) << "the store is not given back";
  }
}

TEST_F(GlyphStoreTest, UnusableFontFileGivesFallbackGlyphs) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& dir);
  };
  const Case cases[] = {
      {"no font file", [](const std::filesystem::path&) {}},
      {"a directory of that name",
       [](const std::filesystem::path& dir) { std::filesystem::create_directory(dir / "softrock.fnt"); }},
      {"a read-only font file",
       [](const std::filesystem::path& dir) {
         std::vector<uint8_t> image = Pattern(kStore, 3);
         EXPECT_TRUE(test::WriteFile(dir / "softrock.fnt", std::string(image.begin(), image.end())));
         chmod((dir / "softrock.fnt").c_str(), 0444);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "softrock.fnt");
    c.make(dir_);
    host::Headless h(dir_.string());
    std::vector<uint8_t> loaded;
    EXPECT_EQ(h.Run([&] {
      LoadFont();
      loaded.assign(GlyphStore, GlyphStore + kStore);
      ReleaseGlyphStore();
    }), -1);
    EXPECT_TRUE(loaded == FallbackImage());
    EXPECT_EQ(h.Output(), "");
  }
}

TEST_F(GlyphStoreTest, FileExistsOnlyForAFileThatOpensForReadAndWrite) {
  WriteFile("plain.dat", {1, 2, 3});
  WriteFile("empty.dat", {});
  WriteFile("locked.dat", {1, 2, 3});
  chmod((dir_ / "locked.dat").c_str(), 0444);
  std::filesystem::create_directory(dir_ / "folder.dat");
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {"plain.dat", true}, {"empty.dat", true},   {"missing.dat", false},
      {"folder.dat", false}, {"locked.dat", false}, {"", false},
  };
  host::Headless& h = *pc_;
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    bool exists = !c.exists;
    size_t open_handles = 1;
    EXPECT_EQ(h.Run([&] {
      exists = FileExists(AsText(c.name));
      open_handles = h.pc.handles.size();
    }), -1);
    EXPECT_EQ(exists, c.exists);
    EXPECT_EQ(open_handles, 0u) << "the probe leaves the file open";
    EXPECT_EQ(h.Output(), "");
  }
}

TEST_F(GlyphStoreTest, StoreThatCannotBeAllocatedStopsWith203) {
  struct Case {
    uint32_t memory;
    int status;
  };
  const Case cases[] = {{15871, 203}, {100, 203}, {0, 203}, {15872, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memory);
    host::Headless h(dir_.string(), {.memory = c.memory});
    EXPECT_EQ(h.Run([&] {
      LoadFont();
      ReleaseGlyphStore();
    }), c.status);
    if (c.status == 203)
      EXPECT_EQ(h.Output().rfind("Runtime error 203 at ", 0), 0u) << h.Output();
    else
      EXPECT_EQ(h.Output(), "");
  }
}

class PaletteTest : public ScratchTest {};

TEST_F(PaletteTest, PaletteFileProgramsEveryDacEntry) {
  std::vector<uint8_t> colours = Pattern(768, 21);
  for (auto& v : colours) v %= 64;
  for (size_t extra : {size_t(0), size_t(1), size_t(300)}) {
    SCOPED_TRACE(768 + extra);
    std::vector<uint8_t> file = colours;
    std::vector<uint8_t> tail = Pattern(extra, 22);
    file.insert(file.end(), tail.begin(), tail.end());
    WriteFile("pallette.col", file);
    host::Headless h(dir_.string());
    size_t open_handles = 1;
    EXPECT_EQ(h.Run([&] {
      SetGraphicsMode();
      LoadPalette("pallette.col");
      open_handles = h.pc.handles.size();
    }), -1);
    EXPECT_EQ(memcmp(h.pc.dac, colours.data(), 768), 0);
    EXPECT_EQ(open_handles, 0u);
  }
}

// ---- whole runs: the program from start to exit ------------------------------------

// One run of the program: the interview answered with Enter presses, a key
// for the pause after it, then keys at chosen frames during the finale.
struct Journey {
  uint16_t phase5_key = host::key::Char(' ');
  std::vector<std::pair<int64_t, uint16_t>> keys;  // frame, BIOS key
  int64_t ctrl_break = -1;                         // frame, -1 for none
  size_t look_at_step = 300;                       // when to copy the band
};

struct Outcome {
  int status = -1;
  std::vector<int64_t> frames;  // the retraces waited for
  uint8_t first_frame_mode = 0;
  std::vector<uint8_t> first_frame_dac;
  std::vector<uint8_t> band;  // after look_at_step steps
  bool outside_band_blank = true;
};

class WholeRunTest : public ScratchTest {
 protected:
  Outcome Play(const Journey& j) {
    host::Headless& h = *pc_;
    h.Type("Jo\rjo\r18\rnowhere\rnone\r\r\r");  // the seven general answers
    h.Type("\r\r\r");                         // three choices of nothing
    h.Key(j.phase5_key);
    for (auto [frame, key] : j.keys) h.Key(key, frame);
    if (j.ctrl_break >= 0) h.CtrlBreak(j.ctrl_break);
    // A loop that never ends meets this break, far behind every expectation.
    h.CtrlBreak(50000);
    Outcome o;
    h.on_frame = [&](int64_t frame) {
      if (o.frames.empty()) {
        o.first_frame_mode = h.pc.mode;
        o.first_frame_dac.assign(&h.pc.dac[0][0], &h.pc.dac[0][0] + 768);
      }
      if (o.frames.size() == j.look_at_step) o.band = Band(h.pc);
      if (!OutsideBandBlank(h.pc)) o.outside_band_blank = false;
      o.frames.push_back(frame);
    };
    o.status = h.Run();
    return o;
  }
  void ExpectCredit(const host::Headless& h) {
    EXPECT_EQ(h.Row(0), std::string(80, ' '));
    EXPECT_EQ(h.Row(1), std::string(80, ' '));
    EXPECT_EQ(h.Row(2), kCredit + std::string(80 - kCredit.size(), ' '));
    for (int col = 0; col < int(kCredit.size()); ++col)
      EXPECT_EQ(h.Attribute(col, 2) & 0x0F, 4) << "column " << col;
  }
  void InstallShippedAssets() {
    for (const char* name : {"softrock.fnt", "pallette.col"})
      std::filesystem::copy_file(std::filesystem::path(NALVI_ASSETS_DIR) / name, dir_ / name);
  }
};

TEST_F(WholeRunTest, KeyEndsTheScrollLoopOnlyAfterMessage2) {
  struct Case {
    const char* what;
    int64_t key_frame;  // the finale's first retrace is frame 1
    size_t frames;
  };
  const Case cases[] = {
      {"a key while message 1 scrolls", 100, 2 * kFramesPerMessage},
      {"a key on the first step", 1, 2 * kFramesPerMessage},
      {"a key while message 2 scrolls", 600, 2 * kFramesPerMessage},
      {"a key on the last step of the pass", 1054, 2 * kFramesPerMessage},
      {"a key just after the pass", 1055, 4 * kFramesPerMessage},
      {"a key in the second pass", 1600, 4 * kFramesPerMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Journey j;
    j.keys = {{c.key_frame, host::key::Char('x')}};
    Outcome o = Play(j);
    ASSERT_FALSE(o.frames.empty());
    ASSERT_EQ(o.frames.front(), 1) << "the finale starts later than the key script assumes";
    EXPECT_EQ(o.frames.size(), c.frames);
    EXPECT_EQ(o.status, 0);
    ExpectCredit(*pc_);
    EXPECT_TRUE(pc_->pc.keys.empty()) << "the final key wait did not take the key";
    EXPECT_EQ(pc_->pc.mode, 3);
    EXPECT_TRUE(o.outside_band_blank);
  }
}

TEST_F(WholeRunTest, ExtendedKeyAtThePauseEndsTheLoopAfterOnePass) {
  Journey j;
  j.phase5_key = host::key::kF1;  // its second code stays waiting
  Outcome o = Play(j);
  EXPECT_EQ(o.frames.size(), size_t(2 * kFramesPerMessage));
  EXPECT_EQ(o.status, 0);
  ExpectCredit(*pc_);
  EXPECT_LT(pc_->Frame(), 50000) << "the final key wait took a key of the script";
}

TEST_F(WholeRunTest, CtrlBreakDuringTheFinaleStopsAtTheFirstLineOfTheCredit) {
  Journey j;
  j.ctrl_break = 200;
  Outcome o = Play(j);
  EXPECT_EQ(o.frames.size(), size_t(2 * kFramesPerMessage));
  EXPECT_EQ(o.status, 255);
  // The line end of that WriteLine, then the caret and C: nothing else.
  EXPECT_EQ(pc_->Row(0), std::string(80, ' '));
  EXPECT_EQ(pc_->Row(1), "^C" + std::string(78, ' '));
  for (int row = 2; row < host::kTextRows; ++row)
    EXPECT_EQ(pc_->Row(row), std::string(80, ' ')) << "row " << row;
}

TEST_F(WholeRunTest, WithoutDataFilesEveryPhaseRuns) {
  Journey j;
  j.keys = {{700, host::key::Char('q')}};
  Outcome o = Play(j);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.frames.size(), size_t(2 * kFramesPerMessage));
  EXPECT_EQ(o.first_frame_mode, 0x13);
  EXPECT_EQ(memcmp(o.first_frame_dac.data(), host::kDefaultPalette, 768), 0);
  std::vector<uint8_t> fallback = FallbackImage();
  std::vector<Column> stream = ColumnStream({kMessage1, kMessage2}, fallback.data());
  EXPECT_EQ(BandDifference(o.band, ExpectedBand(stream, j.look_at_step,
                                                std::vector<uint8_t>(kBandRows * kWidth, 0))),
            "");
  EXPECT_TRUE(o.outside_band_blank);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "nalvi.app"));
  ExpectCredit(*pc_);
}

TEST_F(WholeRunTest, ShippedFontAndPaletteAreUsed) {
  InstallShippedAssets();
  const std::vector<uint8_t> font = ReadFile(dir_ / "softrock.fnt");
  const std::vector<uint8_t> palette = ReadFile(dir_ / "pallette.col");
  ASSERT_EQ(font.size(), kStore);
  ASSERT_EQ(palette.size(), 768u);
  Journey j;
  j.keys = {{50, host::key::Char('q')}};
  j.look_at_step = 450;
  Outcome o = Play(j);
  EXPECT_EQ(o.status, 0);
  // The colours are set after the mode switch, which loads the default table.
  EXPECT_EQ(o.first_frame_mode, 0x13);
  EXPECT_TRUE(o.first_frame_dac == palette);
  std::vector<Column> stream = ColumnStream({kMessage1, kMessage2}, font.data());
  EXPECT_EQ(BandDifference(o.band, ExpectedBand(stream, j.look_at_step,
                                                std::vector<uint8_t>(kBandRows * kWidth, 0))),
            "");
  ExpectCredit(*pc_);
}

TEST_F(WholeRunTest, ShortDataFilesStopWith100) {
  struct Case {
    const char* what;
    const char* name;
    size_t size;
    uint8_t mode;  // at the stop
  };
  const Case cases[] = {
      {"an empty font", "softrock.fnt", 0, 3},
      {"a font one byte short", "softrock.fnt", kStore - 1, 3},
      {"an empty palette", "pallette.col", 0, 0x13},
      {"a palette one byte short", "pallette.col", 767, 0x13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    WriteFile(c.name, Pattern(c.size, 5));
    Outcome o = Play(Journey{});
    EXPECT_EQ(o.status, 100);
    EXPECT_EQ(pc_->Output().rfind("Runtime error 100 at ", 0), 0u) << pc_->Output();
    EXPECT_EQ(pc_->pc.mode, c.mode);
    EXPECT_TRUE(o.frames.empty()) << "the scroller ran";
    if (c.mode == 3) {
      // Before the form: nothing drawn, nothing written.
      for (int row = 0; row < host::kTextRows; ++row)
        EXPECT_EQ(pc_->Row(row), std::string(80, ' ')) << "row " << row;
      EXPECT_FALSE(std::filesystem::exists(dir_ / "nalvi.app"));
    } else {
      EXPECT_TRUE(std::filesystem::exists(dir_ / "nalvi.app"));
    }
  }
}

TEST_F(WholeRunTest, NoRoomForTheGlyphStoreStopsWith203BeforeTheForm) {
  pc_ = std::make_unique<host::Headless>(dir_.string(), host::PcConfig{.memory = kStore - 1});
  Outcome o = Play(Journey{});
  EXPECT_EQ(o.status, 203);
  EXPECT_EQ(pc_->Output().rfind("Runtime error 203 at ", 0), 0u) << pc_->Output();
  for (int row = 0; row < host::kTextRows; ++row)
    EXPECT_EQ(pc_->Row(row), std::string(80, ' ')) << "row " << row;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nalvi.app"));
}

}  // namespace
