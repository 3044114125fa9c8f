// The asset tool: what it makes of the shipped sources, the layout and the
// gradients it writes, and the faults it refuses with a message.
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "finale_fixture.h"
#include "tests/support/files.h"

namespace {

using finale_test::ReadFile;
using finale_test::ScratchTest;

// Returns void because ASSERT_TRUE can only be used in a void function. A failed write ends this
// function but not its caller: Make still runs the tool, and the test is marked as failed.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  ASSERT_TRUE(test::WriteFile(path, text)) << path;
}

// The outcome of one run of the tool. `status` stays -1 when the process did not exit by itself,
// for example when a signal ended it, so a crash cannot pass for exit status 0 or 1.
struct ToolRun {
  int status = -1;
  std::string errors;
};

class AssetToolTest : public ScratchTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to edit an empty
  // source.
  void SetUp() override {
    ScratchTest::SetUp();
    font_ = test::ReadFile(std::filesystem::path(NALVI_SOURCE_DIR) / "assets/font.txt");
    palette_ = test::ReadFile(std::filesystem::path(NALVI_SOURCE_DIR) / "assets/palette.txt");
    ASSERT_FALSE(font_.empty());
    ASSERT_FALSE(palette_.empty());
  }

  ToolRun Make(const std::string& font, const std::string& palette) {
    WriteText(dir_ / "font.txt", font);
    WriteText(dir_ / "palette.txt", palette);
    // One test may call Make many times in the same directory. Without these removals, output from
    // an earlier run would be taken for output of this one.
    std::filesystem::remove(dir_ / "out.fnt");
    std::filesystem::remove(dir_ / "out.col");
    // The command goes through the shell, so each path is quoted to keep a space in it from
    // splitting it into two arguments.
    auto q = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    // The tool takes the two sources first, font then palette, and then the two outputs in the
    // same order. Its error stream goes to a file so that the message can be compared.
    std::string command = q(NALVI_MAKE_ASSETS) + " " + q(dir_ / "font.txt") + " " +
                          q(dir_ / "palette.txt") + " " + q(dir_ / "out.fnt") + " " +
                          q(dir_ / "out.col") + " 2>" + q(dir_ / "errors.txt");
    ToolRun run;
    int raw = std::system(command.c_str());
    // system() returns a wait status, not the exit code, so the code has to be taken out with
    // WEXITSTATUS, which is meaningful only after a normal exit.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.errors = test::ReadFile(dir_ / "errors.txt");
    return run;
  }

  std::string font_, palette_;
};

// A font source of blank glyphs, with `pixels` set: code, row, column and
// the colour character.
struct Pixel {
  char code;
  int row, column;
  char colour;
};
std::string BlankFont(const std::vector<Pixel>& pixels) {
  std::string text = "colour . 0\ncolour x 7\ncolour y 200\n";
  // Codes 32 to 93 are the 62 glyphs of the font. The space is headed by the word "space", the
  // others by the character itself.
  for (int code = 32; code <= 93; ++code) {
    text += code == ' ' ? std::string("glyph space\n") : "glyph " + std::string(1, char(code)) + "\n";
    for (int row = 0; row < 16; ++row) {
      std::string line(16, '.');
      // Row and column index a line of 16 characters unchecked, so both must be 0..15. When two
      // pixels name the same place, the later one wins.
      for (const Pixel& p : pixels)
        if (p.code == code && p.row == row) line[p.column] = p.colour;
      text += line + "\n";
    }
  }
  return text;
}

TEST_F(AssetToolTest, ShippedSourcesMakeBothFiles) {
  ToolRun run = Make(font_, palette_);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  std::vector<uint8_t> font = ReadFile(dir_ / "out.fnt");
  std::vector<uint8_t> palette = ReadFile(dir_ / "out.col");
  // 62 glyphs of 16 by 16 one-byte pixels make 15872 bytes; 256 palette entries of three
  // components make 768.
  ASSERT_EQ(font.size(), 15872u);
  ASSERT_EQ(palette.size(), 768u);
  // Palette components are 6-bit DAC intensities, so 63 is the largest that fits.
  for (size_t i = 0; i < palette.size(); ++i) EXPECT_LE(palette[i], 63) << "byte " << i;
  // The OR of the three components is zero only when each of them is zero.
  EXPECT_EQ(palette[0] | palette[1] | palette[2], 0) << "the background is not black";
  // The space is blank; every other glyph draws something, and no two
  // glyphs are the same.
  auto glyph = [&](int code) {
    // Cuts out the 256 bytes of one glyph: 'A' is code 65, so its bytes run from 33 * 256 = 8448
    // up to, but not including, 8704.
    return std::vector<uint8_t>(font.begin() + (code - 32) * 256, font.begin() + (code - 31) * 256);
  };
  EXPECT_EQ(glyph(' '), std::vector<uint8_t>(256, 0));
  for (int a = 33; a <= 93; ++a) {
    EXPECT_NE(glyph(a), std::vector<uint8_t>(256, 0)) << char(a);
    // Starting at a + 1 compares each pair once and never a glyph with itself.
    for (int b = a + 1; b <= 93; ++b) EXPECT_NE(glyph(a), glyph(b)) << char(a) << " " << char(b);
  }
  // The build made the same files.
  EXPECT_TRUE(ReadFile(std::filesystem::path(NALVI_ASSETS_DIR) / "softrock.fnt") == font);
  EXPECT_TRUE(ReadFile(std::filesystem::path(NALVI_ASSETS_DIR) / "pallette.col") == palette);
}

