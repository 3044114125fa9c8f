// CREATE.COM, a test tool: creates X.TXT (int 21h AH=3Ch) and exits with the
// error number DOS gives, or 0. Tells what this DOS answers for a create
// over a read-only file.

        .code16
        .text
        .globl _start
_start:
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    $name, %dx
        int     $0x21
        jc      1f
        xorw    %ax, %ax
1:      movb    $0x4C, %ah
        int     $0x21
name:   .asciz  "X.TXT"

        .section .note.GNU-stack, "", @progbits
