/* NALVI.COM: a flat image loaded at offset 100h of its PSP's segment (tiny
   model). In that one 64 KB segment: code, read-only data, data, bss, then
   the heap block (the glyph store) and the stack at the top. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_reserve = 0x1000;     /* bytes kept below the top for the stack */
__glyph_store_size = 15872;   /* the one heap block */

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }

  /* Static constructors would need start-up code that runs them; the
     program has none, and none may appear. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.* .preinit_array) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors found: the DOS start-up code does not run them")
  .fini_array : { *(.fini_array .fini_array.* .dtors .dtors.*) }
  ASSERT(SIZEOF(.fini_array) == 0, "static destructors found: the DOS start-up code does not run them")

  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
  }
  _end = .;
  __stack_limit = _end + __stack_reserve;   /* the least segment top we can run in */

  ASSERT(_end + 15 + __glyph_store_size + __stack_reserve <= 0x10000,
         "the program, its heap block and its stack do not fit in one 64 KB segment")

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.hash .hash .dynsym .dynstr)
  }
}
