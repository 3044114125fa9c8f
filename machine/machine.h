// The seam between the program and the PC it runs on.
//
// The program (program/, console/, form/, display/, finale/) calls only these
// functions. Each target links one implementation: machine/dos/ on a real PC
// under DOS, machine/host/ on the emulated PC of the Linux build. Every
// function stands for one PC service and says who calls it.
//
// Freestanding: nothing here needs a C or C++ library.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The program's single entry point, defined in program/. Each target's
// start-up code calls it once; it never returns (it ends in exit_program).
void ProgramMain();

namespace machine {

// ---- Video BIOS (interrupt 10h) -------------------------------------------

// AH=00h: set video mode; clears the screen, homes the cursor, and for mode
// 13h loads the default colour table. Called by the console at start-up and
// by the mode switches of display/.
void set_video_mode(uint8_t mode);

// AH=0Fh: the current video mode (AL). Console start-up.
uint8_t video_mode();

// AH=0Fh: the number of text columns (AH). Console.
uint8_t text_columns();

// BIOS data area 0040:0084h plus one: the number of text rows. Console.
uint8_t text_rows();

// AH=02h / AH=03h, page 0: the hardware cursor, 0-based column and row.
// The console keeps it in step with its own writes.
void set_cursor(uint8_t column, uint8_t row);
void get_cursor(uint8_t& column, uint8_t& row);

// AH=06h: scroll the window (top, left)-(bottom, right) up by `lines` rows,
// filling the rows that enter with spaces in `attribute`; lines = 0 blanks
// the whole window. Console clearing and scrolling.
void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
               uint8_t bottom, uint8_t right);

// ---- Memory outside the program's segment ----------------------------------

// Byte and word access to segment:offset (video memory: B800h colour text,
// B000h monochrome text, A000h the mode 13h frame buffer). Console and
// display/.
uint8_t peek(uint16_t segment, uint16_t offset);
uint16_t peek_word(uint16_t segment, uint16_t offset);
void poke(uint16_t segment, uint16_t offset, uint8_t value);
void poke_word(uint16_t segment, uint16_t offset, uint16_t value);

// A block move of `count` bytes inside one segment; source and destination
// may overlap. The scroller's band shift.
void move_bytes(uint16_t segment, uint16_t to, uint16_t from, uint16_t count);

// ---- I/O ports --------------------------------------------------------------

// IN / OUT of one byte. display/: the DAC at 3C8h/3C9h, input status
// register 1 at 3DAh.
uint8_t in_port(uint16_t port);
void out_port(uint16_t port, uint8_t value);

// ---- Keyboard BIOS (interrupt 16h) and the break flag ---------------------

// AH=01h: true when a key is waiting in the BIOS buffer; the key stays.
bool key_available();

// AH=00h: wait for a key and take it: scan code in the high byte, character
// code in the low byte (0 for extended keys). Ctrl-Break leaves 0000h.
uint16_t read_key();

// Bit 7 of 0040:0071h, set by the BIOS when Ctrl-Break is pressed (it also
// empties the key buffer and queues 0000h). The console tests and clears it.
bool break_flag();
void clear_break_flag();

// ---- DOS file services (interrupt 21h) ------------------------------------
// Names are ASCIIZ, in the current directory. Each returns 0 or the DOS error
// number (2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 150 + n for device error n).

// AH=3Ch: create or truncate, normal attribute.
uint16_t dos_create(const char* name, uint16_t& handle);

// AH=3Dh: open an existing file; access 0 read, 1 write, 2 read and write.
uint16_t dos_open(const char* name, uint8_t access, uint16_t& handle);

// AH=3Fh / AH=40h: read or write up to `count` bytes; `done` is how many
// moved. Fewer than asked is not an error here: at the end of a file, or a
// full disk.
uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);
uint16_t dos_write(uint16_t handle, const void* buffer, uint16_t count,
                   uint16_t& done);

// AH=3Eh.
uint16_t dos_close(uint16_t handle);

// AH=40h on handle 1, errors ignored. The run-time error report.
void write_standard_output(const char* text, uint16_t length);

// Why the last file service failed, or moved fewer bytes than asked, in the
// PC's own words: the file's name ("" for a call without one, as a bad
// handle) and the reason ("the file is read-only", "read: Permission
// denied", "read 100 of 15872 bytes"). Both "" after a call that did all it
// was asked, and where the PC gives the number alone (DOS). Read by the
// run-time error report, right after the call.
const char* failed_file_name();
const char* failure_reason();

// A line in words beside the run-time error report, for the person who ran
// the program: the host writes it to its standard error; DOS, where the
// report on the screen is all a program says, writes nothing.
void write_failure_line(const char* text, uint16_t length);

// ---- Program lifetime --------------------------------------------------------

// One heap block, the glyph store. Null when there is not enough memory.
void* allocate_block(uint16_t size);
void release_block(void* block);

// Close the console's input and output before the run-time error report:
// nothing on DOS; on the host the terminal is given back.
void close_console();

// AH=4Ch: end the program with an exit status. Never returns.
[[noreturn]] void exit_program(uint8_t status);

// Where `address` (a return address inside the program) lies, as the two
// 16-bit groups of the run-time error report.
void code_location(const void* address, uint16_t& high, uint16_t& low);

}  // namespace machine
