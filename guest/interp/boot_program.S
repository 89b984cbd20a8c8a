# Entered from the test ROM: stores two results, then returns to the host
# with jr $zero (no PC to continue at).
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0x8000
    lui   $t1, 0x600D
    ori   $t1, $t1, 0xCAFE
    sw    $t1, 0x200($t0)
    addiu $t2, $zero, 7
    lw    $t3, 0x200($t0)
    addu  $t4, $t3, $zero       # load delay slot: sees the old t3 (0)
    addu  $t5, $t3, $zero       # sees the loaded word
    sw    $t4, 0x204($t0)
    sw    $t5, 0x208($t0)
    sw    $t2, 0x20C($t0)
    jr    $zero
    nop
