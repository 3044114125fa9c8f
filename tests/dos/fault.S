// FAULT.COM 23|24, a resident test tool: makes the next file creation (int
// 21h, AH=3Ch) meet what DOS does on a Ctrl-C or a device error, which the
// emulators' DOS never raises by itself.
//   23: call int 23h first, as DOS does when it sees Ctrl-C at a call with
//       BREAK ON; if the handler returns, the call goes on.
//   24: call int 24h as for "drive not ready" on a write to drive C:'s data
//       area (AH=3Fh: write, data area, fail, retry and ignore allowed;
//       AL=2; DI=0002h). On "fail" (AL=3) the call returns with carry set
//       and error 53h; on anything else it goes on.
// Once only: later calls go straight to DOS.
        .code16
        .text
        .globl _start
_start:
        jmp     install
previous:
        .word   0, 0                    // offset, segment of the old int 21h
mode:
        .byte   0                       // '3', '4'; 0 once used
intercept:
        cmpb    $0x3C, %ah
        jne     chain
        cmpb    $0, %cs:mode
        je      chain
        cmpb    $'3', %cs:mode
        movb    $0, %cs:mode
        jne     device_error
        int     $0x23
        jmp     chain
device_error:
        pushw   %ax
        pushw   %di
        movw    $0x3F02, %ax
        movw    $0x0002, %di
        int     $0x24
        cmpb    $3, %al
        popw    %di
        popw    %ax
        jne     chain
        movw    $0x53, %ax              // fail on int 24h
        pushw   %bp
        movw    %sp, %bp
        orw     $1, 6(%bp)              // carry in the caller's flags
        popw    %bp
        iret
chain:
        ljmpw   *%cs:previous
install:
        // The mode: the digit after the first '2' in the command tail.
        movw    $0x81, %si
find:
        lodsb
        cmpb    $0x0D, %al
        je      usage
        cmpb    $'2', %al
        jne     find
        lodsb
        cmpb    $'3', %al
        je      known
        cmpb    $'4', %al
        jne     usage
known:
        movb    %al, mode
        movw    $0x3521, %ax            // get the int 21h vector: ES:BX
        int     $0x21
        movw    %bx, previous
        movw    %es, previous+2
        movw    $0x2521, %ax            // set it to ours: DS:DX
        movw    $intercept, %dx
        int     $0x21
        movw    $(install + 15), %dx    // keep the PSP and the code above
        shrw    $4, %dx
        movw    $0x3100, %ax
        int     $0x21
usage:
        movw    $0x4C02, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