TEST_F(AssetToolTest, GlyphsAreWrittenColumnByColumnInCodeOrder) {
  // The pixels sit where a wrong layout shows. The space at row 0, column 0 is the first byte of
  // the file and ']' at row 15, column 15 the last. 'A' has different colours in two opposite
  // corners, so swapping rows and columns would swap 7 and 200.
  const std::vector<Pixel> pixels = {
      {'!', 5, 3, 'x'}, {' ', 0, 0, 'x'}, {' ', 15, 0, 'y'}, {']', 15, 15, 'y'},
      {'A', 0, 15, 'x'}, {'A', 15, 0, 'y'},
  };
  ToolRun run = Make(BlankFont(pixels), "0-255 0 0 0\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<uint8_t> font = ReadFile(dir_ / "out.fnt");
  ASSERT_EQ(font.size(), 15872u);
  std::vector<uint8_t> expected(15872, 0);
  // A glyph is stored column after column. The '!' pixel at row 5, column 3 lands at 1 * 256 + 3 *
  // 16 + 5 = 309; stored row after row it would be at 339.
  for (const Pixel& p : pixels)
    expected[(p.code - 32) * 256 + p.column * 16 + p.row] = p.colour == 'x' ? 7 : 200;
  for (size_t at = 0; at < expected.size(); ++at)
    ASSERT_EQ(font[at], expected[at]) << "byte " << at;
}

TEST_F(AssetToolTest, RangesAreFlatOrStraightGradients) {
  // The source mixes what the parser has to accept: CR LF line ends, a whole-line comment, a blank
  // line, a comment after the values, and single indexes beside ranges.
  const std::string palette =
      "; comments and blank lines are skipped\r\n"
      "\r\n"
      "0-99     0 0 0 .. 63 63 63   ; ramp up\r\n"
      "100-199  63 20 0 .. 0 20 63\r\n"
      "200      1 2 3\r\n"
      "201-255  9 8 7\r\n";
  ToolRun run = Make(font_, palette);
  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<uint8_t> col = ReadFile(dir_ / "out.col");
  ASSERT_EQ(col.size(), 768u);
  // Both ends of a range are exact, so 100 entries have a span of 99: index 99 gives 63, and index
  // 50 gives 31.8, rounded to 32. The division is done in double because integer division would
  // cut the fraction off before rounding.
  auto nearest = [](int from, int to, int step, int span) {
    return int(std::lround(from + double(to - from) * step / span));
  };
  for (int i = 0; i < 256; ++i) {
    int want[3];
    if (i < 100) {
      for (int k = 0; k < 3; ++k) want[k] = nearest(0, 63, i, 99);
    } else if (i < 200) {
      want[0] = nearest(63, 0, i - 100, 99);
      // Green is 20 at both ends of this range and so must not move while red falls and blue
      // rises.
      want[1] = 20;
      want[2] = nearest(0, 63, i - 100, 99);
    } else if (i == 200) {
      want[0] = 1, want[1] = 2, want[2] = 3;
    } else {
      want[0] = 9, want[1] = 8, want[2] = 7;
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(col[3 * i + k], want[k]) << "entry " << i << " component " << k;
  }
}

// ---- faults: each a change to a valid source, and the message it gets

// The source with the line that equals `line` (the first at or after the
// line `after`) replaced by `with` ("" drops it, "\n" keeps an empty line).
std::string ReplaceLine(const std::string& text, const std::string& after, const std::string& line,
                        const std::string& with) {
  // The search includes the line feed before the line, so the very first line of a text is never
  // matched. When nothing matches, the text comes back unchanged, which the fault test notices.
  size_t from = after.empty() ? 0 : text.find("\n" + after + "\n");
  if (from == std::string::npos) return text;
  size_t at = text.find("\n" + line + "\n", from);
  if (at == std::string::npos) return text;
  // Keeps the line feed before the line and drops the line with its own, so `with` has to bring
  // its own line end. With "b" replaced in "a\nb\nc\n", at is 1: "a\n" is kept in front and "c\n"
  // behind.
  return text.substr(0, at + 1) + with + text.substr(at + line.size() + 2);
}

// The `row`-th row (1-based) of glyph `name`.
std::string GlyphRow(const std::string& font, const std::string& name, int row) {
  size_t at = font.find("\nglyph " + name + "\n");
  // Moves to the line feed that ends the heading. From there each further step passes one row, so
  // `at` ends up just before the wanted one.
  at = font.find('\n', at + 1);
  for (int i = 1; i < row; ++i) at = font.find('\n', at + 1);
  return font.substr(at + 1, 16);
}

std::string DropGlyph(const std::string& font, const std::string& name) {
  size_t at = font.find("\nglyph " + name + "\n");
  size_t end = at + 1;
  // Seventeen lines go: the heading and its 16 rows. Each pass leaves `end` at the start of the
  // next line.
  for (int i = 0; i < 17; ++i) end = font.find('\n', end) + 1;
  return font.substr(0, at + 1) + font.substr(end);
}

TEST_F(AssetToolTest, FaultsAreReportedAndNothingIsWritten) {
  const std::string& f = font_;
  const std::string& p = palette_;
  // ReplaceLine finds a row by its content, so row 3 of Q has to differ from rows 1 and 2;
  // otherwise an earlier row would be changed and the message would name that one.
  const std::string q3 = GlyphRow(f, "Q", 3);
  const std::string m5 = GlyphRow(f, "M", 5);
  // Must match the line of the shipped palette to the space, or the cases built on it change
  // nothing.
  const std::string black = "0         0  0  0";
  std::string blank_glyph;
  for (int row = 0; row < 16; ++row) blank_glyph += std::string(16, '.') + "\n";
  struct Case {
    const char* what;
    std::string font, palette;
    std::string message;  // part of the error line
  };
  // Each case spoils one source and leaves the other as shipped, so the message can only come from
  // that change. Rows and columns in the messages count from 1: a 'Z' put first in a row is
  // reported at column 1.
  const std::vector<Case> cases = {
      {"a glyph missing", DropGlyph(f, "Q"), p, "font.txt: error: no glyph for 'Q'"},
      {"two glyphs missing", DropGlyph(DropGlyph(f, "space"), "]"), p, "no glyph for space ']'"},
      {"a short row", ReplaceLine(f, "glyph Q", q3, q3.substr(1) + "\n"), p,
       "glyph 'Q': row 3 has 15 columns, expected 16"},
      {"a long row", ReplaceLine(f, "glyph Q", q3, q3 + ".\n"), p,
       "glyph 'Q': row 3 has 17 columns, expected 16"},
      {"a row missing", ReplaceLine(f, "glyph Q", q3, ""), p, "glyph 'Q' has 15 rows, expected 16"},
      {"a row too many", ReplaceLine(f, "glyph Q", q3, q3 + "\n" + q3 + "\n"), p,
       "glyph 'Q' has more than 16 rows"},
      {"an unknown colour", ReplaceLine(f, "glyph M", m5, "Z" + m5.substr(1) + "\n"), p,
       "glyph 'M': 'Z' at column 1 is not a defined colour"},
      {"a glyph twice", f + "glyph A\n" + blank_glyph, p, "glyph 'A' is defined twice"},
      {"a code outside the font", f + "glyph a\n" + blank_glyph, p,
       "glyph 'a' is outside the font's codes 32..93"},
      {"a colour index too large", ReplaceLine(f, "", "colour a 48", "colour a 256\n"), p,
       "colour index \"256\" is not 0..255"},
      {"a colour twice", ReplaceLine(f, "", "colour a 48", "colour a 48\ncolour a 49\n"), p,
       "colour 'a' is defined twice"},
      {"a stray line", "size 16\n" + f, p, "font.txt:1: error: expected \"colour\" or \"glyph\""},
      {"an intensity too large", f, ReplaceLine(p, "", black, "0 0 64 0\n"),
       "intensity \"64\" is not 0..63"},
      {"an index missing", f, ReplaceLine(p, "", black, ""), "palette.txt: error: index 0 has no colour"},
      {"an index twice", f, p + "255 1 1 1\n", "index 255 is given twice"},
      {"an index too large", f, p + "256 1 1 1\n", "\"256\" is not an index 0..255"},
      {"a backwards range", f, ReplaceLine(p, "", black, "5-0 0 0 0\n"), "range 5-0 runs backwards"},
      {"a gradient without ..", f, ReplaceLine(p, "", black, "0-0 0 0 0 to 0 0 0\n"),
       "expected \"I-J r g b .. r g b\""},
      {"a colour short of blue", f, ReplaceLine(p, "", black, "0 0 0\n"), "expected \"I r g b\""},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Catches a replacement that found no line to change, for instance after an edit to the
    // shipped sources.
    ASSERT_NE(c.font + c.palette, f + p) << "the change did not apply";
    ToolRun run = Make(c.font, c.palette);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // Make removed both files before the run, so a file found here was written by this run. A
    // fault in the palette must keep the font from being written too, and the other way round.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.fnt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.col"));
  }
}

}  // namespace
