// Colours as the terminal is told them: 24-bit where it says so, otherwise the
// nearest of the 256-colour palette or of the 16 standard colours.
#pragma once

#include <stdint.h>

#include <string>

#include "machine/host/pc/pc.h"

namespace host {

enum class ColourDepth { k16, k256, kTrue };

// From COLORTERM, TERM, TMUX and STY: "truecolor"/"24bit" give kTrue, except
// inside GNU screen (STY set, or TERM screen* outside tmux); then a TERM
// naming 256 colours gives k256, anything else k16.
ColourDepth DetectColourDepth(const char* colorterm, const char* term, const char* tmux,
                              const char* sty);

// The nearest entry of xterm's 256-colour palette (16..255; the first 16
// depend on the terminal's theme and are never chosen).
uint8_t Nearest256(uint8_t r, uint8_t g, uint8_t b);

// The nearest of the 16 PC text colours, as a PC colour number 0..15.
uint8_t Nearest16(uint8_t r, uint8_t g, uint8_t b);

// Appends the SGR parameters (without "\e[" and "m") that select this colour
// as foreground or background, e.g. "38;2;170;0;0", "48;5;124", "31", "104".
void AppendSgrColour(std::string& out, ColourDepth depth, bool foreground,
                     uint8_t r, uint8_t g, uint8_t b);
// The same written at `at`; returns the end. At most 16 characters.
char* PutSgrColour(char* at, ColourDepth depth, bool foreground, uint8_t r, uint8_t g,
                   uint8_t b);

}  // namespace host
