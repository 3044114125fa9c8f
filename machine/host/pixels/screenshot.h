// A PNG of the PC's screen at its own size, under the next free name.
#pragma once

#include <stdint.h>

#include <string>

#include "machine/host/pc/pc.h"

namespace host::pixels {

// The next free "nalvi_NNNN.png" in `directory`, written with the PC's
// screen at `frame` (its blink phase); returns the path written, or "" and
// a reason in `error`.
std::string SaveScreenshot(const Pc& pc, int64_t frame, const std::string& directory,
                           std::string& error);

}  // namespace host::pixels
