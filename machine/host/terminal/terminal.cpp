#include "machine/host/terminal/terminal.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "machine/host/present/sequences.h"

namespace host {
namespace {

constexpr int64_t kSecond = RealClock::kSecond;
constexpr int64_t kCloseFlushNanoseconds = kSecond;  // per step of close()
// How long after the probe's deadline its replies are still awaited.
constexpr int64_t kLateRepliesNanoseconds = 5 * kSecond;

constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";
constexpr char kKeyboardPush[] = "\x1b[>1u";
constexpr char kKeyboardPop[] = "\x1b[<u";

}  // namespace

std::unique_ptr<Frontend> TerminalFrontend::Open(Pc& pc) {
  if (isatty(1) != 1) return nullptr;
  return std::make_unique<TerminalFrontend>(pc);
}

TerminalFrontend::TerminalFrontend(Pc& pc)
    : pc_(pc),
      depth_(DetectColourDepth(getenv("COLORTERM"), getenv("TERM"))),
      text_(depth_) {
  QuerySize();
  guard_.Arm(output_.fd());
  UpdateRestore();
  EnterRawMode();
  Probe();
  QuerySize();
}

void TerminalFrontend::Probe() {
  // Only a terminal in raw mode is asked: in line mode its replies would
  // be echoed and wait for Enter.
  if (input_.raw()) {
    std::string keys;
    ProbeReader reader;
    // tmux takes a string it does not know for the pane's title, GNU screen
    // prints it: inside them only the device attributes are asked.
    const bool graphics = TermTakesGraphicsQueries(getenv("TERM")) &&
                          !InMultiplexer(getenv("TMUX"), getenv("STY"), getenv("TERM"));
    capabilities_ = ProbeTerminal(input_.fd(), output_.fd(), graphics, kProbeTimeoutNanoseconds,
                                  keys, reader);
    if (!keys.empty()) input_.Take(keys, now(), pc_);
    // A terminal slow to start may answer after the deadline: its replies
    // are kept out of the keys, and taken when they come.
    input_.FilterLateReplies(reader, now() + kLateRepliesNanoseconds);
  }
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
  }
  method_ = ChooseGraphics(capabilities_, forced, tmux, sty, term);
  cells_ = ChooseBlockCells(capabilities_, forced, tmux, sty, term);
  blocks_.set_layout(cells_ == BlockCells::kSextants ? CellLayout::kSextants
                                                     : CellLayout::kQuadrants);
  sixel_.set_private_registers(capabilities_.sixel_private_registers);
  sixel_.set_registers(capabilities_.sixel_registers);
  // The kitty keyboard protocol, where the terminal has it: only
  // "disambiguate escape codes", so that Esc is always Esc; popped again
  // in the restore bytes.
  if (capabilities_.kitty_keyboard_flags >= 0 && input_.raw() && !keyboard_pushed_) {
    keyboard_pushed_ = true;
    prefix_ += kKeyboardPush;
  }
}

TerminalFrontend::~TerminalFrontend() {
  if (!closed_) close();
}

void TerminalFrontend::EnterRawMode() {
  if (input_.EnterRawMode()) guard_.SetModes(input_.fd(), input_.saved_modes());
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
  picture_.Resize(columns_, rows_);
  blocks_.Resize(columns_, rows_);
  kitty_.Resize(columns_, rows_, cell_width_, cell_height_);
  sixel_.Resize(columns_, rows_, cell_width_, cell_height_);
  text_.Resize(columns_, rows_);
}

int64_t TerminalFrontend::now() { return clock_.Now(); }

// ---- signals seen at the points where the program blocks

void TerminalFrontend::HandleSignals() {
  bool repaint = false;
  TerminalCapabilities late;
  if (input_.TakeLateCapabilities(late)) {
    // The terminal's answers came after the deadline: chosen again, the
    // images of the old choice taken off first.
    RemoveImages(prefix_);
    capabilities_ = CompleteCapabilities(late, output_.fd());
    Choose();
    repaint = true;
  }
  if (guard_.TakeContinued()) {
    if (!closed_) EnterRawMode();
    // The stop gave the keyboard's mode back with the rest.
    if (keyboard_pushed_ && !closed_) prefix_ += kKeyboardPush;
    repaint = true;
  }
  if (guard_.TakeResized()) repaint = true;
  if (!repaint) return;
  QuerySize();
  picture_.Invalidate();
  blocks_.Invalidate();
  kitty_.Invalidate();
  sixel_.Invalidate();
  text_.Invalidate();
  // What is left of the last frame no longer fits; the repaint replaces it.
  if (output_.busy()) cut_off_ = true;
  output_.Drop();
  Present();
}

// ---- input

