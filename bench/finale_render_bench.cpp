// Render of the graphics screen on the finale's own frames: both messages
// scrolled once by the real scroller on the headless PC, with the shipped
// font and colour table, recorded, then replayed frame by frame.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/vga.h"
#include "finale/finale.h"
#include "machine/host/headless/headless.h"
#include "machine/host/terminal/blocks.h"
#include "machine/host/terminal/half_blocks.h"
#include "machine/host/terminal/kitty.h"
#include "machine/host/terminal/sixel.h"
#include "tests/support/pc_writes.h"

namespace {

constexpr int kBandTop = 100, kBandRows = 16;
constexpr size_t kBandBytes = size_t(kBandRows) * host::kGraphicsWidth;

struct Recording {
  uint8_t dac[256][3];
  std::vector<std::vector<uint8_t>> bands;  // rows 100-115 after each step
};

const Recording& Finale() {
  static const Recording recording = [] {
    Recording r{};
    std::string pattern = (std::filesystem::temp_directory_path() / "nalvi-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    const std::filesystem::path dir = pattern;
#ifdef NALVI_ASSETS_DIR
    for (const char* name : {"softrock.fnt", "pallette.col"}) {
      std::error_code ignored;
      std::filesystem::copy_file(std::filesystem::path(NALVI_ASSETS_DIR) / name, dir / name, ignored);
    }
#endif
    {
      host::Headless h(dir.string());
      h.on_frame = [&](int64_t) {
        const uint8_t* band = h.pc.frame_buffer() + kBandTop * host::kGraphicsWidth;
        r.bands.emplace_back(band, band + kBandBytes);
      };
      h.Run([] {
        LoadFont();
        SetGraphicsMode();
        if (FileExists("pallette.col")) LoadPalette("pallette.col");
        ScrollMessage("PLEASE CHANGE NALVI.APP TO YOUR");
        ScrollMessage(" NICK.APP! THANKS  -NALVI 98!  ");
        ReleaseGlyphStore();
      });
      std::memcpy(r.dac, h.pc.dac, sizeof r.dac);
    }
    std::filesystem::remove_all(dir);
    return r;
  }();
  return recording;
}

// The ways of drawing, by number: 0 half blocks, 1 quadrants, 2 sextants,
// 3 kitty (8x16 cells), 4 sixel (6x13 cells).
std::unique_ptr<host::TerminalPicture> MakePicture(int method, int columns, int rows) {
  std::unique_ptr<host::TerminalPicture> picture;
  switch (method) {
    case 1: picture = std::make_unique<host::BlockPicture>(host::BlockCells::kQuadrants); break;
    case 2: picture = std::make_unique<host::BlockPicture>(host::BlockCells::kSextants); break;
    case 3: picture = std::make_unique<host::KittyPicture>(); break;
    case 4: picture = std::make_unique<host::SixelPicture>(); break;
    default: picture = std::make_unique<host::HalfBlockPicture>(); break;
  }
  if (method == 3) picture->Resize(columns, rows, 8, 16);
  else if (method == 4) picture->Resize(columns, rows, 6, 13);
  else picture->Resize(columns, rows, 0, 0);
  return picture;
}

// Args: terminal columns, rows, depth (0: 16, 1: 256, 2: 24-bit), 1 to
// repaint every frame, the method (MakePicture's number).
void BM_RenderFinale(benchmark::State& state) {
  const Recording& finale = Finale();
  const int columns = int(state.range(0)), rows = int(state.range(1));
  const auto depth = host::ColourDepth(state.range(2));
  const bool repaint = state.range(3) != 0;
  const int method = int(state.range(4));
  auto pc = std::make_unique<host::Pc>();
  host::Reset(*pc);
  pc->mode = host::kGraphicsMode;
  std::memcpy(pc->dac, finale.dac, sizeof pc->dac);
  uint8_t* band = pc->video + (host::kGraphicsBase - host::kVideoBase) + kBandTop * host::kGraphicsWidth;

  std::unique_ptr<host::TerminalPicture> picture = MakePicture(method, columns, rows);
  std::string out;
  picture->Render(*pc, depth, out);
  size_t frame = 0, bytes = 0;
  // What the scroller's step does to the PC: new band bytes, its rows dirty.
  auto step = [&] {
    std::memcpy(band, finale.bands[frame].data(), kBandBytes);
    pc_writes::RowsWritten(*pc, kBandTop, kBandTop + kBandRows - 1);
    if (++frame == finale.bands.size()) frame = 0;
    if (repaint) picture->Invalidate();
    out.clear();
    picture->Render(*pc, depth, out);
  };
  // One pass before the timing: the first frame's whole picture is not timed,
  // and each frame after it is drawn over the last as in a run.
  for (size_t i = 0; i < finale.bands.size(); ++i) step();
  for (auto _ : state) {
    step();
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes/frame"] = benchmark::Counter(double(bytes) / double(state.iterations()));
  state.counters["frames"] = double(finale.bands.size());
}

BENCHMARK(BM_RenderFinale)
    ->ArgNames({"columns", "rows", "depth", "repaint", "method"})
    ->Args({80, 25, 2, 0, 0})
    ->Args({80, 25, 1, 0, 0})
    ->Args({160, 50, 2, 0, 0})
    ->Args({160, 50, 1, 0, 0})
    ->Args({80, 25, 2, 1, 0})
    ->Args({160, 50, 2, 1, 0})
    ->Args({80, 25, 2, 0, 1})
    ->Args({160, 50, 2, 0, 1})
    ->Args({80, 25, 2, 0, 2})
    ->Args({160, 50, 2, 0, 2})
    ->Args({80, 25, 2, 0, 3})
    ->Args({160, 50, 2, 0, 3})
    ->Args({80, 25, 2, 0, 4})
    ->Args({160, 50, 2, 0, 4})
    ->Unit(benchmark::kMicrosecond);

// The sixel picture on the same frames, by the terminal's cells and
// registers. Args: terminal columns, rows, a cell's width and height in
// pixels, the colour registers (0: not said, a VT340's 16 and one image's
// own each; 256: the DAC, shared, as xterm and mlterm get them).
void BM_SixelFinale(benchmark::State& state) {
  const Recording& finale = Finale();
  auto pc = std::make_unique<host::Pc>();
  host::Reset(*pc);
  pc->mode = host::kGraphicsMode;
  std::memcpy(pc->dac, finale.dac, sizeof pc->dac);
  pc_writes::DacWritten(*pc);
  uint8_t* band = pc->video + (host::kGraphicsBase - host::kVideoBase) + kBandTop * host::kGraphicsWidth;

  host::SixelPicture picture;
  picture.set_registers(int(state.range(4)));
  picture.Resize(int(state.range(0)), int(state.range(1)), int(state.range(2)), int(state.range(3)));
  std::string out;
  picture.Render(*pc, out);
  size_t frame = 0, bytes = 0;
  for (auto _ : state) {
    std::memcpy(band, finale.bands[frame].data(), kBandBytes);
    pc_writes::RowsWritten(*pc, kBandTop, kBandTop + kBandRows - 1);
    if (++frame == finale.bands.size()) frame = 0;
    out.clear();
    picture.Render(*pc, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes/frame"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}

BENCHMARK(BM_SixelFinale)
    ->ArgNames({"columns", "rows", "cell_w", "cell_h", "registers"})
    ->Args({80, 25, 6, 13, 0})
    ->Args({80, 25, 6, 13, 256})
    ->Args({160, 50, 6, 13, 0})
    ->Args({160, 50, 6, 13, 256})
    ->Args({80, 25, 10, 22, 0})
    ->Args({80, 25, 10, 22, 256})
    ->Args({160, 50, 10, 22, 0})
    ->Args({160, 50, 10, 22, 256})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
