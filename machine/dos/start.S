// Start-up of NALVI.COM: DOS loads the image at PSP:0100h with CS = DS = ES =
// SS = the PSP and jumps here. Everything lives in this one 64 KB segment
// (tiny model): code, data, bss, the heap block and the stack at the top.
//
// The compiled code is 32-bit code run in a 16-bit segment: it addresses
// memory through 32-bit registers whose upper halves must be zero, so the
// stack pointer is set as a whole ESP below 10000h.

        .code16

        .section .text.start, "ax", @progbits
        .globl _start
_start:
        // Until the processor is known to be a 386, only 8086 instructions:
        // the assembler refuses any other here. (A near conditional jump,
        // 0Fh 8xh, is one of them: an 8086 runs 0Fh as POP CS and a 286
        // raises invalid opcode, so every jump below must stay short.)
        .arch   i8086, nojumps
        cld
        // FLAGS bits 12-15 stay set on an 8086 and a 186 and stay clear on
        // a 286 in real mode; a 386 keeps what is written to bits 12-14.
        pushfw
        popw    %bx                     // the flags as DOS gave them
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      not_386
        movw    %bx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        testw   $0x7000, %ax
        jnz     is_386

not_386:
        movb    $0x09, %ah
        movw    $needs_386, %dx
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

needs_386:
        .ascii  "This program needs a 386 or later.\r\n$"

is_386:
        .arch   default                 // a 386: the compiler's instruction set
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es

        // PSP:0002h is the first paragraph after the memory DOS gave us.
        movw    0x0002, %bx
        subw    %ax, %bx
        movzwl  %bx, %ebx
        shll    $4, %ebx
        cmpl    $0x10000, %ebx
        jbe     1f
        movl    $0x10000, %ebx
1:
        // Too little for code, data and a stack: leave as an allocation
        // failure before anything is touched.
        movl    $__stack_limit, %ecx
        cmpl    %ecx, %ebx
        jae     2f
        movw    $0x4CCB, %ax            // status 203
        int     $0x21
2:
        // The stack at the top of the segment, dword aligned. A move to SS
        // holds off interrupts until the next instruction has run.
        leal    -4(%ebx), %edx
        movw    %ax, %ss
        movl    %edx, %esp

        // Zero .bss (it follows the image; DOS leaves whatever was there).
        movw    $__bss_start, %di
        movw    $_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %cs, dos_psp_segment
        movl    %ebx, dos_segment_top

        // No Ctrl-Break left over from before we ran.
        movw    $0x0040, %ax
        movw    %ax, %fs
        andb    $0x7F, %fs:0x0071

        // Ctrl-C seen by DOS during one of its calls, and critical errors.
        movw    $0x2523, %ax
        movw    $ctrl_c_handler, %dx
        int     $0x21
        movw    $0x2524, %ax
        movw    $critical_error_handler, %dx
        int     $0x21

        calll   _Z11ProgramMainv        // ProgramMain()
        movw    $0x4C00, %ax            // not reached: the program ends itself
        int     $0x21

// int 23h: DOS noticed Ctrl-C while it worked for us. End at once, status 255.
ctrl_c_handler:
        movw    $0x4CFF, %ax
        int     $0x21

// int 24h: a device error during a DOS call. Nobody is asked: remember the
// error code (DI low byte) and fail the call (AL = 3), so it returns with
// carry set and the file service reports 150 + the code.
critical_error_handler:
        movw    %di, %cs:dos_device_error
        movb    $1, %cs:dos_device_error_seen
        movb    $3, %al
        iret

        .section .note.GNU-stack, "", @progbits
