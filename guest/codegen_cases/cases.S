# Translation cases: each runs natively and interpreted from one start state
# (a0-a3, t0 set by the test, data block at 0x80180000) and returns with
# jr $ra. The table at the start lists the entries; 0 ends it.
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    .word case_alu, case_shift, case_muldiv, case_divcorner, case_loadstore
    .word case_unaligned, case_branches, case_jumps, case_cop0, case_syscall
    .word case_break, case_cop2, case_load_delay, case_branch_delay, case_crc
    .word case_load_timing, case_flush_loop, case_vertex, case_crc_gcc
    .word case_call_load, case_return_load, case_table_jumps, case_isolated_store
    .word case_calls_learnt, case_charged_loop
    .word 0

case_alu:
    addu  $v0, $a0, $a1
    subu  $v1, $a0, $a1
    add   $t1, $a2, $a3          # wraps like the interpreter
    sub   $t2, $a3, $a2
    addi  $t3, $a2, 0x7FFF
    addiu $t4, $a0, -5
    and   $t5, $a0, $a1
    or    $t6, $a0, $a1
    xor   $t7, $a0, $a1
    nor   $s0, $a0, $a1
    slt   $s1, $a2, $a0
    sltu  $s2, $a2, $a0
    slti  $s3, $a2, -1
    sltiu $s4, $a0, -1
    andi  $s5, $a1, 0xF0F0
    ori   $s6, $a1, 0x1234
    xori  $s7, $a1, 0xFFFF
    lui   $t8, 0xBEEF
    addu  $zero, $a0, $a1        # r0 stays 0
    jr    $ra
    nop

case_shift:
    sll   $v0, $a0, 7
    srl   $v1, $a2, 9
    sra   $t1, $a2, 31
    sllv  $t2, $a1, $a3
    srlv  $t3, $a2, $a0
    srav  $t4, $a2, $a1
    sll   $zero, $zero, 0
    jr    $ra
    nop

case_muldiv:
    mult  $a0, $a1
    mflo  $v0
    mfhi  $v1
    multu $a2, $a3
    mflo  $t1
    mfhi  $t2
    mult  $a2, $a1               # negative operand
    mfhi  $t3
    div   $zero, $a0, $a1
    mflo  $t4
    mfhi  $t5
    divu  $zero, $a2, $a1
    mthi  $a0
    mtlo  $a1
    mfhi  $t6
    mflo  $t7
    jr    $ra
    nop

case_divcorner:
    div   $zero, $a0, $zero      # by zero, positive
    mflo  $v0
    mfhi  $v1
    div   $zero, $a2, $zero      # by zero, negative
    mflo  $t1
    mfhi  $t2
    lui   $t3, 0x8000
    addiu $t4, $zero, -1
    div   $zero, $t3, $t4        # 0x80000000 / -1
    mflo  $t5
    mfhi  $t6
    divu  $zero, $a2, $zero
    mflo  $t7
    mfhi  $s0
    jr    $ra
    nop

case_loadstore:
    lw    $v0, 0($t0)
    lh    $v1, 4($t0)
    lhu   $t1, 6($t0)
    lb    $t2, 8($t0)
    lbu   $t3, 9($t0)
    sw    $a0, 16($t0)
    sh    $a1, 20($t0)
    sb    $a2, 23($t0)
    lw    $t4, 16($t0)
    lw    $t5, 20($t0)
    lui   $t6, 0x1F80            # scratchpad: the timed slow path
    sw    $a3, 0x10($t6)
    lw    $t7, 0x10($t6)
    nop
    lw    $t8, 0($t0)
    addu  $s0, $a0, $a1
    addu  $s1, $a0, $a1
    lw    $s2, 4($t0)            # nothing in flight by now: the load costs two more
    nop
    jr    $ra
    nop

case_unaligned:
    lwl   $v0, 3($t0)
    lwr   $v0, 0($t0)
    lwl   $v1, 5($t0)
    lwr   $v1, 2($t0)
    lwr   $t1, 1($t0)            # merge with the register's old value
    lwl   $t2, 6($t0)
    swl   $a0, 33($t0)
    swr   $a0, 34($t0)
    swl   $a1, 42($t0)
    swr   $a1, 40($t0)
    lw    $t3, 32($t0)
    lw    $t4, 36($t0)
    lw    $t5, 40($t0)
    nop
    jr    $ra
    nop

case_branches:
    move  $v0, $zero
    beq   $a0, $a0, 1f
    addiu $v0, $v0, 1
    addiu $v0, $v0, 100
