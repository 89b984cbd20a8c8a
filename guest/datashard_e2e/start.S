# A game program with one leaf routine memoised as a data shard.
# _start calls checksum(a0 = table, a1 = word count, a2 = result word):
# it folds the words of the table with a multiply, stores the result at a2
# and returns it in v0; a0, a1, t0, t1, HI and LO are left changed.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   checksum
    nop
    lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8

    .balign 32
    .globl checksum
checksum:
    move  $v0, $zero
1:  lw    $t0, 0($a0)
    addiu $a1, $a1, -1
    addu  $v0, $v0, $t0
    multu $v0, $t0
    bnez  $a1, 1b
    addiu $a0, $a0, 4
    mflo  $t1
    xor   $v0, $v0, $t1
    sw    $v0, 0($a2)
    jr    $ra
    nop
