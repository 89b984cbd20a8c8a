# Sends a two-node GPU linked list whose last header carries the next address
# 0x800000 (bit 23 set, not the usual 0xFFFFFF), then polls CHCR2 until bit 24
# clears, giving up after 100,000 polls. Each node fills a 16x8 rectangle:
# red at (16,64), then green at (48,64).
#   0x80000300  polls made before bit 24 read clear (100,000 = gave up)
#   0x80000304  CHCR2 at the last poll
#   0x80000308  MADR2 at the last poll
#   0x8000030C  1 once the program has ended
#include "channel2.inc"
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    channel2_prologue 0x30C

    lui   $s2, 0x8005              # node A at 0x80050000
    lui   $t1, 0x0305
    ori   $t1, $t1, 0x0100
    sw    $t1, 0($s2)              # 3 words, next node at 0x050100
    lui   $t1, 0x0200
    ori   $t1, $t1, 0x00FF
    sw    $t1, 4($s2)              # GP0(02) fill, red
    lui   $t1, 0x0040
    ori   $t1, $t1, 0x0010
    sw    $t1, 8($s2)              # y = 64, x = 16
    lui   $t1, 0x0008
    ori   $t1, $t1, 0x0010
    sw    $t1, 12($s2)             # h = 8, w = 16
    lui   $t1, 0x0380
    sw    $t1, 0x100($s2)          # node B: 3 words, next 0x800000
    lui   $t1, 0x0200
    ori   $t1, $t1, 0xFF00
    sw    $t1, 0x104($s2)          # GP0(02) fill, green
    lui   $t1, 0x0040
    ori   $t1, $t1, 0x0030
    sw    $t1, 0x108($s2)          # y = 64, x = 48
    lui   $t1, 0x0008
    ori   $t1, $t1, 0x0010
    sw    $t1, 0x10C($s2)          # h = 8, w = 16

    channel2_enable
    lui   $t1, 0x0005
    sw    $t1, 0x10A0($s0)         # MADR2 = 0x050000
    sw    $zero, 0x10A4($s0)       # BCR2 unused by lists
    lui   $t1, 0x0100
    ori   $t1, $t1, 0x0401         # start, linked list, RAM to device
    sw    $t1, 0x10A8($s0)

    move  $t2, $zero
    lui   $t3, 0x0001
    ori   $t3, $t3, 0x86A0         # 100,000
    lui   $t4, 0x0100              # CHCR bit 24
poll:
    lw    $t5, 0x10A8($s0)
    nop
    and   $t6, $t5, $t4
    beq   $t6, $zero, done
    nop
    addiu $t2, $t2, 1
    bne   $t2, $t3, poll
    nop
done:
    lw    $t6, 0x10A0($s0)
    sw    $t2, 0x300($s1)
    sw    $t5, 0x304($s1)
    sw    $t6, 0x308($s1)
    channel2_done 0x30C