1:  bne   $a0, $a0, 2f
    addiu $v0, $v0, 2
    blez  $a2, 2f
    addiu $v0, $v0, 4
    addiu $v0, $v0, 200
2:  bgtz  $a2, 3f
    addiu $v0, $v0, 8
    bltz  $a2, 3f
    addiu $v0, $v0, 16
    addiu $v0, $v0, 300
3:  bgez  $a0, 4f
    addiu $v0, $v0, 32
    addiu $v0, $v0, 400
4:  move  $s0, $ra
    bltzal $a2, 5f               # taken: a call that returns here
    addiu $v0, $v0, 64
    bgezal $a2, 5f               # not taken, still links
    addiu $v0, $v0, 128
    addiu $t1, $zero, 3          # backward loop
6:  addiu $t1, $t1, -1
    bnez  $t1, 6b
    addiu $v1, $v1, 1
    jr    $s0
    move  $ra, $s0
5:  addiu $v0, $v0, 1000
    jr    $ra
    nop

case_jumps:
    move  $s0, $ra
    j     1f
    addiu $v0, $zero, 1
    addiu $v0, $v0, 100
1:  jal   leaf
    addiu $v1, $zero, 2
    la    $t1, leaf
    jalr  $t1
    addiu $v1, $v1, 3
    la    $t2, 2f
    jr    $t2                    # computed jump inside the function
    addiu $v0, $v0, 4
    addiu $v0, $v0, 500
2:  la    $t3, leaf
    move  $ra, $s0
    jalr  $t4, $t3               # link in t4: a plain jump that never returns here
    nop
leaf:
    addiu $v0, $v0, 10
    jr    $ra
    nop

case_cop0:
    mfc0  $v0, $12
    lui   $t1, 0x0040
    ori   $t1, $t1, 0x0004       # IEp set, IEc clear
    mtc0  $t1, $12
    mfc0  $v1, $12
    nop
    rfe                          # IEp -> IEc
    mfc0  $t2, $12
    nop
    mtc0  $v0, $12
    mfc0  $t3, $14
    mtc0  $a0, $14
    mtc0  $a1, $13               # only the software bits stick
    mfc0  $t4, $13
    nop
    mtc0  $zero, $13
    jr    $ra
    nop

case_syscall:
    move  $s0, $ra
    addiu $a0, $zero, 1          # enter critical section
    syscall
    mfc0  $v0, $12
    addiu $a0, $zero, 2          # exit critical section
    syscall
    mfc0  $v1, $12
    nop
    jr    $s0
    nop

case_break:
    # Install the guest's exception vector (lui/addiu/jr) with guest stores.
    lui   $t1, 0x8000
    la    $t2, handler
    srl   $t3, $t2, 16
    lui   $t4, 0x3C1A            # lui k0, hi
    or    $t4, $t4, $t3
    sw    $t4, 0x80($t1)
    andi  $t3, $t2, 0xFFFF
    lui   $t4, 0x275A            # addiu k0, k0, lo
    or    $t4, $t4, $t3
    sw    $t4, 0x84($t1)
    lui   $t4, 0x0340
    ori   $t4, $t4, 0x0008       # jr k0
    sw    $t4, 0x88($t1)
    sw    $zero, 0x8C($t1)
    addiu $v0, $zero, 7
    break 0x12
    addiu $v0, $v0, 1
    jr    $ra
    nop
handler:
    mfc0  $k0, $14
    addiu $v1, $v1, 0x55
    addiu $k0, $k0, 4
    jr    $k0
    rfe

case_cop2:
    mtc2  $a0, $12               # SXY0
    mtc2  $a1, $13
    mtc2  $a3, $14
    ctc2  $a1, $0
    lwc2  $9, 0($t0)
    cop2  0x1400006              # NCLIP
    mtc2  $a0, $8                # IR0, waiting for the command
    mfc2  $v0, $24               # MAC0
    cfc2  $v1, $0
    mfc2  $t1, $9
    nop
    swc2  $12, 48($t0)
    lw    $t2, 48($t0)
    nop
    jr    $ra
    nop

