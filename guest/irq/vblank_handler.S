# Counts in three registers at fixed ratios (1:2:3) until three VBlank
# interrupts were handled. The handler uses only k0/k1: it acknowledges
# I_STAT, counts itself, records the EPC it was given and returns with
# jr k0 / rfe. If an interrupt resumed anywhere but exactly where it struck,
# the ratios break.
#   0x80000300  handler runs
#   0x80000304  s0 (iterations)   0x80000308 s1   0x8000030C s2
#   0x80000400  EPC of each run
#include "irq_setup.inc"

    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    # Kernel vector stub at 0x80000080: lui k0 / addiu k0 / jr k0 / nop.
    install_vector_stub handler
    lui   $t3, 0x0340              # jr k0
    ori   $t3, $t3, 0x0008
    sw    $t3, 0x88($t0)
    sw    $zero, 0x8C($t0)
    sw    $zero, 0x300($t0)

    enable_vblank_interrupt

    move  $s0, $zero
    move  $s1, $zero
    move  $s2, $zero
    addiu $t3, $zero, 3
loop:
    addiu $s0, $s0, 1
    addiu $s1, $s1, 2
    addiu $s2, $s2, 3
    lw    $t2, 0x300($t0)
    nop
    slt   $t4, $t2, $t3
    bne   $t4, $zero, loop
    nop

    sw    $s0, 0x304($t0)
    sw    $s1, 0x308($t0)
    sw    $s2, 0x30C($t0)
    jr    $zero
    nop

handler:
    counting_vblank_handler