void TerminalFrontend::poll_input(bool key_wanted) {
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
    const bool reading = input_.Wants(want_key && pc_.keys.empty());
    if (reading) fds[count++] = pollfd{input_.fd(), POLLIN, 0};
    if (output_.busy()) fds[count++] = pollfd{output_.fd(), POLLOUT, 0};
    if (count == 0 && until < 0) return;  // nothing can come
    if (count == 0) {
      // Nothing to watch: sleep to the absolute deadline.
      clock_.SleepUntil(until);
      continue;
    }
    timespec timeout{};
    if (until >= 0) {
      int64_t left = std::max<int64_t>(until - t, 0);
      timeout.tv_sec = time_t(left / kSecond);
      timeout.tv_nsec = long(left % kSecond);
    }
    int ready = ppoll(fds, count, until >= 0 ? &timeout : nullptr, guard_.wait_mask());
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
  // Only once the last frame has gone; until then this frame is skipped on
  // screen and the newest one is shown when the terminal has caught up.
  if (!output_.TryWrite()) {
    frame_waiting_ = true;
    return;
  }
  frame_waiting_ = false;

  std::string body;
  if (cut_off_) {
    // A string (kitty's or sixel's) cut off mid-way ends here, unshown.
    body = "\x1b\\";
    cut_off_ = false;
  }
  body += prefix_;
  prefix_.clear();
  if (pc_.mode_changed || pc_.mode != mode_) {
    pc_.mode_changed = false;
    // Only mode 13h is a picture: every image goes with it.
    if (mode_ == kGraphicsMode) RemoveImages(body);
    mode_ = pc_.mode;
    text_.NewScreen();
    picture_.Invalidate();
    blocks_.Invalidate();
    kitty_.Invalidate();
    sixel_.Invalidate();
  }
  if (mode_ == kGraphicsMode) {
    RenderGraphics(body);
    text_.HideCursor(body);
  } else {
    text_.Render(pc_, body);
  }
  if (!body.empty()) output_.Send(kSyncBegin + body + kSyncEnd);
  UpdateRestore();
}

void TerminalFrontend::RenderGraphics(std::string& out) {
  if (method_ == GraphicsMethod::kKitty) {
    if (kitty_.fits()) return kitty_.Render(pc_, out);
    kitty_.Remove(out);  // too small now: blocks instead
  } else if (method_ == GraphicsMethod::kSixel) {
    if (sixel_.fits()) return sixel_.Render(pc_, out);
    sixel_.Remove(out);
  }
  if (cells_ == BlockCells::kHalves) picture_.Render(pc_, depth_, out);
  else blocks_.Render(pc_, depth_, out);
}

void TerminalFrontend::RemoveImages(std::string& out) {
  kitty_.Remove(out);
  sixel_.Remove(out);
}

// The terminal as the program leaves it: attributes reset, cursor shown, at
// column 1 of the row below the last one used, so a shell prompt comes after
// the program's last words instead of over them.
std::string TerminalFrontend::ExitTail() {
  int row;
  std::string tail;
  if (method_ != GraphicsMethod::kBlocks) tail = "\x1b\\";  // a string cut off ends
  if (pc_.mode == kGraphicsMode) {
    const PixelGeometry* pixels = method_ == GraphicsMethod::kKitty && kitty_.fits()
                                      ? &kitty_.geometry()
                                      : method_ == GraphicsMethod::kSixel && sixel_.fits()
                                            ? &sixel_.geometry()
                                            : nullptr;
    const PictureGeometry& g = cells_ == BlockCells::kHalves ? picture_.geometry() : blocks_.geometry();
    if (pixels)
      row = (pixels->row * pixels->cell_height + pixels->y_offset + pixels->height - 1) /
            pixels->cell_height;
    else
      row = g.height > 0 ? g.top + g.height - 1 : rows_ - 1;
  } else {
    row = text_.LastUsedRow(pc_);
  }
  // The image goes with the program.
  if (kitty_.shown()) tail += KittyPicture::Deletion();
  tail += kSyncEnd;
  if (keyboard_pushed_) tail += kKeyboardPop;
  tail += "\x1b[0m\x1b[?25h";
  AppendCursorPosition(tail, row, 0);
  tail += "\r\n";
  return tail;
}

void TerminalFrontend::UpdateRestore() { guard_.SetRestore(ExitTail()); }

void TerminalFrontend::close() {
  if (closed_) return;
  HandleSignals();
  // What is queued, then the last frame, then the tail; blocking is fine
  // now, for a bounded time each.
  output_.FlushFor(clock_, kCloseFlushNanoseconds);
  Present();
  output_.FlushFor(clock_, kCloseFlushNanoseconds);
  output_.Send(ExitTail());
  output_.FlushFor(clock_, kCloseFlushNanoseconds);

  closed_ = true;
  input_.LeaveRawMode();
  guard_.ClearModes();
  guard_.Release();
}

void TerminalFrontend::standard_output(const char* text, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(1, text + done, length - done);
    if (n > 0) done += size_t(n);
    else if (!(n < 0 && errno == EINTR)) break;
  }
}

void TerminalFrontend::exit(int status) {
  close();
  std::exit(status);
}

}  // namespace host
