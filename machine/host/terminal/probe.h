// What the terminal can do, asked once at start-up.
//
// One write asks everything: first the primary device attributes, which
// every terminal answers; then the kitty graphics query, the cell size in
// pixels, the kitty keyboard flags, the sixel colour registers, whether
// sixel colour registers are private, whether a 24-bit and a 256-colour
// foreground are kept (each set, then read back with DECRQSS), the
// terminal's name and version (XTVERSION), and last the device attributes
// again. Terminals answer in order: the first reply says the terminal
// answers (then the rest is awaited longer), the last one ends the probe;
// a terminal that answers nothing costs only the short deadline.
//
// ProbeReader is the pure part: bytes in, capabilities and keys out. Bytes
// that are not replies (keys typed meanwhile) come out in order; replies,
// and anything shaped like a reply but garbled or cut off, never do.
// ProbeTerminal is the driver: it writes the questions and reads to a
// deadline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "machine/host/text/colour.h"
#include "machine/host/terminal/terminal_picture.h"

namespace host {

struct TerminalCapabilities {
  bool answered = false;            // the device attributes came back
  bool kitty_graphics = false;      // the graphics query answered OK
  bool sixel = false;               // the device attributes name sixel (4)
  int cell_width = 0, cell_height = 0;   // pixels of one cell; 0 unknown
  int sixel_registers = 0;          // colour registers for sixel; 0 unknown
  bool graphics_attributes = false; // XTSMGRAPHICS answered, even with a failure
  int sixel_private_registers = -1; // mode 1070: 1 set, 0 reset, -1 unknown
  int kitty_keyboard_flags = -1;    // the kitty keyboard protocol's flags; -1 none
  bool truecolor = false;           // a 24-bit colour was read back as set
  bool colour256 = false;           // a 256-colour index was read back as set
  std::string name;                 // XTVERSION's name and version, e.g. "XTerm(379)"
};

// The questions, in one piece. With `graphics` false (a terminal known to
// print what it does not understand, such as the Linux console), only the
// device attributes are asked.
std::string ProbeQuery(bool graphics);
// How many times ProbeQuery(graphics) asks the device attributes.
int ProbeDeviceAttributes(bool graphics);

class ProbeReader {
 public:
  // Image id of the kitty graphics query; a reply for another id is not ours.
  static constexpr int kQueryImageId = 31;
  // Longest control sequence and string kept; longer ones are garbage.
  static constexpr size_t kMaxSequence = 64;
  static constexpr size_t kMaxString = 1024;

  // A reader of the replies to ProbeQuery(graphics).
  explicit ProbeReader(bool graphics = true)
      : expected_device_attributes_(ProbeDeviceAttributes(graphics)) {}

  // Bytes as they arrived; keys (non-reply bytes) are appended to `keys`.
  void Feed(const uint8_t* bytes, size_t count, std::string& keys);
  // No more bytes will come for the probe: a pending sequence that can be
  // a key (a lone Esc, Alt with a letter) goes to `keys`; a cut-off reply
  // is dropped.
  void Finish(std::string& keys);
  // The last device attributes' reply came: every reply before it has been
  // read.
  bool complete() const { return complete_; }
  // Only a lone Esc is held: a key, unless a reply's next byte follows.
  bool holds_lone_escape() const { return state_ == State::kEscape; }
  const TerminalCapabilities& capabilities() const { return caps_; }

 private:
  enum class State {
    kGround, kEscape, kCsi, kSkipCsi, kString, kStringEscape, kSkipString, kSkipStringEscape
  };
  void Byte(uint8_t b, std::string& keys);
  void EndCsi(uint8_t final, std::string& keys);
  void EndString();
  void Drop() { sequence_.clear(); state_ = State::kGround; }
  bool StringMayBeReply() const;

