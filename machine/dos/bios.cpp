// machine.h on a real PC: the video and keyboard BIOS, memory outside our
// segment, and the I/O ports.
//
// The compiled code is 32-bit code in a 16-bit segment: every address it
// forms is an offset in DS = ES = SS. Other segments are reached through FS,
// which the compiler never uses.
#include "machine/machine.h"

namespace machine {

namespace {

constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kBreakFlag = 0x0071;  // bit 7: Ctrl-Break was pressed
constexpr uint16_t kLastRow = 0x0084;    // rows on the screen minus one (EGA and later)

}  // namespace

// ---- Video BIOS --------------------------------------------------------------
// Some video BIOSes use the 32-bit registers without saving them, and a few
// lose BP (and DS) on a scroll: every call saves BP and lets the compiler
// assume the rest is gone.

void set_video_mode(uint8_t mode) {
  uint32_t ax = mode;  // AH = 00h
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax)
               :
               : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

uint8_t video_mode() {
  uint32_t ax = 0x0F00;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax)
               :
               : "ebx", "ecx", "edx", "esi", "edi", "cc");
  return uint8_t(ax);
}

uint8_t text_columns() {
  uint32_t ax = 0x0F00;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax)
               :
               : "ebx", "ecx", "edx", "esi", "edi", "cc");
  return uint8_t(ax >> 8);
}

// CGA and MDA BIOSes leave the row count at 0: they always have 25.
uint8_t text_rows() {
  uint8_t last = peek(kBiosData, kLastRow);
  return last == 0 ? 25 : uint8_t(last + 1);
}

void set_cursor(uint8_t column, uint8_t row) {
  uint32_t ax = 0x0200;
  uint32_t dx = uint32_t(row) << 8 | column;
  asm volatile("pushl %%ebp\n\txorw %%bx, %%bx\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+d"(dx)
               :
               : "ebx", "ecx", "esi", "edi", "cc");
}

void get_cursor(uint8_t& column, uint8_t& row) {
  uint32_t ax = 0x0300;
  uint32_t dx;
  asm volatile("pushl %%ebp\n\txorw %%bx, %%bx\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "=d"(dx)
               :
               : "ebx", "ecx", "esi", "edi", "cc");
  column = uint8_t(dx);
  row = uint8_t(dx >> 8);
}

void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
               uint8_t bottom, uint8_t right) {
  uint32_t ax = 0x0600 | lines;
  uint32_t bx = uint32_t(attribute) << 8;
  uint32_t cx = uint32_t(top) << 8 | left;
  uint32_t dx = uint32_t(bottom) << 8 | right;
  asm volatile("pushl %%ebp\n\tpushw %%ds\n\tint $0x10\n\tpopw %%ds\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "esi", "edi", "cc");
}

// ---- Memory outside the program's segment ---------------------------------

uint8_t peek(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(uint32_t(segment)), "r"(uint32_t(offset)));
  return value;
}

uint16_t peek_word(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(uint32_t(segment)), "r"(uint32_t(offset)));
  return value;
}

void poke(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(uint32_t(segment)), "r"(uint32_t(offset)), "q"(value));
}

void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
               :
               : "r"(uint32_t(segment)), "r"(uint32_t(offset)), "r"(value));
}

// One string move with DS = ES = the segment. Forwards when the destination
// is below the source, else backwards from the last byte with the direction
// flag set, so overlapping blocks come out whole.
void move_bytes(uint16_t segment, uint16_t to, uint16_t from, uint16_t count) {
  if (count == 0 || to == from) return;
  uint32_t si = from, di = to, cx = count;
  if (to < from) {
    asm volatile(
        "pushw %%ds\n\tpushw %%es\n\t"
        "movw %w3, %%ds\n\tmovw %w3, %%es\n\t"
        "rep movsb\n\t"
        "popw %%es\n\tpopw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(uint32_t(segment))
        : "cc");
  } else {
    si += count - 1;
    di += count - 1;
    asm volatile(
        "pushw %%ds\n\tpushw %%es\n\t"
        "movw %w3, %%ds\n\tmovw %w3, %%es\n\t"
        "std\n\trep movsb\n\tcld\n\t"
        "popw %%es\n\tpopw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(uint32_t(segment))
        : "cc");
  }
}

// ---- I/O ports -------------------------------------------------------------

uint8_t in_port(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "d"(port));
  return value;
}

void out_port(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "d"(port));
}

// ---- Keyboard BIOS and the break flag ------------------------------------

bool key_available() {
  uint32_t ax = 0x0100;
  bool waiting;
  asm volatile("int $0x16\n\tsetnz %1" : "+a"(ax), "=q"(waiting) : : "cc");
  return waiting;
}

uint16_t read_key() {
  uint32_t ax = 0x0000;
  asm volatile("int $0x16" : "+a"(ax) : : "cc");
  return uint16_t(ax);
}

bool break_flag() { return (peek(kBiosData, kBreakFlag) & 0x80) != 0; }

void clear_break_flag() {
  poke(kBiosData, kBreakFlag, uint8_t(peek(kBiosData, kBreakFlag) & 0x7F));
}

}  // namespace machine
