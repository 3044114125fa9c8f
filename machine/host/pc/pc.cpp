// The emulated PC: video memory, the BIOS video and keyboard services, the
// VGA's DAC and retrace clock, the heap block and the program's exit. The DOS
// file services are in files.cpp.
#include "machine/host/pc/pc.h"

#include <dlfcn.h>

#include <algorithm>
#include <elf.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "machine/machine.h"

namespace host {

Pc* the_pc = nullptr;

namespace {

constexpr uint32_t kAddressMask = 0xFFFFF;              // 20 address lines
constexpr uint32_t kTextBytes = 2u * kTextColumns * kTextRows;  // one page
constexpr uint32_t kTextMemoryBytes = 0x8000;           // B8000h..BFFFFh
constexpr uint32_t kFrameBufferBytes = uint32_t(kGraphicsWidth) * kGraphicsHeight;
constexpr uint16_t kBlankCell = 0x0720;                 // space, light grey on black

constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatus1Port = 0x3DA;
constexpr uint8_t kStatusDisplayDisabled = 0x01;
constexpr uint8_t kStatusVerticalRetrace = 0x08;

Pc& pc() { return *the_pc; }

uint32_t Physical(uint16_t segment, uint16_t offset) {
  return (uint32_t(segment) * 16 + offset) & kAddressMask;
}

bool InVideo(uint32_t physical) {
  return physical >= kVideoBase && physical < kVideoBase + kVideoSize;
}

// Stores one byte of video memory and notes what a presenter must redraw.
void StoreVideo(Pc& p, uint32_t physical, uint8_t value) {
  uint8_t& cell = p.video[physical - kVideoBase];
  if (cell == value) return;
  cell = value;
  if (physical >= kTextBase && physical < kTextBase + kTextBytes)
    p.text_generation[(physical - kTextBase) / (2 * kTextColumns)] = ++p.generation;
  if (p.mode == kGraphicsMode && physical >= kGraphicsBase &&
      physical < kGraphicsBase + kFrameBufferBytes)
    p.scanline_generation[(physical - kGraphicsBase) / kGraphicsWidth] = ++p.generation;
}

// Text rows [top, bottom] changed.
void StampText(Pc& p, int top, int bottom) {
  const uint64_t g = ++p.generation;
  for (int row = top; row <= bottom; ++row) p.text_generation[row] = g;
}

void MoveCursor(Pc& p, uint8_t column, uint8_t row) {
  if (p.cursor_column == column && p.cursor_row == row) return;
  p.cursor_column = column;
  p.cursor_row = row;
  p.cursor_generation = ++p.generation;
}

uint8_t* TextMemory(Pc& p) { return p.video + (kTextBase - kVideoBase); }

void BlankText(Pc& p) {
  uint8_t* text = TextMemory(p);
  for (uint32_t at = 0; at < kTextMemoryBytes; at += 2) {
    text[at] = kBlankCell & 0xFF;
    text[at + 1] = kBlankCell >> 8;
  }
}

void SetTextMode(Pc& p) {
  p.mode = kTextMode;
  BlankText(p);
  MoveCursor(p, 0, 0);
  StampText(p, 0, kTextRows - 1);
  p.mode_generation = ++p.generation;
}

void LoadDefaultPalette(Pc& p) {
  memcpy(p.dac, kDefaultPalette, sizeof p.dac);
  p.dac_write_index = 0;
  p.dac_component = 0;
  p.dac_generation = ++p.generation;
}

void SetGraphicsMode(Pc& p) {
  p.mode = kGraphicsMode;
  memset(p.video + (kGraphicsBase - kVideoBase), 0, kFrameBufferBytes);
  LoadDefaultPalette(p);
  MoveCursor(p, 0, 0);
  const uint64_t g = ++p.generation;
  for (uint64_t& row : p.scanline_generation) row = g;
  p.mode_generation = g;
}

// Input status register 1. A poll that could see no change since the last one
// sleeps until the next change instead, so a retrace wait costs no CPU. After
// such a sleep the value is that of the edge waited for, even when the host
// woke late: a retrace is never missed for a slow wake-up.
uint8_t ReadInputStatus(Pc& p) {
  int64_t now = p.frontend->now();
  if (p.retrace_polled && now < p.last_poll_time) now = p.last_poll_time;
  if (p.retrace_polled && NextRetraceEdge(p.last_poll_time).at > now) {
    RetraceEdge edge = NextRetraceEdge(now);
    p.frontend->sleep_until(edge.at, edge.retrace_starts);
    now = edge.at;
  }
  p.retrace_polled = true;
  p.last_poll_time = now;
  return InRetrace(now) ? kStatusVerticalRetrace | kStatusDisplayDisabled : 0;
}

// VGA DAC write cycle: the index port restarts at red; after blue the index
// advances by itself. The DAC keeps 6 bits per component.
void WriteDacData(Pc& p, uint8_t value) {
  uint8_t& component = p.dac[p.dac_write_index][p.dac_component];
  value &= 0x3F;
  if (component != value) {
    component = value;
    p.dac_generation = ++p.generation;
  }
  if (++p.dac_component == 3) {
    p.dac_component = 0;
    ++p.dac_write_index;
  }
}

}  // namespace

void ReleaseProgram(Pc& p) {
  for (auto& [handle, fd] : p.handles) ::close(fd);
  p.handles.clear();
  p.handle_names.clear();
  free(p.block);
  p.block = nullptr;
}

void Reset(Pc& p, const PcConfig& config) {
  ReleaseProgram(p);
  p.config = config;
  p.disk_left = config.disk_space;
  p.console_closed = false;
  p.failure = {};

  memset(p.video, 0, sizeof p.video);
  memset(p.scanline_generation, 0, sizeof p.scanline_generation);
  SetTextMode(p);
  LoadDefaultPalette(p);
  p.retrace_polled = false;
  p.last_poll_time = 0;

  p.keys.clear();
  p.keys_dropped = 0;
  p.break_flag = false;
  p.input_end_signalled = false;
}

void Frontend::standard_error(const char* text, size_t length) {
  ssize_t ignored = ::write(2, text, length);
  (void)ignored;
}

bool QueueKey(Pc& p, uint16_t word) {
  if (p.keys.size() >= kKeyQueueLimit) {
    ++p.keys_dropped;
    return false;
  }
  p.keys.push_back(word);
  return true;
}

void PressCtrlBreak(Pc& p) {
  p.break_flag = true;
  p.keys.clear();
  p.keys.push_back(0x0000);
}

namespace {

// No more input can come (see the keyboard BIOS below).
void BreakAtEndOfInput(Pc& p) {
  p.input_end_signalled = true;
  PressCtrlBreak(p);
}

}  // namespace

}  // namespace host