case_load_delay:
    lw    $v0, 0($t0)
    addu  $v1, $v0, $zero        # sees the old v0
    lw    $t1, 4($t0)
    addiu $t1, $zero, 9          # overwrites the load: the load is dropped
    lw    $t2, 8($t0)
    lw    $t2, 12($t0)           # second load to the same register wins
    nop
    lw    $t3, 0($t0)
    lw    $t4, 4($t0)            # both loads land
    addu  $t5, $t3, $t4          # t3 new, t4 old
    lui   $t6, 0x7FFF
    ori   $t6, $t6, 0xFFFF
    lw    $t7, 8($t0)
    add   $t7, $t6, $t6          # overflows: the load still lands afterwards
    nop
    beq   $zero, $zero, 1f
    lw    $t8, 0($t0)            # in flight into the branch's target
1:  lw    $t8, 4($t0)            # loads into it again: the first never lands
    addu  $t9, $t8, $zero        # sees t8 as it was before both
    nop
    mfc0  $s0, $12
    addu  $s1, $s0, $zero        # MFC0 is delayed too
    nop
    jr    $ra
    lw    $s2, 0($t0)            # in flight past the return

case_branch_delay:
    addiu $v0, $zero, 3
1:  addiu $v1, $v1, 1
    bnez  $v0, 1b
    addiu $v0, $v0, -1           # the slot runs after the condition was taken
    move  $s0, $ra
    jal   2f
    move  $t1, $ra               # ra already holds the return address
    lw    $t2, 0($t0)
    beq   $zero, $zero, 3f
    addu  $t3, $t2, $zero        # the load's delay slot is the branch's delay slot
3:  jr    $s0
    nop
2:  jr    $ra
    nop

# CRC-32 (reflected, 0xEDB88320) over a1 bytes at a0, repeated a2 times; v0 = last CRC.
case_crc:
1:  move  $t0, $a0
    move  $t1, $a1
    addiu $v0, $zero, -1
    lui   $t5, 0xEDB8
    ori   $t5, $t5, 0x8320
2:  lbu   $t2, 0($t0)
    addiu $t0, $t0, 1
    xor   $v0, $v0, $t2
    addiu $t3, $zero, 8
3:  andi  $t4, $v0, 1
    srl   $v0, $v0, 1
    subu  $t4, $zero, $t4
    and   $t4, $t4, $t5
    addiu $t3, $t3, -1
    bnez  $t3, 3b
    xor   $v0, $v0, $t4
    addiu $t1, $t1, -1
    bnez  $t1, 2b
    nop
    addiu $a2, $a2, -1
    bnez  $a2, 1b
    nor   $v0, $v0, $zero
    jr    $ra
    nop

# CRC-32 as gcc -O2 writes the bitwise form (a1 bytes at a0): the byte loop
# ends on a pointer compare.
case_crc_gcc:
    move  $a3, $a0
    addu  $t1, $a0, $a1
    addiu $a1, $zero, -1
    lui   $s3, 0xEDB8
    ori   $s3, $s3, 0x8320
2:  lbu   $v1, 0($a3)
    addiu $a2, $zero, 8
    addiu $a3, $a3, 1
    xor   $a1, $a1, $v1
3:  andi  $v1, $a1, 1
    negu  $v1, $v1
    srl   $a1, $a1, 1
    and   $v1, $v1, $s3
    addiu $a2, $a2, -1
    bnez  $a2, 3b
    xor   $a1, $a1, $v1
    bne   $a3, $t1, 2b
    nop
    jr    $ra
    nor   $v0, $a1, $zero

# A load after a load whose latency was half used, at each width: the second
# load's latency is absorbed by the five independent instructions after it.
case_load_timing:
    .macro load_after_load op, off
    lw    $v0, 0($t0)
    addu  $s0, $a0, $a1
    addu  $s0, $a0, $a1
    \op   $v1, \off($t0)
    addu  $s0, $a0, $a1
    addu  $s0, $a0, $a1
    addu  $s0, $a0, $a1
    addu  $s0, $a0, $a1
    nop
    nop
    .endm
    load_after_load lb, 0
    load_after_load lh, 2
    lw    $v0, 0($t0)
    addu  $s0, $a0, $a1
    addu  $s0, $a0, $a1
    lw    $v1, 4($t0)
    addu  $s0, $a0, $a1
    addu  $s0, $a0, $a1
    lw    $t1, 0x100($zero)      # base r0
    lw    $t1, 0x104($zero)      # same register in flight
    addu  $s1, $t1, $zero
    jr    $ra
    nop

