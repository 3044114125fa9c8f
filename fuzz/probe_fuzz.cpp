// The terminal probe's reply reader on arbitrary bytes. Besides memory
// errors it checks what must hold for every input:
// - the same bytes give the same keys and capabilities whole, one byte per
//   read, or split in two;
// - keys are never more than the bytes given;
// - a cell size is unknown (0), a text area (negative) or one that can be;
// - the device attributes' replies after anything end the probe, and the
//   keys typed after them are keys: no state swallows what follows.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "machine/host/terminal/pixels.h"
#include "machine/host/terminal/probe.h"

namespace {

using host::ProbeReader;
using host::TerminalCapabilities;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "probe reader: %s\n", what);
    std::abort();
  }
}

struct Outcome {
  std::string keys;
  TerminalCapabilities caps;
  bool complete = false;
};

bool Same(const Outcome& a, const Outcome& b) {
  const TerminalCapabilities &x = a.caps, &y = b.caps;
  return a.keys == b.keys && a.complete == b.complete && x.answered == y.answered &&
         x.kitty_graphics == y.kitty_graphics && x.sixel == y.sixel &&
         x.cell_width == y.cell_width && x.cell_height == y.cell_height &&
         x.sixel_registers == y.sixel_registers &&
         x.sixel_private_registers == y.sixel_private_registers &&
         x.kitty_keyboard_flags == y.kitty_keyboard_flags && x.truecolor == y.truecolor &&
         x.colour256 == y.colour256 && x.name == y.name;
}

// `data` fed in pieces: every `step` bytes (0: whole), or split at `split`.
Outcome Read(const uint8_t* data, size_t size, size_t step, size_t split = 0) {
  ProbeReader reader;
  Outcome o;
  if (split > 0) {
    reader.Feed(data, split, o.keys);
    reader.Feed(data + split, size - split, o.keys);
  } else if (step == 0) {
    reader.Feed(data, size, o.keys);
  } else {
    for (size_t i = 0; i < size; i += step) reader.Feed(data + i, std::min(step, size - i), o.keys);
  }
  reader.Finish(o.keys);
  o.caps = reader.capabilities();
  o.complete = reader.complete();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome whole = Read(data, size, 0);
  Check(Same(whole, Read(data, size, 1)), "byte by byte differs");
  if (size > 1) Check(Same(whole, Read(data, size, 0, size / 2)), "split in two differs");
  Check(whole.keys.size() <= size, "more keys than bytes");
  const TerminalCapabilities& c = whole.caps;
  Check(c.cell_width <= 0 ? c.cell_height <= 0 : host::SaneCellSize(c.cell_width, c.cell_height),
        "a cell size no terminal has");
  Check(c.name.size() <= 64, "a name too long");
  Check(!whole.complete || c.answered, "complete without the device attributes");

  // The device attributes after anything (as often as the probe asks
  // them), then keys.
  ProbeReader reader;
  std::string keys;
  reader.Feed(data, size, keys);
  std::string after;
  for (int i = 0; i < host::ProbeDeviceAttributes(true); ++i) after += "\x1b[?62;4c";
  after += "Jo";
  reader.Feed(reinterpret_cast<const uint8_t*>(after.data()), after.size(), keys);
  Check(reader.complete(), "the device attributes did not end the probe");
  Check(keys.size() >= 2 && keys.compare(keys.size() - 2, 2, "Jo") == 0,
        "the keys after the device attributes were swallowed");
  return 0;
}
