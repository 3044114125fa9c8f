// make_assets: turns the readable sources of the finale's font and colour
// table into the two data files the program reads.
//
//   make_assets FONT_TEXT PALETTE_TEXT FONT_OUT PALETTE_OUT
//
// FONT_TEXT: ';' starts a comment (a whole line, or after the words of a
// line); blank lines are skipped.
//   colour C N      the character C stands for colour index N (0..255)
//   glyph C         starts the glyph of character C ("glyph space" for 32),
//                   followed by 16 rows of 16 colour characters, top row first
// Every code from 32 to 93 needs exactly one glyph. FONT_OUT gets the glyphs
// in code order, each column by column: byte (code-32)*256 + column*16 + row.
//
// PALETTE_TEXT: ';' comments as above, one entry or one range a line:
//   I r g b                     index I
//   I-J r g b                   indices I to J, all one colour
//   I-J r g b .. r g b          indices I to J, a straight gradient from the
//                               first colour to the second
// Intensities are the DAC's 6 bits, 0..63. Every index 0..255 once.
// PALETTE_OUT gets 768 bytes: red, green, blue for each index in order.
//
// Nothing is written unless both sources are valid; every fault is reported
// with its file and line.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 93;
constexpr int kGlyphCount = kLastCode - kFirstCode + 1;
constexpr int kSide = 16;
constexpr size_t kFontBytes = kGlyphCount * kSide * kSide;  // 15872
constexpr size_t kPaletteBytes = 256 * 3;                   // 768
static_assert(kFontBytes == 15872);

struct Failure {
  std::string where;
  std::string what;
};

class Source {
 public:
  explicit Source(std::string path) : path_(std::move(path)) {}
  bool Open() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
    }
    return true;
  }
  const std::string& path() const { return path_; }
  size_t size() const { return lines_.size(); }
  const std::string& line(size_t i) const { return lines_[i]; }
  std::string At(size_t i) const { return path_ + ":" + std::to_string(i + 1); }

 private:
  std::string path_;
  std::vector<std::string> lines_;
};

