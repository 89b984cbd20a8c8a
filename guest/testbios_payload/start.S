# Payload for the B0 test BIOS: proves the loader copied it, entered it at
# its entry point and handed over a stack. The result word is what a boot
# test checks; the stack pointer beside it shows which stack the loader chose.
    .set noreorder
    .set noat

    .equ RESULT_HI,   0x8020      # the result block at 0x801FF000
    .equ RESULT_OFF,  -0x1000
    .equ RESULT_WORD, 0x600DB105

    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, RESULT_HI
    li    $t1, RESULT_WORD
    sw    $sp, RESULT_OFF + 4($t0)
    sw    $t1, RESULT_OFF($t0)
spin:
    b     spin
    nop
