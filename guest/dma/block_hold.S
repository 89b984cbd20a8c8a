# Uploads a 16x4 rectangle to VRAM at (64,32) with one channel 2 block
# transfer (sync mode 1: 2 blocks of 16 words) from a RAM buffer, then
# overwrites the buffer starting with the very next store. The console keeps
# the CPU off the bus until the block has gone out, so VRAM must hold the
# buffer as it was at the start.
#   0x80000300  CHCR2 as read right after the overwriting store
#   0x80000304  1 once the program has ended
# Source word i is 0x1001_1000 + i * 0x0002_0002: pixels 0x1000, 0x1001, ...
#include "channel2.inc"
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    channel2_prologue 0x304
    lui   $t1, 0xA000
    sw    $t1, 0x1810($s0)         # GP0(A0): copy rectangle CPU to VRAM
    lui   $t1, 0x0020
    ori   $t1, $t1, 0x0040
    sw    $t1, 0x1810($s0)         # y = 32, x = 64
    lui   $t1, 0x0004
    ori   $t1, $t1, 0x0010
    sw    $t1, 0x1810($s0)         # h = 4, w = 16

    lui   $s2, 0x8004              # source buffer 0x80040000, 32 words
    move  $t2, $s2
    lui   $t3, 0x1001
    ori   $t3, $t3, 0x1000
    lui   $t4, 0x0002
    ori   $t4, $t4, 0x0002
    addiu $t5, $zero, 32
fill:
    sw    $t3, 0($t2)
    addu  $t3, $t3, $t4
    addiu $t5, $t5, -1
    bne   $t5, $zero, fill
    addiu $t2, $t2, 4

    channel2_enable
    lui   $t1, 0x0004
    sw    $t1, 0x10A0($s0)         # MADR2 = 0x040000
    lui   $t1, 0x0002
    ori   $t1, $t1, 0x0010
    sw    $t1, 0x10A4($s0)         # BCR2: 2 blocks of 16 words
    lui   $t1, 0x0100
    ori   $t1, $t1, 0x0201         # start, sync mode 1, RAM to device
    lui   $t6, 0xDEAD
    ori   $t6, $t6, 0xBEEF
    sw    $t1, 0x10A8($s0)         # CHCR2: go
    sw    $t6, 0($s2)              # overwrite the first source word at once
    lw    $t7, 0x10A8($s0)
    move  $t2, $s2
    addiu $t5, $zero, 31
smash:
    addiu $t2, $t2, 4
    addiu $t5, $t5, -1
    bne   $t5, $zero, smash
    sw    $t6, 0($t2)

    sw    $t7, 0x300($s1)
    channel2_done 0x304
