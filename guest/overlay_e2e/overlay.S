# A loaded overlay with a caller and two leaf routines, so both the dispatch
# of an entry and calls from interpreted code reach native shard code.
# _start(a0 = data, a1 = length, a2 = result block):
#   result[0] = CRC-32 of the data, result[1] = mix(result[0], 7),
#   result[2] = HI and result[3] = LO left by mix; v0 = result[1].
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    jal   crc32
    move  $s0, $a2
    sw    $v0, 0($s0)
    move  $a0, $v0
    jal   mix
    addiu $a1, $zero, 7
    sw    $v0, 4($s0)
    mfhi  $t0
    mflo  $t1
    sw    $t0, 8($s0)
    sw    $t1, 12($s0)
    lw    $s0, 8($sp)
    lw    $ra, 12($sp)
    jr    $ra
    addiu $sp, $sp, 16

# CRC-32 (reflected, 0xEDB88320) of a1 bytes at a0.
    .globl crc32
crc32:
    addiu $v0, $zero, -1
    lui   $t5, 0xEDB8
    ori   $t5, $t5, 0x8320
1:  lbu   $t2, 0($a0)
    addiu $a0, $a0, 1
    xor   $v0, $v0, $t2
    addiu $t3, $zero, 8
2:  andi  $t4, $v0, 1
    srl   $v0, $v0, 1
    subu  $t4, $zero, $t4
    and   $t4, $t4, $t5
    addiu $t3, $t3, -1
    bnez  $t3, 2b
    xor   $v0, $v0, $t4
    addiu $a1, $a1, -1
    bnez  $a1, 1b
    nop
    jr    $ra
    nor   $v0, $v0, $zero

# a1 rounds of multiply, divide and rotate over a0.
    .globl mix
mix:
    move  $v0, $a0
    lui   $t0, 0x9E37
    ori   $t0, $t0, 0x79B9
1:  multu $v0, $t0
    mflo  $t1
    mfhi  $t2
    xor   $v0, $t1, $t2
    srl   $t3, $v0, 13
    sll   $t4, $v0, 19
    or    $v0, $t3, $t4
    addiu $t5, $a1, 3
    divu  $v0, $t5
    mfhi  $t6
    addu  $v0, $v0, $t6
    addiu $a1, $a1, -1
    bnez  $a1, 1b
    nop
    jr    $ra
    nop