bool Skipped(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == ';';
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Drops a trailing comment: the words from the first one at or after `from`
// that starts with ';'.
void DropComment(std::vector<std::string>& words, size_t from) {
  for (size_t i = from; i < words.size(); ++i)
    if (words[i][0] == ';') {
      words.resize(i);
      return;
    }
}

std::optional<int> Number(const std::string& word, int low, int high) {
  if (word.empty() || word.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string Describe(int code) {
  if (code == ' ') return "space";
  return std::string("'") + char(code) + "'";
}

// ---- the font ----------------------------------------------------------------

std::optional<Failure> ReadFont(const Source& src, std::vector<uint8_t>& out) {
  std::array<int, 256> colour;
  colour.fill(-1);
  std::array<bool, kGlyphCount> seen{};
  out.assign(kFontBytes, 0);

  size_t i = 0;
  while (i < src.size()) {
    const std::string& line = src.line(i);
    if (Skipped(line)) {
      ++i;
      continue;
    }
    std::vector<std::string> w = Words(line);
    if (w[0] == "colour") {
      DropComment(w, 2);
      if (w.size() != 3 || w[1].size() != 1)
        return Failure{src.At(i), "expected \"colour C N\" with a single character C"};
      unsigned char c = w[1][0];
      if (c == ';') return Failure{src.At(i), "';' starts a comment and cannot be a colour"};
      std::optional<int> n = Number(w[2], 0, 255);
      if (!n) return Failure{src.At(i), "colour index \"" + w[2] + "\" is not 0..255"};
      if (colour[c] >= 0)
        return Failure{src.At(i), std::string("colour '") + char(c) + "' is defined twice"};
      colour[c] = *n;
      ++i;
      continue;
    }
    if (w[0] != "glyph")
      return Failure{src.At(i), "expected \"colour\" or \"glyph\", found \"" + w[0] + "\""};
    DropComment(w, 2);
    if (w.size() != 2 || (w[1].size() != 1 && w[1] != "space"))
      return Failure{src.At(i), "expected \"glyph C\" with a single character C, or \"glyph space\""};
    int code = w[1] == "space" ? ' ' : (unsigned char)w[1][0];
    if (code < kFirstCode || code > kLastCode)
      return Failure{src.At(i), "glyph " + Describe(code) + " is outside the font's codes 32..93"};
    if (seen[code - kFirstCode])
      return Failure{src.At(i), "glyph " + Describe(code) + " is defined twice"};
    seen[code - kFirstCode] = true;
    size_t header = i++;
    uint8_t* glyph = out.data() + (code - kFirstCode) * kSide * kSide;
    for (int row = 0; row < kSide; ++row, ++i) {
      if (i >= src.size() || Skipped(src.line(i)) || Words(src.line(i))[0] == "glyph")
        return Failure{src.At(header), "glyph " + Describe(code) + " has " + std::to_string(row) +
                                           " rows, expected 16"};
      const std::string& r = src.line(i);
      if (r.size() != kSide)
        return Failure{src.At(i), "glyph " + Describe(code) + ": row " + std::to_string(row + 1) +
                                      " has " + std::to_string(r.size()) + " columns, expected 16"};
      for (int col = 0; col < kSide; ++col) {
        unsigned char c = r[col];
        if (colour[c] < 0)
          return Failure{src.At(i), "glyph " + Describe(code) + ": '" + std::string(1, char(c)) +
                                        "' at column " + std::to_string(col + 1) +
                                        " is not a defined colour"};
        glyph[col * kSide + row] = uint8_t(colour[c]);
      }
    }
    if (i < src.size() && !Skipped(src.line(i)) && Words(src.line(i))[0] != "glyph" &&
        Words(src.line(i))[0] != "colour")
      return Failure{src.At(i), "glyph " + Describe(code) + " has more than 16 rows"};
  }
  std::string missing;
  for (int code = kFirstCode; code <= kLastCode; ++code)
    if (!seen[code - kFirstCode]) missing += (missing.empty() ? "" : " ") + Describe(code);
  if (!missing.empty()) return Failure{src.path(), "no glyph for " + missing};
  return std::nullopt;
}

// ---- the palette -------------------------------------------------------------

std::optional<Failure> ReadPalette(const Source& src, std::vector<uint8_t>& out) {
  std::array<bool, 256> set{};
  out.assign(kPaletteBytes, 0);
  for (size_t i = 0; i < src.size(); ++i) {
    if (Skipped(src.line(i))) continue;
    std::vector<std::string> w = Words(src.line(i));
    DropComment(w, 1);
    int first = 0, last = 0;
    size_t dash = w[0].find('-');
    std::optional<int> a = Number(w[0].substr(0, dash), 0, 255);
    std::optional<int> b = dash == std::string::npos ? a : Number(w[0].substr(dash + 1), 0, 255);
    if (!a || !b) return Failure{src.At(i), "\"" + w[0] + "\" is not an index 0..255 or a range I-J"};
    first = *a;
    last = *b;
    if (last < first) return Failure{src.At(i), "range " + w[0] + " runs backwards"};
    bool gradient = dash != std::string::npos && w.size() > 4;
    if (gradient ? (w.size() != 8 || w[4] != "..") : w.size() != 4)
      return Failure{src.At(i), gradient ? "expected \"I-J r g b .. r g b\""
                                         : "expected \"I r g b\" or \"I-J r g b\""};
    std::array<int, 6> v{};
    for (size_t k = 0; k < (gradient ? 6u : 3u); ++k) {
      const std::string& word = w[k < 3 ? k + 1 : k + 2];
      std::optional<int> n = Number(word, 0, 63);
      if (!n) return Failure{src.At(i), "intensity \"" + word + "\" is not 0..63"};
      v[k] = *n;
    }
    if (!gradient) v = {v[0], v[1], v[2], v[0], v[1], v[2]};
    for (int index = first; index <= last; ++index) {
      if (set[index])
        return Failure{src.At(i), "index " + std::to_string(index) + " is given twice"};
      set[index] = true;
      int span = last - first, step = index - first;
      for (int k = 0; k < 3; ++k) {
        // Rounded to the nearest intensity; both ends exact.
        int mixed = span == 0 ? v[k] : (v[k] * (span - step) + v[k + 3] * step + span / 2) / span;
        out[3 * index + k] = uint8_t(mixed);
      }
    }
  }
  for (int index = 0; index < 256; ++index)
    if (!set[index]) return Failure{src.path(), "index " + std::to_string(index) + " has no colour"};
  return std::nullopt;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: make_assets FONT_TEXT PALETTE_TEXT FONT_OUT PALETTE_OUT\n";
    return 2;
  }
  Source font_src(argv[1]), palette_src(argv[2]);
  for (Source* s : {&font_src, &palette_src})
    if (!s->Open()) {
      std::cerr << "make_assets: cannot read " << s->path() << "\n";
      return 1;
    }
  std::vector<uint8_t> font, palette;
  std::optional<Failure> failure = ReadFont(font_src, font);
  if (!failure) failure = ReadPalette(palette_src, palette);
  if (failure) {
    std::cerr << failure->where << ": error: " << failure->what << "\n";
    return 1;
  }
  if (font.size() != kFontBytes || palette.size() != kPaletteBytes) {
    std::cerr << "make_assets: internal size error\n";
    return 1;
  }
  for (auto [path, bytes] : {std::pair{argv[3], &font}, std::pair{argv[4], &palette}})
    if (!Write(path, *bytes)) {
      std::cerr << "make_assets: cannot write " << path << "\n";
      return 1;
    }
  return 0;
}
