#include "machine/host/terminal/terminal.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "machine/host/text/sequences.h"
#include "machine/host/realtime/raw_mode.h"

namespace host {
namespace {

constexpr int64_t kSecond = RealClock::kSecond;

constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";
constexpr char kEnterAlternate[] = "\x1b[?1049h";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";
constexpr char kKeyboardPush[] = "\x1b[>1u";
constexpr char kKeyboardPop[] = "\x1b[<u";

}  // namespace

std::unique_ptr<Frontend> TerminalFrontend::Open(Pc& pc) {
  if (isatty(1) != 1) return nullptr;
  return std::make_unique<TerminalFrontend>(pc);
}

TerminalFrontend::TerminalFrontend(Pc& pc)
    : RealTimeFrontend(pc, -1, std::make_unique<RealClock>()),
      depth_(DetectColourDepth(getenv("COLORTERM"), getenv("TERM"), getenv("TMUX"),
                               getenv("STY"))),
      text_(depth_) {
  QuerySize();
  guard_.Arm(output_.fd());  // the crash's bytes: to the frontend's own description
  UpdateRestore();
  EnterRaw();
  Probe();
  QuerySize();
}

void TerminalFrontend::Probe() {
  // Only a terminal in raw mode is asked: in line mode its replies would
  // be echoed and wait for Enter.
  if (raw()) {
    // On the alternate screen already: a terminal that prints a question
    // it does not know prints it there, under the first frame.
    output_.Send(kEnterAlternate);
    output_.FlushFor(clock_, kProbeTimeoutNanoseconds);
    alternate_ = true;
    UpdateRestore();
    std::string keys;
    // tmux takes a string it does not know for the pane's title, GNU screen
    // prints it: inside them only the device attributes are asked.
    const bool graphics = TermTakesGraphicsQueries(getenv("TERM")) &&
                          !InMultiplexer(getenv("TMUX"), getenv("STY"), getenv("TERM"));
    ProbeReader reader(graphics);
    reader.Feed(reinterpret_cast<const uint8_t*>(typed_ahead_.data()), typed_ahead_.size(), keys);
    typed_ahead_.clear();
    capabilities_ = ProbeTerminal(input_.fd(), output_.fd(), graphics, kProbeTimeoutNanoseconds,
                                  keys, reader);
    if (!keys.empty()) input_.Take(keys, now(), pc_);
    // A terminal slow to start may answer after the deadline: its replies
    // are kept out of the keys, and taken when they come.
    input_.FilterLateReplies(reader);
  }
  TakeTypedAhead();
  Choose();
}

void TerminalFrontend::Choose() {
  const char* term = getenv("TERM");
  const char* forced = getenv("NALVI_GRAPHICS");
  const char* tmux = getenv("TMUX");
  const char* sty = getenv("STY");
  // Colours: what the terminal read back as kept, where it said more than
  // the environment.
  const ColourDepth depth = ProbedColourDepth(depth_, capabilities_, tmux, sty, term);
  if (depth != depth_) {
    depth_ = depth;
    text_ = TextRenderer(depth_);
    text_.Resize(columns_, rows_);
    last_words_.clear();
    text_.AppendLastWords(last_text_, last_words_);
  }
  method_ = ChooseGraphics(capabilities_, forced, tmux, sty, term);
  BlockCells cells = ChooseBlockCells(capabilities_, forced, tmux, sty, term);
  // Never what the locale's character set cannot show: half blocks, in the
  // nearest characters the set has where it lacks them too.
  if (cells != BlockCells::kHalves && !BlockPicture::Shown(cells)) cells = BlockCells::kHalves;
  cells_.set_layout(cells);
  sixel_.set_private_registers(capabilities_.sixel_private_registers);
  sixel_.set_registers(SixelRegisters(capabilities_));
  blocks_ = cells == BlockCells::kHalves ? static_cast<TerminalPicture*>(&halves_) : &cells_;
  picture_ = method_ == GraphicsMethod::kKitty   ? &kitty_
             : method_ == GraphicsMethod::kSixel ? &sixel_
                                                 : blocks_;
  // The kitty keyboard protocol, where the terminal has it: only
  // "disambiguate escape codes", so that Esc is always Esc; popped again
  // in the restore bytes.
  if (capabilities_.kitty_keyboard_flags >= 0 && raw() && !keyboard_pushed_) {
    keyboard_pushed_ = true;
    prefix_ += kKeyboardPush;
  }
}

TerminalFrontend::~TerminalFrontend() {
  if (!closed_) close();
}

void TerminalFrontend::EnterRaw() {
  if (input_.has_saved_modes()) EnterRawMode(input_.fd(), input_.saved_modes());
  ReadAhead();
}

void TerminalFrontend::ReadAhead() {
  // Keys typed before (while a build or the shell ran) came through the
  // line discipline: taken as they were meant, ahead of all others, and
  // read as every byte is (a reply to someone else's question among them
  // is no key). At start-up the probe's reader takes them first.
  if (raw()) typed_ahead_ += ReadTypedAhead(input_.fd(), input_.saved_modes());
}

void TerminalFrontend::TakeTypedAhead() {
  if (typed_ahead_.empty()) return;
  input_.Feed(typed_ahead_, now(), pc_);
  typed_ahead_.clear();
}

void TerminalFrontend::QuerySize() {
  winsize size{};
  if (ioctl(output_.fd(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    columns_ = kTextColumns;
    rows_ = kTextRows;
  }
  // The cell in pixels: as the terminal said it, else from the size's
  // pixel fields.
  cell_width_ = capabilities_.cell_width;
  cell_height_ = capabilities_.cell_height;
  if ((cell_width_ <= 0 || cell_height_ <= 0) && size.ws_xpixel > 0 && size.ws_ypixel > 0 &&
      size.ws_col > 0 && size.ws_row > 0) {
    cell_width_ = size.ws_xpixel / size.ws_col;
    cell_height_ = size.ws_ypixel / size.ws_row;
  }
  if (!SaneCellSize(cell_width_, cell_height_)) cell_width_ = cell_height_ = 0;
  for (TerminalPicture* picture : {picture_, blocks_})
    picture->Resize(columns_, rows_, cell_width_, cell_height_);
  text_.Resize(columns_, rows_);
}

// ---- signals seen at the points where the program blocks

void TerminalFrontend::HandleSignals() {
  if (closed_) return;
  AnswerEnding();
  // A run that is ending (Ctrl-Break pressed for the signal) is not stopped.
  if (!guard_.ending_signal()) {
    if (guard_.TakeStop()) Suspend(false);
    if (input_.suspend_wanted()) Suspend(true);
    // Ended while stopped (a shell's kill of the job): answered before the
    // terminal, which is the shell's now, is touched again.
    AnswerEnding();
  }
  if (away()) return;
  bool repaint = false;
  TerminalCapabilities late;
  if (input_.TakeLateCapabilities(late)) {
    // The terminal's answers came after the deadline: chosen again, the
    // images of the old choice taken off first.
    picture_->Remove(prefix_);
    capabilities_ = CompleteCapabilities(late, output_.fd());
    Choose();
    repaint = true;
  }
  if (guard_.TakeContinued()) {
    EnterRawMode();
    ReadAhead();
    TakeTypedAhead();
    repaint = true;
  }
  if (guard_.TakeResized()) repaint = true;
  if (repaint) Repaint();
}

void TerminalFrontend::Repaint() {
  QuerySize();
  InvalidatePictures();
  text_.Invalidate();
  // What is left of the last frame no longer fits; the repaint replaces it.
  if (output_.busy()) cut_off_ = true;
  output_.Drop();
  Present();
}

void TerminalFrontend::Suspend(bool whole_group) {
  // The frame under way ends (the terminal may be inside one of its
  // sequences), then the way back; together they wait for a terminal that
  // does not read, up to a bound.
  const int64_t give_up = now() + kGiveBackNanoseconds;
  output_.FlushFor(clock_, kGiveBackNanoseconds);
  if (alternate_) {
    output_.Send(RestoreSequence());
    output_.FlushFor(clock_, std::max<int64_t>(give_up - now(), 0));
    alternate_ = false;
  }
  UpdateRestore();
  Stop(whole_group);
  if (away()) return;  // ended while stopped
  ReadAhead();
  TakeTypedAhead();
  // The way back popped the keyboard's mode with the rest.
  if (keyboard_pushed_) prefix_ += kKeyboardPush;
  input_.Resume(pc_);
  Repaint();
}

// ---- input

void TerminalFrontend::poll_input(bool key_wanted) {
  // The terminal is the shell's: a read there would stop the process (SIGTTIN).
  if (away()) return;
  if (output_.busy()) output_.TryWrite();
  pollfd fd{input_.fd(), POLLIN, 0};
  while (input_.Wants(key_wanted && pc_.keys.empty()) && poll(&fd, 1, 0) > 0) {
    input_.Read(now(), pc_);
    if (input_.tty()) break;  // one read takes what the terminal has
  }
  input_.Tick(now(), pc_);
}

// ---- waiting

void TerminalFrontend::Wait(int64_t deadline, bool want_key) {
  for (;;) {
    HandleSignals();
    if (frame_waiting_) Present();  // the newest frame, now that the last has gone
    int64_t t = now();
    input_.Tick(t, pc_);
    if (want_key) {
      if (!pc_.keys.empty() || input_.ended()) return;
    } else if (t >= deadline) {
      return;
    }

    int64_t until = want_key ? -1 : deadline;
    int64_t escape = input_.deadline();
    if (escape >= 0 && (until < 0 || escape < until)) until = escape;

    pollfd fds[2];
    nfds_t count = 0;
    const bool reading = !away() && input_.Wants(want_key && pc_.keys.empty());
    if (reading) fds[count++] = pollfd{input_.fd(), POLLIN, 0};
    if (output_.busy()) fds[count++] = pollfd{output_.fd(), POLLOUT, 0};
    if (count == 0 && until < 0) return;  // nothing can come
    int ready = WaitUntil(fds, count, until);
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (reading && i == 0 && fds[i].revents) input_.Read(now(), pc_);
      if (fds[i].events == POLLOUT && fds[i].revents) output_.TryWrite();
    }
  }
}

void TerminalFrontend::sleep_until(int64_t t, bool frame_due) {
  if (frame_due) Present();
  Wait(t, false);
}

void TerminalFrontend::wait_input() {
  Present();
  Wait(-1, true);
}

// ---- output

void TerminalFrontend::Present() {
  if (away()) return;  // the terminal is the shell's
  // Only once the last frame has gone; until then this frame is skipped on
  // screen and the newest one is shown when the terminal has caught up.
  if (!output_.TryWrite()) {
    frame_waiting_ = true;
    return;
  }
  frame_waiting_ = false;

  // The frame is made in buffers kept from frame to frame.
  std::string& body = body_;
  body = prefix_;
  prefix_.clear();
  if (pc_.keys_dropped != keys_dropped_) {
    // Keys were dropped, the queue full: the bell, once for the lot.
    keys_dropped_ = pc_.keys_dropped;
    body += '\a';
  }
  if (pc_.mode_generation != mode_generation_ || pc_.mode != mode_) {
    mode_generation_ = pc_.mode_generation;
    // Only mode 13h is a picture: every image goes with it.
    if (mode_ == kGraphicsMode) picture_->Remove(body);
    mode_ = pc_.mode;
    KeepLastText();
    text_.NewScreen();
    InvalidatePictures();
  }
  if (mode_ == kGraphicsMode) {
    RenderGraphics(body);
    text_.HideCursor(body);
  } else {
    text_.Render(pc_, body);
    KeepLastText();
  }
  if (body.empty() && !cut_off_) return;
  std::string& frame = frame_;
  frame.clear();
  if (cut_off_) {
    // A string (kitty's or sixel's) cut off mid-way ends before anything
    // else: inside it the next sequence would be taken for its data.
    frame = "\x1b\\";
    cut_off_ = false;
  }
  if (!alternate_) {
    // The program's screen on the alternate screen; the main screen stays
    // as the shell left it.
    frame += kEnterAlternate;
    alternate_ = true;
  }
  frame += kSyncBegin;
  frame += body;
  frame += kSyncEnd;
  // The restore first: a signal that comes once the frame is out must find
  // the way back from it.
  UpdateRestore();
  output_.Take(frame);
}

void TerminalFrontend::RenderGraphics(std::string& out) {
  if (picture_->fits()) return picture_->Render(pc_, depth_, out);
  picture_->Remove(out);  // too small now: blocks instead
  blocks_->Render(pc_, depth_, out);
}

void TerminalFrontend::InvalidatePictures() {
  picture_->Invalidate();
  blocks_->Invalidate();
}

// Text memory keeps the last text screen while the graphics screen is up.
void TerminalFrontend::KeepLastText() {
  for (int r = 0; r < kTextRows; ++r)
    for (int c = 0; c < kTextColumns; ++c) last_text_[r][c] = pc_.text_cell(c, r);
  last_words_.clear();
  text_.AppendLastWords(last_text_, last_words_);
}

std::string TerminalFrontend::RestoreSequence() const {
  std::string bytes;
  AppendRestoreSequence(bytes);
  return bytes;
}

void TerminalFrontend::AppendRestoreSequence(std::string& bytes) const {
  // A kitty or sixel string cut off mid-way ends; the image goes, and the
  // keyboard's mode is popped, on the screen they were set on.
  if (method_ != GraphicsMethod::kBlocks) bytes += "\x1b\\";
  bytes += kSyncEnd;
  picture_->AppendRestore(bytes);
  if (keyboard_pushed_) bytes += kKeyboardPop;
  bytes += "\x1b[0m\x1b[?25h";
  // What was drawn is cleared first: a terminal without an alternate
  // screen (GNU screen by default) drew it on the shell's, where the last
  // words then start a clean screen.
  if (alternate_) {
    bytes += "\x1b[H\x1b[2J";
    bytes += kLeaveAlternate;
  }
}

// The PC screen's last words go where the shell goes on, so that they are
// not lost with the alternate screen: after a normal run the credit line,
// after the interrupt key the line with its "^C".
std::string TerminalFrontend::ExitTail() const {
  return RestoreSequence() + last_words_;
}

void TerminalFrontend::UpdateRestore() {
  restore_.clear();
  AppendRestoreSequence(restore_);
  restore_ += last_words_;
  guard_.SetRestore(restore_);
}

void TerminalFrontend::close() {
  if (closed_) return;
  closed_ = true;
  // The frame under way is finished (the terminal may be inside one of its
  // sequences); the newest is not needed, as the alternate screen goes.
  // Then the way back and the last words, which may not be dropped: they
  // wait for a terminal that does not read, up to a bound.
  give_up_ = now() + kGiveBackNanoseconds;
  // In the background (ended while stopped), the terminal is the shell's
  // and was given back at the stop: neither written nor set.
  if (away() || !InForeground(output_.fd())) {
    output_.Drop();
    alternate_ = false;
    guard_.ClearModes();
    guard_.Release();
    return;
  }
  output_.FlushFor(clock_, kGiveBackNanoseconds);
  KeepLastText();
  output_.Send(ExitTail());
  output_.FlushFor(clock_, std::max<int64_t>(give_up_ - now(), 0));
  alternate_ = false;

  LeaveRawMode();
  guard_.Release();
}

// The run-time error report, after the last words; bounded like them.
void TerminalFrontend::standard_output(const char* text, size_t length) {
  int64_t left = closed_ ? std::max<int64_t>(give_up_ - now(), 0) : kGiveBackNanoseconds;
  WriteAllBy(output_.fd(), text, length, MonotonicNow() + left);
}


}  // namespace host
