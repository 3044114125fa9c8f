// The terminal frontend: the emulated PC shown in the terminal the program
// was started from, keys read from standard input, the real clock.
//
// At start-up the terminal is asked what it can do (ProbeTerminal). The
// text screen is drawn by TextRenderer; the graphics screen by the
// TerminalPicture chosen from the probe: one kitty image, sixel images, or
// blocks (quadrants or sextants where the terminal is known to draw them,
// else half blocks), and blocks where an image does not fit; all through
// PacedOutput: a frame the terminal cannot take yet is skipped on
// screen, never in the program's clock. The program's screen is drawn on
// the terminal's alternate screen; SignalGuard gives the terminal back on
// every way out (close(), the signals that end or stop the process, a
// crash), with the main screen as the shell left it and the PC screen's last
// words printed there.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "machine/host/pc/pc.h"
#include "machine/host/text/colour.h"
#include "machine/host/realtime/real_clock.h"
#include "machine/host/realtime/real_time_frontend.h"
#include "machine/host/terminal/input.h"
#include "machine/host/terminal/blocks.h"
#include "machine/host/terminal/half_blocks.h"
#include "machine/host/terminal/kitty.h"
#include "machine/host/terminal/output.h"
#include "machine/host/terminal/probe.h"
#include "machine/host/terminal/sixel.h"
#include "machine/host/terminal/terminal_picture.h"
#include "machine/host/terminal/text_renderer.h"

namespace host {

class TerminalFrontend : public RealTimeFrontend {
 public:
  // The frontend when standard output is a terminal; null otherwise.
  static std::unique_ptr<Frontend> Open(Pc& pc);

  // Standard output must be a terminal. Standard input in raw mode when it
  // is one too; otherwise keys come from the pipe when the PC asks.
  explicit TerminalFrontend(Pc& pc);
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  void sleep_until(int64_t t, bool frame_due) override;
  void poll_input(bool key_wanted) override;
  void wait_input() override;
  bool input_ended() const override { return input_.ended(); }
  void close() override;
  void standard_output(const char* text, size_t length) override;

 private:
  void Probe();
  // The colours and the graphics method, from the capabilities.
  void Choose();
  // Draws the graphics screen by the picture chosen, or by the blocks where
  // it does not fit.
  void RenderGraphics(std::string& out);
  // Every picture drawn anew at the next frame.
  void InvalidatePictures();
  // Raw mode on the input terminal, from its modes at start-up.
  void EnterRaw();
  // The keys typed ahead of raw mode read now, and taken to the input.
  void ReadAhead();
  void TakeTypedAhead();
  void QuerySize();
  // Flags of the signals: an ending signal ends the run, a stop suspends,
  // a continue or a resize repaints.
  void HandleSignals();
  void Repaint();
  // The terminal given back as at the end of a run (without last words),
  // the process stopped; continued, the terminal is taken and painted again.
  void Suspend(bool whole_group);
  // Waits until `deadline` (or, with want_key, until a key is queued or no
  // more can come), reading keys, finishing output and answering signals
  // meanwhile.
  void Wait(int64_t deadline, bool want_key);
  void Present();
  // What leaves the terminal as the shell had it: every mode the program
  // turned on, off again, and the main screen back. The one place for such
  // bytes.
  std::string RestoreSequence() const;
  void AppendRestoreSequence(std::string& bytes) const;
  // The restore sequence, then the last text screen's last words.
  std::string ExitTail() const;
  void UpdateRestore();
  void KeepLastText();

  TerminalInput input_{0};
  PacedOutput output_;
  bool closed_ = false;
  bool alternate_ = false;      // the alternate screen is up
  std::string typed_ahead_;     // read at raw mode, not yet taken
  int64_t give_up_ = 0;         // the last bytes wait for the terminal until then
  TextRenderer::Cells last_text_ = {};  // the last text screen shown
  std::string last_words_;              // it as the exit tail writes it

  ColourDepth depth_ = ColourDepth::k16;
  TextRenderer text_;
  TerminalCapabilities capabilities_;
  GraphicsMethod method_ = GraphicsMethod::kBlocks;
  // One picture of each kind; Choose points picture_ at the one the probe
  // chose and blocks_ at the cells drawn where an image does not fit.
  HalfBlockPicture halves_;
  BlockPicture cells_;
  KittyPicture kitty_;
  SixelPicture sixel_;
  TerminalPicture* picture_ = &halves_;
  TerminalPicture* blocks_ = &halves_;
  int cell_width_ = 0, cell_height_ = 0;
  uint64_t keys_dropped_ = 0;  // as far as the bell has been rung
  bool cut_off_ = false;        // a frame was dropped mid-way: end its string
  std::string prefix_;          // goes before the next frame: images of a
                                // method given up, the keyboard's mode
  bool keyboard_pushed_ = false;  // the kitty keyboard flags were pushed
  bool frame_waiting_ = false;  // a newer frame is due once the last has gone
  std::string body_, frame_, restore_;  // kept from frame to frame

  int columns_ = kTextColumns, rows_ = kTextRows;
  uint8_t mode_ = kTextMode;
  uint64_t mode_generation_ = 0;  // the PC's last mode set that was shown
};

}  // namespace host