# The kernel's cache flush (tag test mode, cache isolated, a zero word stored
# at a line's address clears it) stepping down over the loop's own line: the
# first pass clears the line after the loop, the second the loop's own line,
# after the top of that pass found it cached; the third pass misses again.
case_flush_loop:
    mfc0  $t2, $12
    lui   $t1, 0xFFFE
    lw    $t3, 0x130($t1)        # cache control
    addiu $t4, $zero, 0x804      # tag test mode, instruction cache on
    sw    $t4, 0x130($t1)
    lui   $t5, 1                 # SR: isolate the cache
    or    $t5, $t5, $t2
    la    $t6, 4f + 64
    addiu $a0, $zero, 3
    mtc0  $t5, $12
    .balign 16
4:  addiu $a0, $a0, -1
    addiu $t6, $t6, -32
    bnez  $a0, 4b
    sw    $zero, 0($t6)
    mtc0  $t2, $12
    nop
    sw    $t3, 0x130($t1)
    jr    $ra
    nop

# Stores, each alone through its base, find the data block's page plain, then
# the cache is isolated with nothing called between: the stores after that go
# to the cache, not RAM, and once the isolation ends a store goes to RAM again.
# (Three passes: the later ones find the clock's batch open and go through
# planned runs on both sides of the SR writes.)
case_isolated_store:
    mfc0  $t2, $12
    lui   $t5, 1                 # SR: isolate the cache
    or    $t5, $t5, $t2
    addiu $t1, $t0, 32
    addiu $t8, $zero, 3
1:  addiu $a0, $a0, 1
    sw    $a0, 0($t0)
    sh    $a1, 6($t1)
    mtc0  $t5, $12
    addiu $a2, $a2, 1
    addiu $a3, $a3, 1
    addiu $t7, $t7, 1
    sw    $a2, 4($t0)
    sb    $a3, 9($t1)
    mtc0  $t2, $12
    addiu $t8, $t8, -1
    bnez  $t8, 1b
    addiu $a1, $a1, 1
    sw    $a3, 12($t0)
    lw    $v0, 4($t0)
    lw    $v1, 8($t0)
    jr    $ra
    nop

# A vertex through the GTE and the CPU: RTPS of (a0 = VXY0, a1 = VZ0) with
# the identity rotation, the screen's centre and a projection plane distance
# that leaves fractions, then its SXY2 stored, loaded, moved, split into
# halves and stored again, read back from the GTE (at once after RTPS, so the
# read waits), moved back in and multiplied: every path a screen position
# takes to a GPU packet, and that precision tracking follows.
case_vertex:
    addiu $t1, $zero, 0x1000
    ctc2  $t1, $0                # R11 1.0, R12 0
    ctc2  $zero, $1
    ctc2  $t1, $2                # R22 1.0, R23 0
    ctc2  $zero, $3
    ctc2  $t1, $4                # R33 1.0
    ctc2  $zero, $5
    ctc2  $zero, $6
    addiu $t2, $zero, 0x200
    ctc2  $t2, $7                # TRZ 512
    lui   $t3, 0x00A0
    ctc2  $t3, $24               # OFX 160.0
    lui   $t3, 0x0078
    ctc2  $t3, $25               # OFY 120.0
    addiu $t4, $zero, 341
    ctc2  $t4, $26               # H
    mtc2  $a0, $0
    mtc2  $a1, $1
    nop
    cop2  0x0180001              # RTPS
    mfc2  $s1, $14               # SXY2, waiting for the command
    addiu $t9, $zero, 7          # absorbed by the read's latency
    swc2  $14, 64($t0)
    lw    $t5, 64($t0)
    nop
    addu  $t6, $t5, $zero
    sw    $t6, 68($t0)
    lh    $t7, 64($t0)           # SX
    lh    $s0, 66($t0)           # SY
    sh    $t7, 72($t0)
    sh    $s0, 74($t0)
    mtc2  $s1, $12               # SXY0
    mfc2  $s2, $19               # SZ3
    nop
    mult  $s2, $a2
    mflo  $s3
    mthi  $t6
    mfhi  $s4
    jr    $ra
    nop

# Loads and stores on both sides of two calls of one callee: what the caller
# learnt about them goes into the callee and comes back, unless the dispatch
# hook's rare case (the tests' hook may turn store tracking and a DMA read
# wait on there) made both forget it.
case_calls_learnt:
    move  $s0, $ra
    lw    $t1, 0($t0)
    sw    $t1, 32($t0)
    lbu   $t2, 1($t0)
    jal   1f
    addu  $t3, $t1, $t2
    lw    $t4, 4($t0)
    sw    $t4, 36($t0)
    jal   1f
    nop
    jr    $s0
    sb    $t2, 40($t0)
