#include "machine/host/terminal/probe.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "machine/host/terminal/pixels.h"

namespace host {
namespace {

constexpr uint8_t kEsc = 0x1B;

// The colours set before each DECRQSS: unusual enough that a terminal
// reporting them back has kept them, not mapped them.
constexpr int kTrueRed = 1, kTrueGreen = 2, kTrueBlue = 3;
constexpr int kIndex = 123;

// The numbers of a parameter string ("?62;4c" gives 62, 4); an empty
// parameter is -1, so "38:2::1:2:3" gives 38, 2, -1, 1, 2, 3.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers;
  int value = -1;
  bool in_number = false, any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (in_number ? value : 0) * 10 + (c - '0');
      if (value > 1'000'000) value = 1'000'000;
      in_number = true;
      any = true;
    } else if (c == ';' || c == ':') {
      numbers.push_back(in_number ? value : -1);
      in_number = false;
      value = -1;
    }
  }
  if (in_number || any) numbers.push_back(in_number ? value : -1);
  return numbers;
}

// Whether `numbers` hold `pattern` as a run, empty parameters skipped.
bool HoldsRun(const std::vector<int>& numbers, std::initializer_list<int> pattern) {
  std::vector<int> kept;
  for (int n : numbers)
    if (n >= 0) kept.push_back(n);
  std::vector<int> want(pattern);
  for (size_t i = 0; i + want.size() <= kept.size(); ++i)
    if (std::equal(want.begin(), want.end(), kept.begin() + long(i))) return true;
  return false;
}

}  // namespace

std::string ProbeQuery(bool graphics) {
  // The device attributes first: every terminal answers them, so their
  // reply says at once that the terminal answers at all.
  std::string q = "\x1b[c";
  if (graphics) {
    // kitty graphics: a 1x1 image, only checked, never stored or shown.
    q += "\x1b_Gi=" + std::to_string(ProbeReader::kQueryImageId) +
         ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    // Cell size, then the text area (for terminals that give only that).
    q += "\x1b[16t\x1b[14t";
    // The kitty keyboard protocol's flags.
    q += "\x1b[?u";
    // Sixel colour registers (XTSMGRAPHICS read), and whether they are private.
    q += "\x1b[?1;1S\x1b[?1070$p";
    // A 24-bit and a 256-colour foreground, each read back, then reset.
    q += "\x1b[38;2;" + std::to_string(kTrueRed) + ";" + std::to_string(kTrueGreen) + ";" +
         std::to_string(kTrueBlue) + "m\x1bP$qm\x1b\\";
    q += "\x1b[38;5;" + std::to_string(kIndex) + "m\x1bP$qm\x1b\\";
    q += "\x1b[0m";
    // The terminal's name and version.
    q += "\x1b[>0q";
    // And again last: terminals answer in order, so its reply ends the probe.
    q += "\x1b[c";
  }
  return q;
}

int ProbeDeviceAttributes(bool graphics) { return graphics ? 2 : 1; }

void ProbeReader::Feed(const uint8_t* bytes, size_t count, std::string& keys) {
  for (size_t i = 0; i < count; ++i) Byte(bytes[i], keys);
}

void ProbeReader::Finish(std::string& keys) {
  switch (state_) {
    case State::kEscape:
      keys += sequence_;  // a lone Esc
      break;
    case State::kString:
      // "Esc P" or "Esc _" and nothing after: Alt with a key. More than that
      // is a reply cut off.
      if (sequence_.size() == 2) keys += sequence_;
      break;
    case State::kStringEscape:
      // The same, then Esc.
      if (sequence_.size() == 2) keys += sequence_ + char(kEsc);
      break;
    case State::kCsi:
      // "Esc [" alone is Alt-[; a cut-off parameter list is a reply.
      if (sequence_.size() == 2) keys += sequence_;
      break;
    default:
      break;
  }
  Drop();
}

bool ProbeReader::StringMayBeReply() const {
  // What a reply string begins with: kitty's "_G", DECRQSS's "P1$r" or
  // "P0$r". A string that cannot become one of them is keys (Alt-P, Alt-_).
  static const char* const kStarts[] = {"\x1b_G", "\x1bP1$r", "\x1bP0$r", "\x1bP>|"};
  for (const char* start : kStarts) {
    size_t n = std::min(strlen(start), sequence_.size());
    if (sequence_.compare(0, n, start, n) == 0) return true;
  }
  return false;
}

