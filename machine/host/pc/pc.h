// The emulated PC of the Linux build: just what the program touches.
//
// pc.cpp and files.cpp implement machine.h over one Pc. A Frontend
// (frontend.h) supplies time and keys and shows the PC: the terminal, plain
// lines, or the headless PC of the tests. Frontends look at the Pc; they
// never see the program.
#pragma once

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <map>
#include <string>

#include "machine/host/pc/frontend.h"
#include "machine/host/pc/retrace.h"

namespace host {

// The two video modes of this PC (BIOS int 10h, AH=00h).
constexpr uint8_t kTextMode = 0x03;       // 80x25 colour text at B8000h
constexpr uint8_t kGraphicsMode = 0x13;   // 320x200 in 256 colours at A0000h

constexpr uint32_t kVideoBase = 0xA0000;   // physical address of pc.video[0]
constexpr uint32_t kVideoSize = 0x20000;   // A0000h..BFFFFh
constexpr uint32_t kTextBase = 0xB8000;    // colour text memory
constexpr uint32_t kGraphicsBase = 0xA0000;
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsHeight = 200;

// What a PC is made of, given at power-on as a machine's description. The
// defaults are the PC that nalvi runs on; the headless PC of the tests gives
// a directory of its own, a nearly full disk or little memory.
struct PcConfig {
  int directory_fd = AT_FDCWD;    // the DOS current directory
  int64_t disk_space = -1;        // bytes the disk can still take; -1 as the host's disk
  uint32_t memory = 0xFFFF;       // the largest block allocate_block grants
};

struct Pc {
  PcConfig config;                // as given to Reset
  Frontend* frontend = nullptr;

  // ---- video
  uint8_t mode = kTextMode;
  uint8_t video[kVideoSize] = {};      // physical A0000h..BFFFFh
  uint8_t cursor_column = 0, cursor_row = 0;
  uint8_t dac[256][3] = {};            // 6-bit red, green, blue
  uint8_t dac_write_index = 0, dac_component = 0;
  // When what a presenter shows last changed. Each change takes the next
  // `generation` and stamps what it touched with it; a presenter remembers
  // the generation it has shown and asks what is newer (ScreenChanges).
  // Written by pc.cpp alone: presenters only read the PC.
  uint64_t generation = 0;
  uint64_t mode_generation = 0;                      // a mode set, even to the same mode
  uint64_t dac_generation = 0;                       // a colour of the DAC
  uint64_t cursor_generation = 0;                    // the cursor moved
  uint64_t text_generation[kTextRows] = {};          // a row of the text page
  uint64_t scanline_generation[kGraphicsHeight] = {};  // a mode 13h row, in mode 13h
  // Retrace polling: the last read of 3DAh, to sleep instead of spinning.
  bool retrace_polled = false;
  int64_t last_poll_time = 0;

  // ---- keyboard: BIOS key words, scan code high, character low
  std::deque<uint16_t> keys;           // through QueueKey: bounded
  uint64_t keys_dropped = 0;           // keys beyond the bound, for the frontend's bell
  bool break_flag = false;
  bool input_end_signalled = false;     // the end of input was given as Ctrl-Break

  // ---- DOS files over POSIX, in the directory config.directory_fd
  std::map<uint16_t, int> handles;      // DOS handle -> POSIX descriptor
  std::map<uint16_t, std::string> handle_names;  // DOS handle -> its file's name
  // Why the last file service failed, or moved fewer bytes than asked, in
  // words (machine::failed_file_name, machine::failure_reason).
  struct FileFailure {
    std::string name;                   // the file, "" when the call had none
    std::string reason;                 // "read: Permission denied", "the file is read-only"
  };
  FileFailure failure;
  int64_t disk_left = -1;               // bytes a write may still add; -1 unlimited

  // ---- heap and exit
  void* block = nullptr;
  bool console_closed = false;

  // Text memory cell (column, row), 0-based: character low, attribute high.
  uint16_t text_cell(int column, int row) const {
    uint32_t at = kTextBase - kVideoBase + 2u * (row * kTextColumns + column);
    return uint16_t(video[at] | video[at + 1] << 8);
  }
  const uint8_t* frame_buffer() const { return video + (kGraphicsBase - kVideoBase); }
};

// The PC that machine.h acts on. Set before ProgramMain runs.
extern Pc* the_pc;

// Power-on state of a PC made as `config` says: mode 3 blank in light grey
// on black, cursor home, empty key queue, the mode 13h colour table in the
// DAC, no file open, the whole disk space and memory free.
void Reset(Pc& pc, const PcConfig& config = {});

// What DOS takes back when a program ends: its open files and its block.
void ReleaseProgram(Pc& pc);

// The VGA's default colour table for mode 13h, 6-bit.
extern const uint8_t kDefaultPalette[256][3];

// 6-bit DAC intensity to 8 bits, as the VGA's converter shows it: (v*255+31)/63.
constexpr uint8_t Expand6(uint8_t v) { return uint8_t((v * 255 + 31) / 63); }

// Keys waiting beyond this many are dropped (keys_dropped counts them), as
// the PC's own buffer drops keys past its end with a beep: no typist gets
// this far ahead, a paste of megabytes does.
inline constexpr size_t kKeyQueueLimit = 65536;
// A key into the queue, in order; false (and counted) when the queue is full.
bool QueueKey(Pc& pc, uint16_t word);

// Queue Ctrl-Break as the BIOS does: set the flag, empty the buffer, queue 0000h.
void PressCtrlBreak(Pc& pc);

}  // namespace host
