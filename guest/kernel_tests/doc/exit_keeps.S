# ExitCriticalSection (SYSCALL with a0 = 2) with known values in the other
# registers: each is 5A0000nnh (nn its number) before the SYSCALL, and
# exit_registers_after[n] holds what it held after (k0, k1 and sp are not
# set: k0 belongs to the exception handler, k1 and sp to this function).
    .set noreorder
    .set noat
    .text
    .globl exit_critical_with_known_registers
exit_critical_with_known_registers:
    addiu $sp, $sp, -48
    sw    $ra, 0($sp)
    sw    $s0, 4($sp)
    sw    $s1, 8($sp)
    sw    $s2, 12($sp)
    sw    $s3, 16($sp)
    sw    $s4, 20($sp)
    sw    $s5, 24($sp)
    sw    $s6, 28($sp)
    sw    $s7, 32($sp)
    sw    $fp, 36($sp)
    sw    $gp, 40($sp)
    .irp r, 1,2,3,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,28,30,31
    li    $\r, 0x5A000000 + \r
    .endr
    li    $a0, 2
    syscall
    la    $k1, exit_registers_after
    .irp r, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,28,30,31
    sw    $\r, 4 * \r($k1)
    .endr
    lw    $ra, 0($sp)
    lw    $s0, 4($sp)
    lw    $s1, 8($sp)
    lw    $s2, 12($sp)
    lw    $s3, 16($sp)
    lw    $s4, 20($sp)
    lw    $s5, 24($sp)
    lw    $s6, 28($sp)
    lw    $s7, 32($sp)
    lw    $fp, 36($sp)
    lw    $gp, 40($sp)
    jr    $ra
    addiu $sp, $sp, 48

    .bss
    .globl exit_registers_after
    .align 2
exit_registers_after:
    .space 128
