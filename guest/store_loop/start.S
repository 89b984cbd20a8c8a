# Smallest useful guest program: stores 0xC0FFEE42 at 0x80000100 and spins.
# Its bytes are fixed, so a test can check the whole tool chain end to end.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0x8000
    lui   $t1, 0xC0FF
    ori   $t1, $t1, 0xEE42
    sw    $t1, 0x100($t0)
spin:
    j     spin
    nop
