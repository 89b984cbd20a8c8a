# Synthetic test ROM: leaves the kernel tables empty (as at a cold boot, so
# the scheduler dispatches the reset vector), sets a stack and enters the
# program at 0x80010000. The image is padded to the full 512 KiB.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFFF0
    sw    $zero, 0x108($zero)
    sw    $zero, 0x110($zero)
    sw    $zero, 0x114($zero)
    lui   $t0, 0x8001
    jr    $t0
    nop
    .org  0x7FFFC
    .word 0
