# Start-up of the kernel test programs: stack, BSS cleared, main, then spin.
# A program the cdrom test runs again through Exec or LoadExec (its stage
# word at 0x801FF020 is 1 or 2) keeps the stack it was given, calls
# nested_main and returns to its caller.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0x8020
    lw    $t1, -0x0FE0($t0)       # 0x801FF020
    nop
    addiu $t1, $t1, -1
    sltiu $t1, $t1, 2
    bnez  $t1, nested
    nop
    la    $sp, __stack_top
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  jal   main
    nop
3:  b     3b
    nop

nested:
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    jal   nested_main
    nop
    lw    $ra, 16($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

    .weak nested_main
nested_main:
    jr    $ra
    nop
