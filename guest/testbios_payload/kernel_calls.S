# Payload that leans on the test BIOS's RAM kernel: waits for VBlanks counted
# by the kernel's interrupt handler, makes a SYSCALL, and opens, enables,
# delivers and tests an event through the B0 call table. Results go to the
# words after the result word, the result word itself last.
    .set noreorder
    .set noat

    .equ RESULT_HI,   0x8020      # the result block at 0x801FF000
    .equ RESULT_OFF,  -0x1000
    .equ RESULT_WORD, 0x600DB105
    .equ VBLANKS,     0x0500       # the kernel's VBlank count
    .equ SYSCALLS,    0x0504
    .equ WANT_VBLANKS, 3

    .section .text.start, "ax"
    .globl _start
_start:
    lui   $s7, RESULT_HI
    lui   $s6, 0x8000               # the kernel's words
    lui   $t0, 0x1F80
    li    $t1, 1
    sw    $t1, 0x1074($t0)          # I_MASK: VBlank only
    li    $t1, 0x0401
    mtc0  $t1, $12                  # IM2 + IEc
wait:
    lw    $t1, VBLANKS($s6)
    nop
    sltiu $t1, $t1, WANT_VBLANKS
    bnez  $t1, wait
    nop
    mtc0  $zero, $12
    lw    $t1, VBLANKS($s6)
    nop
    sw    $t1, RESULT_OFF + 8($s7)

    move  $s0, $zero
    li    $a0, 0
    syscall
    li    $s0, 0x5C5C               # runs only when the return is EPC + 4
    sw    $s0, RESULT_OFF + 12($s7)
    lw    $t1, SYSCALLS($s6)
    nop
    sw    $t1, RESULT_OFF + 16($s7)

    li    $a0, 0xF0000009           # OpenEvent(class, spec 0x20, ready mode, no function)
    li    $a1, 0x20
    li    $a2, 0x2000
    move  $a3, $zero
    jal   call_b0
    li    $t1, 0x08
    move  $s1, $v0
    move  $a0, $s1                  # EnableEvent
    jal   call_b0
    li    $t1, 0x0C
    move  $a0, $s1                  # TestEvent before delivery: 0
    jal   call_b0
    li    $t1, 0x0B
    move  $s2, $v0
    li    $a0, 0xF0000009           # DeliverEvent(class, spec)
    li    $a1, 0x20
    jal   call_b0
    li    $t1, 0x07
    move  $a0, $s1                  # TestEvent after delivery: 1
    jal   call_b0
    li    $t1, 0x0B
    sll   $s2, $s2, 4
    or    $s2, $s2, $v0
    sw    $s2, RESULT_OFF + 20($s7)
    sw    $s1, RESULT_OFF + 24($s7)

    li    $t1, RESULT_WORD
    sw    $t1, RESULT_OFF($s7)
spin:
    b     spin
    nop

call_b0:
    li    $t2, 0xB0
    jr    $t2
    nop