  State state_ = State::kGround;
  std::string sequence_;      // the sequence so far, from its Esc
  int decrqss_replies_ = 0;   // the first is the 24-bit colour, the second the 256
  int expected_device_attributes_ = 2;
  int device_attributes_ = 0;
  bool complete_ = false;
  TerminalCapabilities caps_;
};

// The probe on a terminal: writes ProbeQuery(graphics) to `out_fd` (which
// may be non-blocking) and reads `in_fd` (in raw mode) until the last
// device attributes' reply; or, when nothing has answered, `timeout`
// nanoseconds (once the terminal answers, kProbeRepliesNanoseconds from
// the start). `reader` must be made for the same `graphics`. Keys typed meanwhile are
// appended to `keys`, in order. The cell size falls back to TIOCGWINSZ's
// pixel fields of `out_fd` when the terminal does not say it.
TerminalCapabilities ProbeTerminal(int in_fd, int out_fd, bool graphics, int64_t timeout,
                                   std::string& keys);
// The same with the caller's reader, left unfinished when the deadline
// passed first: replies still on their way are then the reader's to take
// out of the keys that follow (a terminal slow to start).
TerminalCapabilities ProbeTerminal(int in_fd, int out_fd, bool graphics, int64_t timeout,
                                   std::string& keys, ProbeReader& reader);
// A reader's capabilities with the cell size worked out: from the text
// area's pixels, else TIOCGWINSZ's pixel fields of `out_fd`.
TerminalCapabilities CompleteCapabilities(TerminalCapabilities caps, int out_fd);

// The deadline for a first reply: several times what a local terminal
// takes to answer (about 1 ms), the slowest seen at start-up included.
// A terminal that answers later still has its replies taken when they come.
constexpr int64_t kProbeTimeoutNanoseconds = 25'000'000;
// The deadline for the last reply of a terminal that has answered the first.
constexpr int64_t kProbeRepliesNanoseconds = 100'000'000;

// The choice, from what the terminal said and the environment: `forced` is
// NALVI_GRAPHICS ("kitty", "sixel", or one of the blocks: "blocks" (the
// best the terminal is known to draw), "halves", "quadrants", "sextants",
// "braille");
// anything else is ignored;
// inside tmux (`tmux` set) or GNU screen (`sty` set or `term` screen*),
// blocks; then kitty graphics, then sixel with at least 16 registers (or
// unknown: a VT340's 16), else blocks.
GraphicsMethod ChooseGraphics(const TerminalCapabilities& caps, const char* forced,
                              const char* tmux, const char* sty, const char* term);

// The sixel colour registers to use: as the terminal said them; where it
// did not, 256 for xterm (named by XTVERSION) and for a terminal that
// answers the register query with a failure (mlterm): xterm 379 as a VT340
// and mlterm 3.9 draw 512 colours of as many registers in one image, and
// say neither. 0 (unknown: a VT340's 16) for any other.
int SixelRegisters(const TerminalCapabilities& caps);

// The blocks: forced by NALVI_GRAPHICS, else the most legible the terminal
// draws: sextants in kitty, half blocks on the Linux console, Braille in
// any other terminal and inside tmux or GNU screen.
BlockCells ChooseBlockCells(const TerminalCapabilities& caps, const char* forced,
                            const char* tmux, const char* sty, const char* term);

// The colours to use: `from_environment` (COLORTERM and TERM), raised to
// what the terminal read back as kept (24-bit, 256), never lowered. Inside
// tmux or GNU screen the multiplexer draws, whatever the terminal outside
// answered: the environment's choice stands.
ColourDepth ProbedColourDepth(ColourDepth from_environment, const TerminalCapabilities& caps,
                              const char* tmux, const char* sty, const char* term);

// Whether the program runs inside tmux (`tmux` set, or `term` tmux*) or GNU
// screen (`sty` set, or `term` screen*).
bool InMultiplexer(const char* tmux, const char* sty, const char* term);

// Whether `term` names a terminal that prints unknown strings (the Linux
// console) or cannot be asked at all ("dumb").
bool TermTakesGraphicsQueries(const char* term);

}  // namespace host
