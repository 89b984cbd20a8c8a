# A compiled-looking block for the precise-slice tests. The set-up code at
# _start installs the kernel vector stub and a VBlank handler and enables the
# VBlank interrupt; a host test runs it up to `block` and then hands the
# block to the slice gate. The handler records where it struck:
#   0x80000300  s0 when the interrupt was taken (instructions of the block run)
#   0x80000304  EPC it was given
#   0x80000308  handler runs
# Fixed layout: block at 0x80010100 (64 x addiu s0, s0, 1, then jr ra),
# handler at 0x80010300.
#include "irq_setup.inc"

    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    install_vector_stub handler
    sw    $zero, 0x300($t0)
    sw    $zero, 0x304($t0)
    sw    $zero, 0x308($t0)
    enable_vblank_interrupt
    move  $s0, $zero
    nop

    .org 0x100
block:
    .rept 64
    addiu $s0, $s0, 1
    .endr
    jr    $ra
    nop

    .org 0x300
handler:
    lui   $k1, 0x8000
    sw    $s0, 0x300($k1)
    mfc0  $k0, $14
    nop
    sw    $k0, 0x304($k1)
    lw    $k0, 0x308($k1)
    nop
    addiu $k0, $k0, 1
    sw    $k0, 0x308($k1)
    lui   $k1, 0x1F80
    addiu $k0, $zero, -2
    sw    $k0, 0x1070($k1)         # acknowledge VBlank
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
