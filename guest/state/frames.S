# Runs frame after frame until the VBlank count at 0x80000300 reaches the
# target the host put at 0x80000310, touching RAM, scratchpad and VRAM on the
# way so a saved machine has something to restore:
#   s0 counts loop iterations and is stored into a 4 KiB ring at 0x80020000;
#   each new frame n fills a 16 x 8 rectangle of VRAM with colour n at
#   x = (n * 16) mod 1024, y = (n * 8) mod 512, and stores n in the
#   scratchpad. The counter is never reset, so a rerun carries on.
#include "irq_setup.inc"

    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    install_vector_stub handler
    lui   $t3, 0x0340              # jr k0
    ori   $t3, $t3, 0x0008
    sw    $t3, 0x88($t0)
    sw    $zero, 0x8C($t0)

    enable_vblank_interrupt

    lui   $t5, 0x1F80              # I/O base (GP0 at 0x1810, scratchpad at 0)
    lw    $s1, 0x300($t0)
    lw    $s0, 0x304($t0)
loop:
    addiu $s0, $s0, 1
    andi  $t7, $s0, 0xFFC
    lui   $t8, 0x8002
    addu  $t8, $t8, $t7
    sw    $s0, 0($t8)
    lw    $t2, 0x300($t0)
    lw    $t6, 0x310($t0)
    beq   $t2, $s1, same_frame
    nop
    move  $s1, $t2
    lui   $t9, 0x0200              # GP0(02h) fill, colour = frame number
    andi  $t7, $t2, 0xFFFF
    or    $t9, $t9, $t7
    sw    $t9, 0x1810($t5)
    sll   $t7, $t2, 4
    andi  $t7, $t7, 0x3F0          # x
    sll   $t9, $t2, 3
    andi  $t9, $t9, 0x1FF          # y
    sll   $t9, $t9, 16
    or    $t9, $t9, $t7
    sw    $t9, 0x1810($t5)
    lui   $t9, 0x0008              # height 8
    ori   $t9, $t9, 0x0010         # width 16
    sw    $t9, 0x1810($t5)
    sw    $t2, 0x0000($t5)         # scratchpad word 0
same_frame:
    sltu  $t4, $t2, $t6
    bne   $t4, $zero, loop
    nop
    sw    $s0, 0x304($t0)
    jr    $zero
    nop

handler:
    lui   $k1, 0x1F80
    addiu $k0, $zero, -2
    sw    $k0, 0x1070($k1)         # acknowledge VBlank
    lui   $k1, 0x8000
    lw    $k0, 0x300($k1)
    nop
    addiu $k0, $k0, 1
    sw    $k0, 0x300($k1)
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