void ProbeReader::Byte(uint8_t b, std::string& keys) {
  switch (state_) {
    case State::kGround:
      if (b == kEsc) {
        sequence_.assign(1, char(b));
        state_ = State::kEscape;
      } else {
        keys += char(b);
      }
      return;

    case State::kEscape:
      sequence_ += char(b);
      if (b == '[') {
        state_ = State::kCsi;
      } else if (b == '_' || b == 'P') {
        state_ = State::kString;
      } else if (b == kEsc) {
        // Esc Esc: the first is a key; the second may begin a sequence.
        keys += char(kEsc);
        sequence_.assign(1, char(kEsc));
      } else {
        keys += sequence_;  // Alt with a key, or SS3 of a function key
        Drop();
      }
      return;

    case State::kCsi:
      if (b >= 0x40 && b <= 0x7E) {
        EndCsi(b, keys);
      } else if (b >= 0x20 && b <= 0x3F) {
        sequence_ += char(b);
        if (sequence_.size() > kMaxSequence) {
          sequence_.clear();
          state_ = State::kSkipCsi;  // garbage: dropped up to its end
        }
      } else {
        // A control byte inside a sequence: what came so far was cut off.
        // A reply's private marker says it was ours; else it was keys.
        bool reply = sequence_.size() > 2 && (sequence_[2] == '?' || sequence_[2] == '>');
        if (!reply) keys += sequence_;
        Drop();
        Byte(b, keys);
      }
      return;

    case State::kSkipCsi:
      if (b >= 0x40 && b <= 0x7E) state_ = State::kGround;
      else if (b < 0x20 || b > 0x7E) {
        state_ = State::kGround;
        Byte(b, keys);
      }
      return;

    case State::kString:
      if (b == kEsc) {
        state_ = State::kStringEscape;
        return;
      }
      sequence_ += char(b);
      if (!StringMayBeReply()) {
        // Not a reply after all: Alt-P or Alt-_ and what was typed after.
        std::string bytes;
        bytes.swap(sequence_);
        Drop();
        keys += bytes.substr(0, 2);
        Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2, keys);
      } else if (sequence_.size() > kMaxString) {
        sequence_.clear();
        state_ = State::kSkipString;  // garbage: dropped up to its end
      }
      return;

    case State::kStringEscape:
      if (b == '\\') {
        EndString();
        Drop();
      } else {
        // A string cut off by a new sequence: drop it, read the new one.
        bool key_like = sequence_.size() == 2;
        std::string head = sequence_;
        Drop();
        if (key_like) keys += head;
        Byte(kEsc, keys);
        Byte(b, keys);
      }
      return;

    case State::kSkipString:
      if (b == kEsc) state_ = State::kSkipStringEscape;
      return;

    case State::kSkipStringEscape:
      // The end of the string, or, as in a string kept, a new sequence that
      // cuts it off.
      state_ = State::kGround;
      if (b != '\\') {
        Byte(kEsc, keys);
        Byte(b, keys);
      }
      return;
  }
}

void ProbeReader::EndCsi(uint8_t final, std::string& keys) {
  // sequence_ is "Esc [" and the parameters; `final` ends it.
  const std::string params = sequence_.substr(2);
  const char marker = params.empty() ? 0 : params[0];
  const std::vector<int> n = Numbers(params);
  bool reply = true;
  if (marker == '?' && final == 'c') {
    // Primary device attributes: "?62;4;...c".
    caps_.answered = true;
    for (size_t i = 1; i < n.size(); ++i)
      if (n[i] == 4) caps_.sixel = true;
    if (++device_attributes_ >= expected_device_attributes_) complete_ = true;
  } else if (marker == '?' && final == 'u') {
    caps_.kitty_keyboard_flags = n.empty() || n[0] < 0 ? 0 : n[0];
  } else if (marker == '?' && final == 'S') {
    // XTSMGRAPHICS: "?1;0;N S" is the number of colour registers; another
    // status a failure, from a terminal that knows the question.
    if (n.size() >= 2 && n[0] == 1) caps_.graphics_attributes = true;
    if (n.size() >= 3 && n[0] == 1 && n[1] == 0 && n[2] > 0) caps_.sixel_registers = n[2];
  } else if (marker == '?' && final == 'y' && params.find('$') != std::string::npos) {
    // DECRPM for mode 1070: 1 or 3 set, 2 or 4 reset, 0 unknown.
    if (n.size() >= 2 && n[0] == 1070) {
      if (n[1] == 1 || n[1] == 3) caps_.sixel_private_registers = 1;
      if (n[1] == 2 || n[1] == 4) caps_.sixel_private_registers = 0;
    }
  } else if (marker != '?' && marker != '>' && final == 't' && n.size() == 3 &&
             (n[0] == 6 || n[0] == 4)) {
    // "6;h;w t" the cell size; "4;h;w t" the text area, kept as a negative
    // size until the cell size is known to be missing.
    if (n[0] == 6 && SaneCellSize(n[2], n[1])) {
      caps_.cell_height = n[1];
      caps_.cell_width = n[2];
    } else if (n[0] == 4 && n[1] > 0 && n[2] > 0 && caps_.cell_width <= 0) {
      caps_.cell_height = -n[1];
      caps_.cell_width = -n[2];
    }
  } else if (marker == '?' || marker == '>') {
    // Another reply (for example to a question a terminal multiplexer
    // forwarded): not a key either way.
  } else {
    reply = false;
  }
  sequence_ += char(final);
  if (!reply) keys += sequence_;
  Drop();
}

