// PLACEHOLDER: replaced by the emulated PC.
#include <cstdlib>
#include "machine/machine.h"
#include "machine/host/pc.h"
namespace host { Pc* the_pc = nullptr; }
namespace machine {
void set_video_mode(uint8_t) {}
// Mode 3 is 80x25 colour text, which agrees with the sizes returned below.
uint8_t video_mode() { return 3; }
uint8_t text_columns() { return 80; }
uint8_t text_rows() { return 25; }
void set_cursor(uint8_t, uint8_t) {}
void get_cursor(uint8_t& c, uint8_t& r) { c = r = 0; }
void scroll_up(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
uint8_t peek(uint16_t, uint16_t) { return 0; }
uint16_t peek_word(uint16_t, uint16_t) { return 0; }
void poke(uint16_t, uint16_t, uint8_t) {}
void poke_word(uint16_t, uint16_t, uint16_t) {}
void move_bytes(uint16_t, uint16_t, uint16_t, uint16_t) {}
uint8_t in_port(uint16_t) { return 0; }
void out_port(uint16_t, uint8_t) {}
// A loop that waits for this to become true never ends, whereas read_key returns 0 at once.
bool key_available() { return false; }
uint16_t read_key() { return 0; }
bool break_flag() { return false; }
void clear_break_flag() {}
// DOS error 5, access denied; the handle is left unset.
uint16_t dos_create(const char*, uint16_t&) { return 5; }
// DOS error 2, file not found.
uint16_t dos_open(const char*, uint8_t, uint16_t&) { return 2; }
// No error with zero bytes done is how DOS reports the end of a file.
uint16_t dos_read(uint16_t, void*, uint16_t, uint16_t& d) { d = 0; return 0; }
// Success with nothing written looks like a full disk to a caller that compares the counts.
uint16_t dos_write(uint16_t, const void*, uint16_t, uint16_t& d) { d = 0; return 0; }
uint16_t dos_close(uint16_t) { return 0; }
void write_standard_output(const char*, uint16_t) {}
void* allocate_block(uint16_t) { return nullptr; }
void release_block(void*) {}
void close_console() {}
void exit_program(uint8_t s) { std::exit(s); }
void code_location(const void*, uint16_t& h, uint16_t& l) { h = l = 0; }
}
