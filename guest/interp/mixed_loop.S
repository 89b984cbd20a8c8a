# Mixed workload for the interpreter's determinism check and speed benchmark:
# loads and stores of every width, multiply and divide, branches and a call,
# COP0 and COP2 moves, looping until its VBlank handler ran a number of times
# (the frame count is read from 0x80000310).
#   0x80000300  handler runs
#   0x80000304  s0 (iterations)   0x80000308 s1   0x8000030C s2
#   0x80000400  EPC of each run   0x80000600  scratch buffer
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
    sw    $zero, 0x300($t0)

    enable_vblank_interrupt
    mfc0  $t2, $12
    lui   $t1, 0x4000              # COP2 usable
    or    $t2, $t2, $t1
    mtc0  $t2, $12

    ori   $s7, $t0, 0x600
    move  $s0, $zero
    addiu $s1, $zero, 1
    addiu $s2, $zero, 7
    lw    $t3, 0x310($t0)
loop:
    addiu $s0, $s0, 1
    sw    $s0, 0($s7)
    sh    $s1, 4($s7)
    sb    $s2, 6($s7)
    lw    $t4, 0($s7)
    lh    $t5, 4($s7)
    lbu   $t6, 6($s7)
    lb    $t7, 5($s7)
    lhu   $t8, 4($s7)
    lwl   $t9, 3($s7)
    lwr   $t9, 0($s7)
    swl   $t4, 9($s7)
    swr   $t5, 14($s7)
    addu  $s1, $s1, $t4
    xor   $s2, $s2, $t6
    addu  $s2, $s2, $t9

    mult  $s1, $s2
    mflo  $t4
    mfhi  $t5
    ori   $t6, $s0, 1
    addu  $s1, $s1, $t5
    divu  $zero, $t4, $t6
    mflo  $t7
    mfhi  $t8
    addu  $s2, $s2, $t7
    subu  $s1, $s1, $t8
    div   $zero, $s1, $t6
    mflo  $t9
    mfhi  $t8
    addu  $s1, $s1, $t9
    xor   $s2, $s2, $t8

    mtc2  $s1, $9
    ctc2  $s2, $13
    mtc2  $s0, $10
    mfc2  $t4, $9
    cfc2  $t5, $13
    nop
    addu  $s1, $s1, $t4
    xor   $s2, $s2, $t5
    swc2  $10, 16($s7)
    lwc2  $11, 16($s7)
    mfc2  $t6, $11
    nop
    addu  $s2, $s2, $t6

    mfc0  $t6, $12
    nop
    andi  $t6, $t6, 1
    addu  $s2, $s2, $t6

    jal   mix
    move  $a0, $s1
    bltz  $v0, 1f
    sra   $t4, $v0, 3
    addiu $s2, $s2, 5
1:  blez  $t4, 2f
    nop
    addu  $s1, $s1, $t4
2:  lw    $t2, 0x300($t0)
    nop
    slt   $t4, $t2, $t3
    bne   $t4, $zero, loop
    nop

    sw    $s0, 0x304($t0)
    sw    $s1, 0x308($t0)
    sw    $s2, 0x30C($t0)
    jr    $zero
    nop

mix:
    sll   $v0, $a0, 5
    srlv  $v1, $a0, $s2
    xor   $v0, $v0, $v1
    sltu  $at, $v0, $a0
    nor   $v1, $v1, $at
    slt   $at, $v1, $v0
    sllv  $v1, $v1, $at
    beq   $at, $zero, 3f
    srav  $v1, $v1, $s0
    subu  $v0, $v0, $v1
3:  jr    $ra
    addu  $v0, $v0, $v1

handler:
    counting_vblank_handler
