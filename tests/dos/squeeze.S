// SQUEEZE.COM N, a resident test tool: stays in memory so that only N KB
// (decimal, from the command line) remain free for the next program, which
// DOS then loads into a smaller block than 64 KB.

        .code16
        .text
        .globl _start
_start:
        // N from the command tail at 81h (length at 80h).
        xorw    %ax, %ax
        movw    $0x81, %si
        movb    0x80, %cl
        xorb    %ch, %ch
digits:
        jcxz    parsed
        movb    (%si), %bl
        incw    %si
        decw    %cx
        subb    $'0', %bl
        cmpb    $9, %bl
        ja      digits                  // spaces and the like
        movw    $10, %dx
        mulw    %dx
        xorb    %bh, %bh
        addw    %bx, %ax
        jmp     digits
parsed:
        shlw    $6, %ax                 // KB to paragraphs
        movw    %ax, %bx
        movw    0x0002, %dx             // top of our block
        movw    %cs, %ax
        subw    %ax, %dx                // paragraphs we own
        subw    %bx, %dx                // keep all but N KB
        movw    $0x3100, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
