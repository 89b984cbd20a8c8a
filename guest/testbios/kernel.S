# The RAM kernel of the test BIOS, linked at 0x80000500 and copied there by
# the reset code: the exception handler (VBlank count and acknowledge,
# SYSCALL return), the A0/B0/C0 call tables, one thread control block and
# the event control blocks with the B0 event calls.
#
# Fixed words a program may read: 0x80000500 = VBlanks counted,
# 0x80000504 = SYSCALLs returned.
    .set noreorder
    .set noat

    .equ IO_HI,       0x1F80
    .equ I_STAT,      0x1070
    .equ I_MASK,      0x1074
    .equ EXC_SYSCALL, 8 << 2
    .equ EV_COUNT,    16
    .equ EV_BYTES,    28
    .equ EV_CLASS,    0
    .equ EV_STATUS,   4
    .equ EV_SPEC,     8
    .equ EV_MODE,     12
    .equ EV_FUNC,     16
    .equ EV_FREE,     0x0000
    .equ EV_DISABLED, 0x1000
    .equ EV_ENABLED,  0x2000
    .equ EV_READY,    0x4000
    .equ MODE_CALL,   0x1000
    .equ MODE_READY,  0x2000

    .section .kernel, "ax"
    .globl k_vblank_count
k_vblank_count: .word 0
k_syscall_count: .word 0
k_save_at:  .word 0
k_save_t0:  .word 0
k_save_t1:  .word 0

# Exception entry (through the vector at 0x80). Only k0/k1 may be clobbered;
# at, t0 and t1 are saved in the words above.
    .globl k_exception
k_exception:
    la    $k0, k_save_at
    sw    $at, 0($k0)
    sw    $t0, 4($k0)
    sw    $t1, 8($k0)
    mfc0  $t0, $13
    nop
    andi  $t0, $t0, 0x7C
    li    $t1, EXC_SYSCALL
    beq   $t0, $t1, k_syscall
    nop
    bnez  $t0, k_return          # other exceptions: nothing to handle
    move  $k1, $zero             # resume at EPC
    lui   $t1, IO_HI
    lw    $t0, I_STAT($t1)
    lw    $k1, I_MASK($t1)
    nop
    and   $t0, $t0, $k1
    andi  $k1, $t0, 1
    beqz  $k1, k_ack
    nop
    la    $k0, k_vblank_count
    lw    $k1, 0($k0)
    nop
    addiu $k1, $k1, 1
    sw    $k1, 0($k0)
k_ack:
    nor   $t0, $t0, $zero        # writing 0 to a bit acknowledges it
    sw    $t0, I_STAT($t1)
    b     k_return
    move  $k1, $zero

k_syscall:
    la    $k0, k_syscall_count
    lw    $k1, 0($k0)
    nop
    addiu $k1, $k1, 1
    sw    $k1, 0($k0)
    li    $k1, 4                 # resume after the SYSCALL
k_return:                        # k1 = offset from EPC
    la    $k0, k_save_at
    lw    $at, 0($k0)
    lw    $t0, 4($k0)
    lw    $t1, 8($k0)
    mfc0  $k0, $14
    nop
    addu  $k0, $k0, $k1
    jr    $k0
    rfe

# Call tables: t1 selects the function; out-of-range numbers return 0.
    .globl k_call_a0, k_call_b0, k_call_c0
k_call_a0:
    la    $t0, k_table_a0
    b     k_call
    sltiu $t2, $t1, 0xC0
k_call_b0:
    la    $t0, k_table_b0
    b     k_call
    sltiu $t2, $t1, 0x60
k_call_c0:
    la    $t0, k_table_c0
    sltiu $t2, $t1, 0x20
k_call:
    beqz  $t2, k_none
    sll   $t2, $t1, 2
    addu  $t0, $t0, $t2
    lw    $t0, 0($t0)
    nop
    jr    $t0
    nop
k_none:
    jr    $ra
    move  $v0, $zero

# Event handles are 0xF1000000 | index; v0 = the handle's block, or 0.
    .macro ev_block
    andi  $t0, $a0, 0xFFFF
    sltiu $t1, $t0, EV_COUNT
    beqz  $t1, 9f
    move  $v0, $zero
    li    $t1, EV_BYTES
    multu $t0, $t1
    mflo  $t0
    la    $v0, k_evcb
    addu  $v0, $v0, $t0
