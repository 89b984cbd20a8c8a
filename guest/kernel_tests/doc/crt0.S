# Start-up of the programs that take the machine as the kernel hands it
# over: SR, I_MASK, sp, a0 and a1 are read at the entry and kept for main
# (never written: SR and I_MASK stay whatever the kernel set), the BSS is
# cleared, main runs, then the program spins. The stack is the one the
# kernel gave when it lies in RAM above the program, else the program's own.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    mfc0  $s0, $12
    lui   $t0, 0x1F80
    lw    $s1, 0x1074($t0)
    move  $s2, $sp
    move  $s3, $a0
    move  $s4, $a1
    lui   $t0, 0x8001
    sltu  $t1, $sp, $t0
    lui   $t0, 0x8020
    sltu  $t2, $sp, $t0
    xori  $t2, $t2, 1
    or    $t1, $t1, $t2
    beqz  $t1, 1f
    nop
    la    $sp, __stack_top
1:  la    $t0, __bss_start
    la    $t1, __bss_end
2:  beq   $t0, $t1, 3f
    nop
    sw    $zero, 0($t0)
    b     2b
    addiu $t0, $t0, 4
3:  la    $t0, g_entry
    sw    $s0, 0($t0)
    sw    $s1, 4($t0)
    sw    $s2, 8($t0)
    sw    $s3, 12($t0)
    sw    $s4, 16($t0)
    jal   main
    nop
4:  b     4b
    nop

# SR as it is now (read only).
    .text
    .globl sr_now
sr_now:
    mfc0  $v0, $12
    nop
    jr    $ra
    nop
