// machine.h on a real PC: the DOS file services (interrupt 21h), standard
// output, the heap block, exit, and where a failing call lies.
#include "machine/machine.h"

// Shared with start.S.
extern "C" {
extern uint8_t _end[];
extern uint8_t __stack_reserve[];       // linker script: bytes kept for the stack
uint16_t dos_psp_segment;          // the PSP; CS = DS = SS = it for a COM
uint32_t dos_segment_top;          // end of the memory DOS gave us, at most 10000h
// Written by the int 24h handler: the device error code of the last failed
// DOS call (DI low byte) and whether there was one.
volatile uint16_t dos_device_error;
volatile uint8_t dos_device_error_seen;
}

namespace machine {

namespace {

// One DOS call: AH in `ax`, the other registers as the service wants.
// Returns 0, or the error: DOS's own number, or 150 + the device error code
// when the critical-error handler failed the call.
struct Call {
  uint32_t ax, bx, cx, dx;
};

uint16_t Dos(Call& r) {
  dos_device_error_seen = 0;
  bool carry;
  asm volatile("int $0x21\n\tsetc %4"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=qm"(carry)
               :
               : "cc", "memory");
  if (!carry) return 0;
  if (dos_device_error_seen) return uint16_t(150 + (dos_device_error & 0xFF));
  return uint16_t(r.ax);
}

uint32_t Offset(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

uint32_t heap_top;  // end of the block handed out; 0 before the first

}  // namespace

uint16_t dos_create(const char* name, uint16_t& handle) {
  Call r{0x3C00, 0, 0 /* normal attribute */, Offset(name)};
  uint16_t error = Dos(r);
  if (error == 0) handle = uint16_t(r.ax);
  return error;
}

uint16_t dos_open(const char* name, uint8_t access, uint16_t& handle) {
  Call r{0x3D00u | access, 0, 0, Offset(name)};
  uint16_t error = Dos(r);
  if (error == 0) handle = uint16_t(r.ax);
  return error;
}

uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  Call r{0x3F00, handle, count, Offset(buffer)};
  uint16_t error = Dos(r);
  done = error == 0 ? uint16_t(r.ax) : 0;
  return error;
}

uint16_t dos_write(uint16_t handle, const void* buffer, uint16_t count,
                   uint16_t& done) {
  Call r{0x4000, handle, count, Offset(buffer)};
  uint16_t error = Dos(r);
  done = error == 0 ? uint16_t(r.ax) : 0;
  return error;
}

uint16_t dos_close(uint16_t handle) {
  Call r{0x3E00, handle, 0, 0};
  return Dos(r);
}

void write_standard_output(const char* text, uint16_t length) {
  Call r{0x4000, 1, length, Offset(text)};
  Dos(r);
}

// DOS gives the error number alone, and the report is all the program says.
const char* failed_file_name() { return ""; }
const char* failure_reason() { return ""; }
void write_failure_line(const char*, uint16_t) {}

// The block lies between the end of .bss and the stack, which starts at the
// top of the memory DOS gave us: in a full 64 KB segment there is room.
void* allocate_block(uint16_t size) {
  uint32_t start = heap_top != 0 ? heap_top : (Offset(_end) + 15) & ~uint32_t(15);
  if (start + size + Offset(__stack_reserve) > dos_segment_top) return nullptr;
  heap_top = start + size;
  return reinterpret_cast<void*>(uintptr_t(start));
}

// Blocks come and go last in, first out; the program has one.
void release_block(void* block) {
  if (block != nullptr) heap_top = Offset(block);
}

void close_console() {}

void exit_program(uint8_t status) {
  uint32_t ax = 0x4C00u | status;
  asm volatile("int $0x21" : : "a"(ax));
  __builtin_unreachable();
}

// A COM runs in its PSP's segment: the segment part is CS relative to the
// program's start (0000h), the offset is the return address's own.
void code_location(const void* address, uint16_t& high, uint16_t& low) {
  uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  high = uint16_t(cs - dos_psp_segment);
  low = uint16_t(Offset(address));
}

}  // namespace machine
