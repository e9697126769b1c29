# The demo game installer: a real Win32 program image carrying a large payload, as real
# installers do. It only returns.
    .text
    .globl _start
_start:
    movl $title, %eax
    xorl %eax, %eax
    ret

    .data
title:
    .asciz "Hollow Crown demo installer"

    .section .rdata,"dr"
payload:
    .incbin "payload.bin"
