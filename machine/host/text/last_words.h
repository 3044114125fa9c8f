// A text screen's last words: what stays of the PC's screen in the terminal
// the run was started from, once the run is over (the credit line, the
// "^C" line), for any frontend that gives a terminal back.
#pragma once

#include <stdint.h>

#include <string>

#include "machine/host/pc/pc.h"
#include "machine/host/text/colour.h"

namespace host {

// A cell the program has not drawn on: a blank character on black.
bool BlankCell(uint16_t cell);

// The rows of `cells` that hold text, each up to its last character that is
// not blank, in their colours at `depth` (black as the terminal's own
// background), each row ending with attributes reset and CR LF; without
// `colours`, the characters alone and CR LF. Appended to `out` in the
// locale's character set.
using TextCells = uint16_t[kTextRows][kTextColumns];
void AppendLastWords(const TextCells& cells, ColourDepth depth, bool colours, std::string& out);

}  // namespace host