void ProbeReader::EndString() {
  // sequence_ is the string's opening and body, without the terminator.
  if (sequence_.compare(0, 3, "\x1b_G") == 0) {
    // kitty: "Gi=31;OK" (or an error message after the ';').
    const std::string body = sequence_.substr(3);
    const size_t semicolon = body.find(';');
    const std::string keys = body.substr(0, semicolon);
    const std::string id = "i=" + std::to_string(kQueryImageId);
    bool ours = false;
    size_t at = 0;
    while (at <= keys.size()) {
      size_t comma = keys.find(',', at);
      if (keys.substr(at, comma - at) == id) ours = true;
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (ours && semicolon != std::string::npos && body.compare(semicolon + 1, 2, "OK") == 0)
      caps_.kitty_graphics = true;
    return;
  }
  if (sequence_.compare(0, 4, "\x1bP>|") == 0) {
    // XTVERSION: printable characters only, at most 64.
    caps_.name.clear();
    for (size_t i = 4; i < sequence_.size() && caps_.name.size() < 64; ++i)
      if (sequence_[i] >= 0x20 && sequence_[i] < 0x7F) caps_.name += sequence_[i];
    return;
  }
  if (sequence_.size() >= 5 && sequence_[1] == 'P' && sequence_.compare(3, 2, "$r") == 0) {
    // DECRQSS: "P1$r<SGR>m" valid, "P0$r" not.
    const int which = decrqss_replies_++;
    if (sequence_[2] != '1' || sequence_.back() != 'm') return;
    const std::vector<int> n = Numbers(sequence_.substr(5));
    if (which == 0) caps_.truecolor = HoldsRun(n, {38, 2, kTrueRed, kTrueGreen, kTrueBlue});
    if (which == 1) caps_.colour256 = HoldsRun(n, {38, 5, kIndex});
  }
}

TerminalCapabilities ProbeTerminal(int in_fd, int out_fd, bool graphics, int64_t timeout,
                                   std::string& keys, ProbeReader& reader) {
  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  // Until the first reply, the short deadline for a terminal that answers
  // nothing; once the terminal has answered, the long one for the rest.
  const int64_t start = now();
  int64_t deadline = start + timeout;
  bool answering = false;
  auto left_ms = [&] {
    int64_t left = deadline - now();
    return left <= 0 ? -1 : int((left + 999'999) / 1'000'000);
  };

  const std::string query = ProbeQuery(graphics);
  size_t sent = 0;
  bool failed = false;
  while (!failed && !reader.complete()) {
    if (!answering && reader.capabilities().answered) {
      answering = true;
      deadline = std::max(deadline, start + kProbeRepliesNanoseconds);
    }
    const int ms = left_ms();
    if (ms < 0) break;
    pollfd fds[2] = {{in_fd, POLLIN, 0}, {out_fd, POLLOUT, 0}};
    const nfds_t count = sent < query.size() ? 2 : 1;
    if (poll(fds, count, ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && fds[1].revents) {
      ssize_t n = ::write(out_fd, query.data() + sent, query.size() - sent);
      if (n > 0) sent += size_t(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) failed = true;
    }
    if (fds[0].revents & POLLIN) {
      uint8_t buffer[1024];
      ssize_t n = ::read(in_fd, buffer, sizeof buffer);
      if (n > 0) reader.Feed(buffer, size_t(n), keys);
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) failed = true;
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      failed = true;
    }
  }
  // Questions not all sent, or the input gone: no reply can follow.
  if (failed || sent < query.size()) reader.Finish(keys);
  return CompleteCapabilities(reader.capabilities(), out_fd);
}

TerminalCapabilities ProbeTerminal(int in_fd, int out_fd, bool graphics, int64_t timeout,
                                   std::string& keys) {
  ProbeReader reader(graphics);
  TerminalCapabilities caps = ProbeTerminal(in_fd, out_fd, graphics, timeout, keys, reader);
  reader.Finish(keys);
  return caps;
}

TerminalCapabilities CompleteCapabilities(TerminalCapabilities caps, int out_fd) {
  winsize size{};
  const bool have_size = ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_col && size.ws_row;
  if (caps.cell_width < 0) {
    // Only the text area came: divide by the cells.
    if (have_size) {
      caps.cell_width = -caps.cell_width / size.ws_col;
      caps.cell_height = -caps.cell_height / size.ws_row;
    } else {
      caps.cell_width = caps.cell_height = 0;
    }
  }
  if (!SaneCellSize(caps.cell_width, caps.cell_height)) caps.cell_width = caps.cell_height = 0;
  if (caps.cell_width <= 0 && have_size && size.ws_xpixel && size.ws_ypixel) {
    caps.cell_width = size.ws_xpixel / size.ws_col;
    caps.cell_height = size.ws_ypixel / size.ws_row;
    if (!SaneCellSize(caps.cell_width, caps.cell_height)) caps.cell_width = caps.cell_height = 0;
  }
  return caps;
}

bool InMultiplexer(const char* tmux, const char* sty, const char* term) {
  return (tmux && *tmux) || (sty && *sty) || (term && strncmp(term, "screen", 6) == 0) ||
         (term && strncmp(term, "tmux", 4) == 0);
}

ColourDepth ProbedColourDepth(ColourDepth from_environment, const TerminalCapabilities& caps,
                              const char* tmux, const char* sty, const char* term) {
  if (InMultiplexer(tmux, sty, term)) return from_environment;
  if (caps.truecolor) return ColourDepth::kTrue;
  if (caps.colour256 && from_environment == ColourDepth::k16) return ColourDepth::k256;
  return from_environment;
}

bool TermTakesGraphicsQueries(const char* term) {
  if (!term || !*term) return true;
  return strcmp(term, "dumb") != 0 && strncmp(term, "linux", 5) != 0;
}

GraphicsMethod ChooseGraphics(const TerminalCapabilities& caps, const char* forced,
                              const char* tmux, const char* sty, const char* term) {
  if (forced) {
    if (strcmp(forced, "kitty") == 0) return GraphicsMethod::kKitty;
    if (strcmp(forced, "sixel") == 0) return GraphicsMethod::kSixel;
    for (const char* blocks : {"blocks", "halves", "quadrants", "sextants", "braille"})
      if (strcmp(forced, blocks) == 0) return GraphicsMethod::kBlocks;
  }
  // The multiplexers on this machine pass neither protocol through.
  if (InMultiplexer(tmux, sty, term)) return GraphicsMethod::kBlocks;
  if (caps.kitty_graphics) return GraphicsMethod::kKitty;
  if (caps.sixel && (caps.sixel_registers == 0 || caps.sixel_registers >= 16))
    return GraphicsMethod::kSixel;
  return GraphicsMethod::kBlocks;
}

int SixelRegisters(const TerminalCapabilities& caps) {
  if (caps.sixel_registers > 0) return caps.sixel_registers;
  if (caps.name.rfind("XTerm(", 0) == 0 || caps.graphics_attributes) return 256;
  return 0;
}

BlockCells ChooseBlockCells(const TerminalCapabilities& caps, const char* forced,
                            const char* tmux, const char* sty, const char* term) {
  if (forced) {
    if (strcmp(forced, "halves") == 0) return BlockCells::kHalves;
    if (strcmp(forced, "quadrants") == 0) return BlockCells::kQuadrants;
    if (strcmp(forced, "sextants") == 0) return BlockCells::kSextants;
    if (strcmp(forced, "braille") == 0) return BlockCells::kBraille;
  }
  // Of the letters read back from the cells at 80x25, Braille shows as
  // many as sextants and more than quadrants or half blocks, and above
  // 80x25 the most. kitty draws sextants itself, solid; nearly every other
  // font has the Braille patterns (xterm's default font does), and tmux and
  // GNU screen pass them to the terminal outside; the Linux console's fonts
  // have only the half blocks.
  if (!InMultiplexer(tmux, sty, term) && caps.name.rfind("kitty(", 0) == 0)
    return BlockCells::kSextants;
  if (term && strncmp(term, "linux", 5) == 0) return BlockCells::kHalves;
  return BlockCells::kBraille;
}

}  // namespace host
