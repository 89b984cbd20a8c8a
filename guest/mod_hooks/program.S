# Guest code for the mod hooks' run on the interpreter and through a
# generated shard, loaded at 0x80110000 like an overlay (above the overlay
# floor, so dispatch interprets it until a shard for it exists).
# _start(a0 = result block), four rounds of:
#   skipped(block)  result[0] += 1   (a filter hook skips it)
#   counted(8)      result[1] += 8 x 3; the addiu at counted+8 is the
#                   instruction a hook counts
#   plain(round)    result[2] += round x 5 + 1
# Unhooked the block ends as 4, 96, 54. The routines sit at fixed offsets
# (.org) that the test names.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    sw    $s0, 16($sp)
    sw    $s1, 12($sp)
    move  $s0, $a0
    addiu $s1, $zero, 4
1:  jal   skipped
    move  $a0, $s0
    jal   counted
    addiu $a0, $zero, 8
    lw    $t0, 4($s0)
    nop                          # load delay
    addu  $t0, $t0, $v0
    sw    $t0, 4($s0)
    jal   plain
    move  $a0, $s1
    lw    $t0, 8($s0)
    nop
    addu  $t0, $t0, $v0
    sw    $t0, 8($s0)
    addiu $s1, $s1, -1
    bnez  $s1, 1b
    nop
    lw    $ra, 20($sp)
    lw    $s1, 12($sp)
    lw    $s0, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

    .org 0x100
    .globl skipped
skipped:
    lw    $t0, 0($a0)
    nop
    addiu $t0, $t0, 1
    jr    $ra
    sw    $t0, 0($a0)

    .org 0x200
    .globl counted
counted:
    move  $v0, $zero
1:  addiu $a0, $a0, -1
    addiu $v0, $v0, 3            # counted + 8: the hooked instruction
    bnez  $a0, 1b
    nop
    jr    $ra
    nop

    .org 0x300
    .globl plain
plain:
    sll   $v0, $a0, 2
    addu  $v0, $v0, $a0
    jr    $ra
    addiu $v0, $v0, 1
