// BRKKEY.COM, a resident test tool: makes Ctrl+Scroll Lock act as Ctrl-Break.
// The emulator's keyboard never produces Ctrl-Break, so this hooks the BIOS
// keyboard intercept (int 15h, AH=4Fh, called by the int 09h handler with the
// scan code in AL) and does what the BIOS does on Ctrl-Break: set bit 7 of
// 0040:0071h, empty the key buffer, queue 0000h and call int 1Bh. The key
// itself is swallowed. Other keys and calls go on to the previous handler.

        .code16
        .text
        .globl _start
_start:
        jmp     install

previous:
        .word   0, 0                    // offset, segment of the old int 15h

intercept:
        cmpb    $0x4F, %ah
        jne     chain
        cmpb    $0x46, %al              // Scroll Lock pressed
        jne     chain
        pushw   %ds
        pushw   %bx
        movw    $0x0040, %bx
        movw    %bx, %ds
        testb   $0x04, 0x0017           // Ctrl held?
        jz      not_ours
        orb     $0x80, 0x0071           // the break flag
        movw    0x0080, %bx             // start of the key buffer
        movw    %bx, 0x001A             // head = start: buffer empty
        movw    $0x0000, (%bx)          // queue 0000h
        addw    $2, %bx
        movw    %bx, 0x001C             // tail after it
        popw    %bx
        popw    %ds
        int     $0x1B                   // the Ctrl-Break vector
        clc                             // key taken: the BIOS ignores it
        lret    $2                      // return with these flags
not_ours:
        popw    %bx
        popw    %ds
chain:
        ljmpw   *%cs:previous

install:
        movw    $0x3515, %ax            // get the int 15h vector: ES:BX
        int     $0x21
        movw    %bx, previous
        movw    %es, previous+2
        movw    $0x2515, %ax            // set it to ours: DS:DX
        movw    $intercept, %dx
        int     $0x21
        movw    $(install + 15), %dx    // keep the PSP and the code above
        shrw    $4, %dx
        movw    $0x3100, %ax            // terminate and stay resident
        int     $0x21

        .section .note.GNU-stack, "", @progbits
