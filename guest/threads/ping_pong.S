# Two guest threads hand control back and forth with ChangeThread
# (SYSCALL 3, a1 = target TCB). Each appends its letter to a log; the main
# thread stops after three rounds and the second thread stops once it sees
# the done flag.
#   0x80000108  -> PCB at 0x80000500, whose word 0 is the current TCB
#   0x80000110  TCB table at 0x80000600, 0x114 its size (two TCBs)
#   0x80000300  log length, 0x80000304.. log bytes, 0x80000340 done flag
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0x8000
    addiu $t1, $t0, 0x500
    sw    $t1, 0x108($t0)
    addiu $t2, $t0, 0x600          # TCB0 (this thread)
    sw    $t2, 0x110($t0)
    addiu $t3, $zero, 0x180
    sw    $t3, 0x114($t0)
    sw    $t2, 0($t1)              # current = TCB0
    lui   $t4, 0x0000
    ori   $t4, $t4, 0x4000
    sw    $t4, 0($t2)              # TCB0 in use
    addiu $t5, $t2, 0xC0           # TCB1
    sw    $t4, 0($t5)
    la    $t6, thread1
    sw    $t6, 0x88($t5)           # resume PC
    lui   $t6, 0x801E
    sw    $t6, 0x7C($t5)           # sp (register 29)
    sw    $zero, 0x300($t0)
    sw    $zero, 0x340($t0)

    addiu $s0, $zero, 3
    move  $s1, $t5                 # TCB1
main_loop:
    jal   log_letter
    addiu $a0, $zero, 0x41         # 'A'
    jal   change_thread
    move  $a1, $s1
    addiu $s0, $s0, -1
    bne   $s0, $zero, main_loop
    nop
    lui   $t0, 0x8000
    addiu $t1, $zero, 1
    sw    $t1, 0x340($t0)
    jr    $zero
    nop

thread1:
    lui   $s2, 0x8000
    addiu $s3, $s2, 0x600          # TCB0
t1_loop:
    lw    $t0, 0x340($s2)
    nop
    bne   $t0, $zero, t1_done
    nop
    jal   log_letter
    addiu $a0, $zero, 0x42         # 'B'
    jal   change_thread
    move  $a1, $s3
    b     t1_loop
    nop
t1_done:
    jr    $zero
    nop

log_letter:                        # a0 = letter
    lui   $t0, 0x8000
    lw    $t1, 0x300($t0)
    nop
    addu  $t2, $t0, $t1
    sb    $a0, 0x304($t2)
    addiu $t1, $t1, 1
    jr    $ra
    sw    $t1, 0x300($t0)

change_thread:                     # a1 = target TCB
    addiu $a0, $zero, 3
    syscall
    jr    $ra
    nop