9:
    .endm

# OpenEvent(class, spec, mode, func)
k_open_event:
    la    $t0, k_evcb
    move  $v0, $zero
2:  lw    $t1, EV_STATUS($t0)
    nop
    beqz  $t1, 3f
    nop
    addiu $v0, $v0, 1
    sltiu $t1, $v0, EV_COUNT
    bnez  $t1, 2b
    addiu $t0, $t0, EV_BYTES
    jr    $ra
    li    $v0, -1
3:  sw    $a0, EV_CLASS($t0)
    sw    $a1, EV_SPEC($t0)
    sw    $a2, EV_MODE($t0)
    sw    $a3, EV_FUNC($t0)
    li    $t1, EV_DISABLED
    sw    $t1, EV_STATUS($t0)
    lui   $t1, 0xF100
    jr    $ra
    or    $v0, $v0, $t1

# Close/Enable/DisableEvent(handle): set the status; 1 when the handle exists.
k_close_event:
    b     k_set_status
    li    $a1, EV_FREE
k_enable_event:
    b     k_set_status
    li    $a1, EV_ENABLED
k_disable_event:
    li    $a1, EV_DISABLED
k_set_status:
    ev_block
    beqz  $v0, 4f
    nop
    sw    $a1, EV_STATUS($v0)
    li    $v0, 1
4:  jr    $ra
    nop

# TestEvent(handle): 1 and back to enabled when the event was delivered.
k_test_event:
    ev_block
    beqz  $v0, 5f
    move  $t2, $v0
    lw    $t0, EV_STATUS($t2)
    li    $t1, EV_READY
    bne   $t0, $t1, 5f
    move  $v0, $zero
    li    $t0, EV_ENABLED
    sw    $t0, EV_STATUS($t2)
    li    $v0, 1
5:  jr    $ra
    nop

# DeliverEvent(class, spec): every enabled block of that class and spec
# becomes ready, or has its function called.
    .globl k_deliver_event, k_deliver_event_ret
k_deliver_event:
    addiu $sp, $sp, -16
    sw    $ra, 0($sp)
    sw    $s0, 4($sp)
    sw    $s1, 8($sp)
    la    $s0, k_evcb
    li    $s1, EV_COUNT
6:  lw    $t0, EV_STATUS($s0)
    li    $t1, EV_ENABLED
    bne   $t0, $t1, 7f
    lw    $t0, EV_CLASS($s0)
    nop
    bne   $t0, $a0, 7f
    lw    $t0, EV_SPEC($s0)
    nop
    bne   $t0, $a1, 7f
    lw    $t0, EV_MODE($s0)
    li    $t1, MODE_READY
    bne   $t0, $t1, 8f
    li    $t1, MODE_CALL
    li    $t0, EV_READY
    b     7f
    sw    $t0, EV_STATUS($s0)
8:  bne   $t0, $t1, 7f
    lw    $t0, EV_FUNC($s0)
    nop
    beqz  $t0, 7f
    nop
    sw    $a0, 12($sp)
    jalr  $t0
    nop
k_deliver_event_ret:
    lw    $a0, 12($sp)
    lw    $a1, EV_SPEC($s0)
7:  addiu $s1, $s1, -1
    bnez  $s1, 6b
    addiu $s0, $s0, EV_BYTES
    lw    $ra, 0($sp)
    lw    $s0, 4($sp)
    lw    $s1, 8($sp)
    jr    $ra
    addiu $sp, $sp, 16

    .balign 4
    .globl k_table_a0, k_table_b0, k_table_c0
k_table_a0:
    .rept 0xC0
    .word k_none
    .endr
k_table_b0:
    .rept 7
    .word k_none
    .endr
    .word k_deliver_event        # 0x07
    .word k_open_event           # 0x08
    .word k_close_event          # 0x09
    .word k_none                 # 0x0A
    .word k_test_event           # 0x0B
    .word k_enable_event         # 0x0C
    .word k_disable_event        # 0x0D
    .rept 0x60 - 0x0E
    .word k_none
    .endr
k_table_c0:
    .rept 0x20
    .word k_none
    .endr

# The one thread: the process block points at its control block, which the
# boot thread runs in.
    .globl k_pcb, k_tcb, k_evcb
k_pcb:  .word k_tcb
k_tcb:  .word 0x4000
        .space 192 - 4
k_evcb: .space 16 * 28
    .balign 4