namespace machine {

using host::pc;

// ---- video BIOS

void set_video_mode(uint8_t mode) {
  // The host PC has only these two modes; any other request gets text.
  if (mode == host::kGraphicsMode)
    host::SetGraphicsMode(pc());
  else
    host::SetTextMode(pc());
}

uint8_t video_mode() { return pc().mode; }
uint8_t text_columns() { return host::kTextColumns; }
uint8_t text_rows() { return host::kTextRows; }

void set_cursor(uint8_t column, uint8_t row) {
  host::MoveCursor(pc(), column, row);
}

void get_cursor(uint8_t& column, uint8_t& row) {
  column = pc().cursor_column;
  row = pc().cursor_row;
}

// As the BIOS: the window is clipped to the screen; lines = 0, or more lines
// than the window has, blanks it.
void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
               uint8_t bottom, uint8_t right) {
  host::Pc& p = pc();
  if (bottom >= host::kTextRows) bottom = host::kTextRows - 1;
  if (right >= host::kTextColumns) right = host::kTextColumns - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = uint8_t(height);
  uint8_t* text = host::TextMemory(p);
  size_t width_bytes = 2u * (right - left + 1);
  for (int row = top; row <= bottom; ++row) {
    uint8_t* to = text + 2u * (row * host::kTextColumns + left);
    if (row + lines <= bottom) {
      memcpy(to, to + 2u * lines * host::kTextColumns, width_bytes);
    } else {
      for (size_t at = 0; at < width_bytes; at += 2) {
        to[at] = ' ';
        to[at + 1] = attribute;
      }
    }
  }
  host::StampText(p, top, bottom);
}

// ---- memory: only video memory exists; elsewhere writes are lost and reads
// float high, as on a bus with nothing behind it.

uint8_t peek(uint16_t segment, uint16_t offset) {
  uint32_t at = host::Physical(segment, offset);
  return host::InVideo(at) ? pc().video[at - host::kVideoBase] : 0xFF;
}

uint16_t peek_word(uint16_t segment, uint16_t offset) {
  return uint16_t(peek(segment, offset) | peek(segment, uint16_t(offset + 1)) << 8);
}

void poke(uint16_t segment, uint16_t offset, uint8_t value) {
  uint32_t at = host::Physical(segment, offset);
  if (host::InVideo(at)) host::StoreVideo(pc(), at, value);
}

