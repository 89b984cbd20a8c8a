# ALU and load loop for the speed benchmark: a0 iterations of adds, logic,
# a shift and a RAM load, then jr $zero.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0x8000
    move  $v0, $zero
loop:
    lw    $t1, 0x300($t0)
    addiu $v0, $v0, 3
    xor   $t2, $v0, $t1
    sll   $t3, $t2, 2
    or    $t4, $t3, $v0
    addu  $v1, $v1, $t4
    addiu $a0, $a0, -1
    bgtz  $a0, loop
    and   $t5, $v1, $t2
    jr    $zero
    nop