1:  lw    $t5, 8($t0)
    sh    $t5, 44($t0)
    lbu   $t6, 9($t0)
    addu  $t7, $t5, $t6
    jr    $ra
    sw    $t7, 48($t0)

# A load in a call's delay slot: the callee's first word is its delay slot.
case_call_load:
    move  $s0, $ra
    lw    $t1, 0($t0)
    bal   1f
    lwr   $t1, 5($t0)            # in flight into the callee's first word
    bal   2f
    lw    $t3, 8($t0)
    bal   3f
    lw    $t5, 12($t0)
    jal   4f
    lw    $t6, 16($t0)
    jr    $s0
    nop
1:  xor   $t1, $t1, $a0          # sees t1 as it was; writes it: the load is dropped
    jr    $ra
    nop
2:  addu  $t4, $t3, $zero        # sees t3 as it was; the load lands after it
    jr    $ra
    addu  $t2, $t3, $zero        # ... and the delay slot sees it
3:  lw    $t5, 20($t0)           # loads into it again: the first never lands
    jr    $ra
    addu  $t7, $t5, $zero
4:  bne   $t6, $zero, 5f         # a branch first: its test sees the old t6
    addu  $t8, $t6, $zero        # its slot the loaded one
    addiu $t9, $zero, 1
5:  jr    $ra
    lwl   $t6, 23($t0)           # merges with the load that landed

# A load in the delay slot of a return: the word after the call is its delay slot.
case_return_load:
    move  $s0, $ra
    addiu $t4, $zero, 0
    jal   1f
    nop
    bne   $t4, $zero, 2f         # sees t4 as it was (0)
    addu  $t1, $t4, $zero        # its slot the loaded halfword
    addiu $t2, $zero, 5
2:  jal   3f
    nop
    addu  $t3, $t5, $a0          # sees t5 as it was
    addu  $t6, $t5, $zero
    jal   4f
    nop
    lwl   $t7, 3($t0)            # merges with t7 in flight
    jal   3f
    nop
    addiu $t5, $zero, 3          # writes t5: the load is dropped
    jr    $s0
    nop
1:  jr    $ra
    lh    $t4, 2($t0)
3:  jr    $ra
    lbu   $t5, 9($t0)
4:  jr    $ra
    lwr   $t7, 6($t0)

# A byte-coded loop on one switch, as a compiler writes it: each byte of the
# data block picks a case through a table (ALU work, a load, a store, a
# multiply, a branch out, or the default past the bound); the jump and its
# delay slot come after the last load, so cycles are still to be charged.
# A loop over a0's a1 bytes that loads and stores each (so it stays step by
# step, no settled copy): its charges through the clock's slot come in the
# middle of its body, where its fetch groups are known to hit.
case_charged_loop:
    move  $v0, $zero
1:  lbu   $t1, 0($a0)
    addiu $a1, $a1, -1
    addu  $v0, $v0, $t1
    sb    $v0, 0($a0)
    bnez  $a1, 1b
    addiu $a0, $a0, 1
    jr    $ra
    nop

case_table_jumps:
    move  $v0, $zero
    addiu $t9, $zero, 48
    lui   $s1, %hi(9f)
    addiu $s1, $s1, %lo(9f)
1:  lbu   $t1, 0($t0)
    addiu $t0, $t0, 1
    andi  $t1, $t1, 7
    sltiu $t2, $t1, 5
    beqz  $t2, 8f
    sll   $t1, $t1, 2
    addu  $t3, $s1, $t1
    lw    $t3, 0($t3)
    lbu   $t6, 0($t0)
    jr    $t3
    addiu $t8, $t8, 1
2:  addu  $v0, $v0, $t1
    b     7f
    xor   $v0, $v0, $t6
3:  lbu   $t4, 3($t0)
    nop
    addu  $v0, $v0, $t4
    b     7f
    subu  $v0, $v0, $t6
4:  sb    $v0, 128($t0)
    b     7f
    addiu $v0, $v0, 7
5:  mult  $v0, $t1
    mflo  $t5
    b     7f
    addu  $v0, $v0, $t5
6:  srl   $t7, $v0, 3
    bnez  $t7, 7f
    xor   $v0, $v0, $t7
    addiu $v0, $v0, 1
7:  addiu $t9, $t9, -1
    bnez  $t9, 1b
    nop
    jr    $ra
    nop
8:  b     7b
    addiu $v0, $v0, 3

    .section .rodata
    .align 2
9:  .word 2b, 3b, 4b, 5b, 6b