void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
  poke(segment, offset, uint8_t(value));
  poke(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

// memmove inside one segment; offsets wrap at 64 KiB as in real mode.
void move_bytes(uint16_t segment, uint16_t to, uint16_t from, uint16_t count) {
  host::Pc& p = pc();
  uint32_t source = host::Physical(segment, from);
  uint32_t target = host::Physical(segment, to);
  // The usual case, the scroller's band: both runs inside video memory and
  // no wrap at 64 KiB. One memmove; then note the rows that really changed.
  if (count > 0 && uint32_t(from) + count <= 0x10000 && uint32_t(to) + count <= 0x10000 &&
      host::InVideo(source) && host::InVideo(source + count - 1) && host::InVideo(target) &&
      host::InVideo(target + count - 1)) {
    uint8_t* base = p.video - host::kVideoBase;
    uint32_t first = target, last = target + count;  // [first, last) changed at most
    while (first < last && base[first] == base[source + (first - target)]) ++first;
    while (last > first && base[last - 1] == base[source + (last - 1 - target)]) --last;
    if (first == last) return;
    memmove(base + target, base + source, count);
    if (last > host::kTextBase && first < host::kTextBase + host::kTextBytes) {
      uint32_t top = first < host::kTextBase ? 0 : (first - host::kTextBase) / (2 * host::kTextColumns);
      uint32_t bottom = std::min<uint32_t>((last - 1 - host::kTextBase) / (2 * host::kTextColumns),
                                           host::kTextRows - 1);
      host::StampText(p, int(top), int(bottom));
    }
    if (p.mode == host::kGraphicsMode && last > host::kGraphicsBase &&
        first < host::kGraphicsBase + host::kFrameBufferBytes) {
      uint32_t top = first < host::kGraphicsBase ? 0 : (first - host::kGraphicsBase) / host::kGraphicsWidth;
      uint32_t bottom = std::min<uint32_t>((last - 1 - host::kGraphicsBase) / host::kGraphicsWidth,
                                           host::kGraphicsHeight - 1);
      const uint64_t g = ++p.generation;
      for (uint32_t y = top; y <= bottom; ++y) p.scanline_generation[y] = g;
    }
    return;
  }
  static uint8_t staging[0x10000];
  for (uint32_t i = 0; i < count; ++i) staging[i] = peek(segment, uint16_t(from + i));
  for (uint32_t i = 0; i < count; ++i) poke(segment, uint16_t(to + i), staging[i]);
}

// ---- ports

uint8_t in_port(uint16_t port) {
  if (port == host::kInputStatus1Port) return host::ReadInputStatus(pc());
  return 0xFF;
}

void out_port(uint16_t port, uint8_t value) {
  host::Pc& p = pc();
  if (port == host::kDacWriteIndexPort) {
    p.dac_write_index = value;
    p.dac_component = 0;
  } else if (port == host::kDacDataPort) {
    host::WriteDacData(p, value);
  }
}

// ---- keyboard BIOS
//
// The one rule for input typed ahead, as from a pipe: its next key is taken
// only when the buffer is empty and the program asks the BIOS for a key or
// whether one is waiting. A look at the break flag takes none, so a Ctrl-C
// in the pipe cannot overtake the keys before it. When no more input can
// come, a program that waits for a key gets Ctrl-Break each time it waits
// (it could never go on otherwise); one that only asks whether a key is
// waiting gets it once.

bool key_available() {
  host::Pc& p = pc();
  p.frontend->poll_input(p.keys.empty());
  if (p.keys.empty() && !p.input_end_signalled && p.frontend->input_ended())
    host::BreakAtEndOfInput(p);
  return !p.keys.empty();
}

uint16_t read_key() {
  host::Pc& p = pc();
  while (p.keys.empty()) {
    if (p.frontend->input_ended()) {
      host::BreakAtEndOfInput(p);
      break;
    }
    p.frontend->wait_input();
  }
  uint16_t key = p.keys.front();
  p.keys.pop_front();
  return key;
}

bool break_flag() {
  pc().frontend->poll_input(false);
  return pc().break_flag;
}

void clear_break_flag() { pc().break_flag = false; }

// ---- lifetime

void* allocate_block(uint16_t size) {
  host::Pc& p = pc();
  if (p.block || size > p.config.memory) return nullptr;
  p.block = malloc(size ? size : 1);
  return p.block;
}

void release_block(void* block) {
  host::Pc& p = pc();
  if (block && block == p.block) {
    free(p.block);
    p.block = nullptr;
  }
}

void close_console() {
  host::Pc& p = pc();
  if (p.console_closed) return;
  p.console_closed = true;
  p.frontend->close();
}

void write_standard_output(const char* text, uint16_t length) {
  pc().frontend->standard_output(text, length);
}

void write_failure_line(const char* text, uint16_t length) {
  pc().frontend->standard_error(text, length);
}

void exit_program(uint8_t status) {
  close_console();
  pc().frontend->exit(status);
  abort();  // a frontend's exit does not come back
}

// The offset of `address` in the file image of the executable or library that
// holds it, so `addr2line -e FILE 0xOFFSET` names the line. A position-
// independent image counts from its load base; a fixed one keeps addresses.
// An address that no image claims is given as it is: in WebAssembly, where
// code is not in memory, it already is the call's offset in the module file.
void code_location(const void* address, uint16_t& high, uint16_t& low) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(address);
  Dl_info info{};
  if (address && dladdr(address, &info) && info.dli_fbase) {
    uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    const auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    bool fixed = memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_type == ET_EXEC;
    offset = reinterpret_cast<uintptr_t>(address) - (fixed ? 0 : base);
  }
  high = uint16_t(offset >> 16);
  low = uint16_t(offset);
}

}  // namespace machine
