# The RAM kernel's fixed part, copied to 0x80000200 by the reset code with
# the rest of the kernel's image: the A0 table at 0x200 where programs expect
# it, the counters at 0x500, the B0 and C0 tables, and the code that has to
# be assembly: the exception entry and return, the table trampolines,
# setjmp/longjmp, the thread switch, Exec, the cache flush and the event
# handler call whose return address the host knows.
#
# Fixed words a program may read: 0x80000500 = VBlanks counted,
# 0x80000504 = SYSCALLs taken by the kernel's own handler.
#
# A thread control block (TCB) holds register n at +8 + 4n, the resume PC at
# +0x88, HI, LO, SR (as pushed by the exception) and CAUSE at +0x8C..+0x98.
# k0 points at the current one's register area (+8) while it is saved or
# restored.
    .set noreorder
    .set noat

    .equ PCB_WORD,    0x108       # the table of tables' process block entry
    .equ R_EPC,       0x80        # offsets from the register area
    .equ R_HI,        0x84
    .equ R_LO,        0x88
    .equ R_SR,        0x8C
    .equ R_CAUSE,     0x90

    .section .ktables, "aw"
    .globl k_table_a0, k_table_b0, k_table_c0
    .globl k_vblank_count, k_syscall_count
k_table_a0:
    .word k_open, k_lseek, k_read, k_write, k_close, k_ioctl, k_exit, k_isatty   # 00
    .word k_getc, k_putc, k_todigit, k_none, k_strtoul, k_strtol, k_abs, k_abs   # 08
    .word k_atoi, k_atoi, k_atob, k_setjmp, k_longjmp, k_strcat, k_strncat, k_strcmp  # 10
    .word k_strncmp, k_strcpy, k_strncpy, k_strlen, k_strchr, k_strrchr, k_strchr, k_strrchr  # 18
    .word k_strpbrk, k_strspn, k_strcspn, k_strtok, k_strstr, k_toupper, k_tolower, k_bcopy  # 20
    .word k_bzero, k_bcmp, k_memcpy, k_memset, k_memmove, k_memcmp, k_memchr, k_rand  # 28
    .word k_srand, k_qsort, k_none, k_malloc, k_free, k_lsearch, k_bsearch, k_calloc  # 30
    .word k_realloc, k_init_heap, k_exit, k_getchar, k_putchar, k_gets, k_puts, k_printf  # 38
    .word k_unresolved_exception, k_load_test, k_load, k_exec, k_flush_cache, k_init_vectors, k_gpu_dw, k_gpu_send_dma  # 40
    .word k_gp1_command, k_gpu_cw, k_gpu_cwp, k_gpu_send_list, k_gpu_abort_dma, k_gpu_status, k_gpu_sync, k_system_error  # 48
    .word k_system_error, k_load_exec, k_get_sys_sp, k_system_error, k_cd_init, k_bu_init, k_cd_remove, k_none  # 50
    .word k_none, k_none, k_none, k_dev_tty_none, k_dev_tty_none, k_dev_tty_none, k_dev_tty_none, k_dev_cd_open  # 58
    .word k_dev_cd_read, k_dev_close, k_dev_cd_firstfile, k_dev_cd_nextfile, k_dev_cd_chdir, k_dev_card_open, k_dev_card_read, k_dev_card_write  # 60
    .word k_dev_close, k_dev_card_firstfile, k_dev_card_nextfile, k_dev_card_erase, k_dev_card_undelete, k_dev_card_format, k_dev_card_rename, k_dev_clear_error  # 68
    .word k_bu_init, k_cd_init, k_cd_remove, k_none, k_none, k_none, k_none, k_none  # 70
    .word k_cd_async_seek, k_none, k_none, k_none, k_cd_async_status, k_none, k_cd_async_read, k_none  # 78
    .word k_none, k_cd_async_mode, k_none, k_none, k_none, k_none, k_none, k_none  # 80
    .word k_none, k_none, k_none, k_none, k_none, k_none, k_none, k_none  # 88
    .word k_none, k_none, k_none, k_none, k_cd_int5_code, k_cd_init, k_add_cdrom_device, k_add_card_device  # 90
    .word k_add_tty_device, k_add_null_device, k_system_error, k_system_error, k_set_conf, k_get_conf, k_none, k_set_mem  # 98
    .word k_warm_boot, k_system_error, k_none, k_none, k_cd_get_lbn, k_cd_read_sector, k_cd_get_status, k_bufs_cb_0  # A0
    .word k_bufs_cb_1, k_bufs_cb_2, k_bufs_cb_3, k_card_info, k_card_load, k_card_auto, k_bufs_cb_4, k_card_write_test  # A8
    .word k_none, k_none, k_ioabort_raw, k_none, k_system_info, k_none, k_none, k_none  # B0
    .word k_none, k_none, k_none, k_none, k_none, k_none, k_none, k_none  # B8

k_vblank_count: .word 0                # 0x500
k_syscall_count: .word 0               # 0x504
# The kernel entries the ROM's boot code calls.
    .globl k_boot_entries
k_boot_entries:
    .word k_boot_init                  # 0x508: after the image is copied
    .word k_boot_config                # 0x50C: SYSTEM.CNF's text and size
    .globl k_tables
k_tables:
    .word 0, 0, 0                      # 0x510: the A0, B0, C0 tables (set up by k_boot_init)
    .space 0x520 - 0x51C

k_table_b0:
    .word k_alloc_kernel_memory, k_free_kernel_memory, k_init_timer, k_get_timer       # 00
    .word k_enable_timer_irq, k_disable_timer_irq, k_restart_timer, k_deliver_event   # 04
    .word k_open_event, k_close_event, k_wait_event, k_test_event                     # 08
    .word k_enable_event, k_disable_event, k_open_thread, k_close_thread              # 0C
    .word k_change_thread, k_none, k_init_pad, k_start_pad                             # 10
    .word k_stop_pad, k_pad_init2, k_pad_dr, k_return_from_exception                   # 14
    .word k_reset_entry_int, k_hook_entry_int, k_system_error, k_system_error          # 18
    .word k_system_error, k_system_error, k_system_error, k_system_error              # 1C
    .word k_undeliver_event, k_system_error, k_system_error, k_system_error            # 20
    .word k_none, k_none, k_none, k_none                                               # 24
    .word k_none, k_none, k_system_error, k_system_error                               # 28
    .word k_none, k_none, k_none, k_none                                               # 2C
    .word k_none, k_none, k_open, k_lseek                                              # 30
    .word k_read, k_write, k_close, k_ioctl                                            # 34
    .word k_exit, k_isatty, k_getc, k_putc                                             # 38
    .word k_getchar, k_putchar, k_gets, k_puts                                         # 3C
    .word k_cd, k_format, k_firstfile, k_nextfile                                      # 40
    .word k_rename, k_erase, k_undelete, k_add_device                                  # 44
    .word k_remove_device, k_print_devices, k_init_card, k_start_card                  # 48
    .word k_stop_card, k_card_info_subfunc, k_card_write, k_card_read                  # 4C
    .word k_new_card, k_krom_none, k_system_error, k_krom_none                         # 50
    .word k_get_errno, k_get_error, k_get_c0_table, k_get_b0_table                     # 54
    .word k_card_chan, k_test_device, k_system_error, k_b5b_area                       # 58: 5B is ChangeClearPAD's patch area
    .word k_card_status, k_card_wait, k_none, k_none                                   # 5C

k_table_c0:
    .word k_enqueue_timer_irqs, k_enqueue_syscall_handler, k_enqueue_int, k_dequeue_int  # 00
    .word k_free_event_slot, k_free_thread_slot, k_c06_area, k_install_exception_vector   # 04: 06 is the handler's patch area
    .word k_init_kernel_memory, k_none, k_change_clear_rcnt, k_system_error             # 08
    .word k_enqueue_default_int, k_set_irq_auto_ack, k_none, k_none                     # 0C
    .word k_none, k_none, k_install_devices, k_flush_std_io                             # 10
    .word k_none, k_none, k_none, k_none                                                # 14
    .word k_none, k_ioabort, k_set_card_find_mode, k_kernel_redirect                    # 18
    .word k_adjust_a0_table, k_get_card_find_mode, k_none, k_none                       # 1C

    .section .kernel, "ax"
# DeliverEvent's call of an event's handler: a0 = handler, a1 = class,
# a2 = spec. The host's own event delivery returns to k_deliver_call_ret.
    .globl k_deliver_call, k_deliver_call_ret
k_deliver_call:
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    move  $t0, $a0
    move  $a0, $a1
    jalr  $t0
    move  $a1, $a2
k_deliver_call_ret:
    lw    $ra, 16($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

# A0/B0/C0 trampolines: t1 selects the function; numbers past a table's end
# return 0. The tables' addresses come from k_tables (a program may move a
# table by changing its word there), so each call is a register jump, not a
# jump table the translator would fold into the trampoline.
    .globl k_call_a0, k_call_b0, k_call_c0, k_none
k_call_a0:
    lui   $t0, %hi(k_tables)
    lw    $t0, %lo(k_tables)($t0)
    b     k_call
    sltiu $t2, $t1, 0xC0
k_call_b0:
    lui   $t0, %hi(k_tables + 4)
    lw    $t0, %lo(k_tables + 4)($t0)
    b     k_call
    sltiu $t2, $t1, 0x60
k_call_c0:
    lui   $t0, %hi(k_tables + 8)
    lw    $t0, %lo(k_tables + 8)($t0)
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

# Exception entry (through the vector at 0x80). Saves every register but k0
# into the current TCB, switches to the exception stack and runs the
# handler chains (k_exception_main), which end in ReturnFromException or the
# hooked exit. The first fourteen words are the ones games expect to find
# at a kernel's exception handler (some rewrite them with these same words).
    .globl k_exception
k_exception:
    nop
    nop
    addiu $k0, $zero, 0x100
    lw    $k0, PCB_WORD - 0x100($k0)
    nop
    lw    $k0, 0($k0)
    nop
    addi  $k0, $k0, 8
    sw    $1, 4($k0)
    sw    $2, 8($k0)
    sw    $3, 12($k0)
    sw    $31, 0x7C($k0)
    mfc0  $2, $13
    nop
# Where C(06h)'s area goes on once a program has written these fourteen
# words there (k_patch.c).
    .globl k_exception_saved
k_exception_saved:
    sw    $4, 16($k0)
    sw    $5, 20($k0)
    sw    $6, 24($k0)
    sw    $7, 28($k0)
    sw    $8, 32($k0)
    sw    $9, 36($k0)
    sw    $10, 40($k0)
    sw    $11, 44($k0)
    sw    $12, 48($k0)
    sw    $13, 52($k0)
    sw    $14, 56($k0)
    sw    $15, 60($k0)
    sw    $16, 64($k0)
    sw    $17, 68($k0)
    sw    $18, 72($k0)
    sw    $19, 76($k0)
    sw    $20, 80($k0)
    sw    $21, 84($k0)
    sw    $22, 88($k0)
    sw    $23, 92($k0)
    sw    $24, 96($k0)
    sw    $25, 100($k0)
    sw    $27, 108($k0)
    sw    $28, 112($k0)
    sw    $29, 116($k0)
    sw    $30, 120($k0)
    mfhi  $3
    sw    $3, R_HI($k0)
    mflo  $3
    sw    $3, R_LO($k0)
    mfc0  $3, $12
    sw    $2, R_CAUSE($k0)
    sw    $3, R_SR($k0)
    mfc0  $3, $14
    la    $sp, k_exception_stack + 0x1000 - 16
    sw    $3, R_EPC($k0)
    jal   k_exception_main
    move  $a0, $2

# ReturnFromException (B0:17): every register but k0, HI, LO and SR from the
# current TCB, then back to its resume PC.
    .globl k_return_from_exception
k_return_from_exception:
    addiu $k0, $zero, 0x100
    lw    $k0, PCB_WORD - 0x100($k0)
    nop
    lw    $k0, 0($k0)
    nop
    addiu $k0, $k0, 8
    lw    $3, R_HI($k0)
    nop
    mthi  $3
    lw    $3, R_LO($k0)
    nop
    mtlo  $3
    lw    $3, R_SR($k0)
    nop
    mtc0  $3, $12
    lw    $1, 4($k0)
    lw    $2, 8($k0)
    lw    $3, 12($k0)
    lw    $4, 16($k0)
    lw    $5, 20($k0)
    lw    $6, 24($k0)
    lw    $7, 28($k0)
    lw    $8, 32($k0)
    lw    $9, 36($k0)
    lw    $10, 40($k0)
    lw    $11, 44($k0)
    lw    $12, 48($k0)
    lw    $13, 52($k0)
    lw    $14, 56($k0)
    lw    $15, 60($k0)
    lw    $16, 64($k0)
    lw    $17, 68($k0)
    lw    $18, 72($k0)
    lw    $19, 76($k0)
    lw    $20, 80($k0)
    lw    $21, 84($k0)
    lw    $22, 88($k0)
    lw    $23, 92($k0)
    lw    $24, 96($k0)
    lw    $25, 100($k0)
    lw    $27, 108($k0)
    lw    $28, 112($k0)
    lw    $29, 116($k0)
    lw    $30, 120($k0)
    lw    $31, 0x7C($k0)
    lw    $k0, R_EPC($k0)
    nop
    jr    $k0
    rfe

# setjmp(buf) / longjmp(buf, value): ra, sp, fp, s0-s7, gp; longjmp
# "returns" value (not forced to non-zero) at the saved ra.
    .globl k_setjmp, k_longjmp
k_setjmp:
    sw    $ra, 0($a0)
    sw    $sp, 4($a0)
    sw    $fp, 8($a0)
    sw    $s0, 12($a0)
    sw    $s1, 16($a0)
    sw    $s2, 20($a0)
    sw    $s3, 24($a0)
    sw    $s4, 28($a0)
    sw    $s5, 32($a0)
    sw    $s6, 36($a0)
    sw    $s7, 40($a0)
    sw    $gp, 44($a0)
    jr    $ra
    move  $v0, $zero
k_longjmp:
    lw    $ra, 0($a0)
    lw    $sp, 4($a0)
    lw    $fp, 8($a0)
    lw    $s0, 12($a0)
    lw    $s1, 16($a0)
    lw    $s2, 20($a0)
    lw    $s3, 24($a0)
    lw    $s4, 28($a0)
    lw    $s5, 32($a0)
    lw    $s6, 36($a0)
    lw    $s7, 40($a0)
    lw    $gp, 44($a0)
    jr    $ra
    move  $v0, $a1

# ChangeTh(handle) (B0:10): SYSCALL 3 with the thread's TCB in a1, v0 = 1
# saved with the old thread, so it sees 1 when it runs again. A handle that
# names no open thread changes nothing and answers 0.
    .globl k_change_thread
k_change_thread:
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    jal   k_thread_block
    nop
    lw    $ra, 16($sp)
    addiu $sp, $sp, 24
    beqz  $v0, 1f
    move  $a1, $v0
    addiu $a0, $zero, 3
    addiu $v0, $zero, 1
    syscall
1:  jr    $ra
    nop

# Critical sections for the kernel's own code: k_irq_off() answers the old SR
# with interrupts off, k_irq_restore(sr) puts it back.
    .globl k_irq_off, k_irq_restore
k_irq_off:
    mfc0  $v0, $12
    addiu $t0, $zero, -2
    and   $t0, $v0, $t0
    mtc0  $t0, $12
    jr    $ra
    nop
k_irq_restore:
    mtc0  $a0, $12
    jr    $ra
    nop

# Exec(header, param1, param2) (A0:43): s0, gp, fp, sp and ra saved in the
# header's reserved words, BSS cleared, the header's stack taken when it
# names one, gp set, the entry called with a0/a1; v0 = 1 when it returns.
    .equ H_PC0, 0x00
    .equ H_GP0, 0x04
    .equ H_B_ADDR, 0x18
    .equ H_B_SIZE, 0x1C
    .equ H_S_ADDR, 0x20
    .equ H_S_SIZE, 0x24
    .equ H_SAVE, 0x28
    .globl k_exec
k_exec:
    sw    $ra, H_SAVE + 0($a0)
    sw    $sp, H_SAVE + 4($a0)
    sw    $fp, H_SAVE + 8($a0)
    sw    $gp, H_SAVE + 12($a0)
    sw    $s0, H_SAVE + 16($a0)
    move  $s0, $a0
    addiu $sp, $sp, -24
    sw    $a1, 16($sp)
    sw    $a2, 20($sp)
    lw    $a0, H_B_ADDR($s0)
    jal   k_bzero
    lw    $a1, H_B_SIZE($s0)
    lw    $a0, 16($sp)
    lw    $a1, 20($sp)
    lw    $t0, H_S_ADDR($s0)
    lw    $t1, H_S_SIZE($s0)
    beqz  $t0, 1f
    addu  $t0, $t0, $t1
    move  $sp, $t0
    move  $fp, $t0
1:  lw    $t2, H_PC0($s0)
    lw    $gp, H_GP0($s0)
    jalr  $t2
    nop
    move  $a0, $s0
    lw    $ra, H_SAVE + 0($a0)
    lw    $sp, H_SAVE + 4($a0)
    lw    $fp, H_SAVE + 8($a0)
    lw    $gp, H_SAVE + 12($a0)
    lw    $s0, H_SAVE + 16($a0)
    jr    $ra
    addiu $v0, $zero, 1

# FlushCache (A0:44): every instruction-cache line's tag cleared through the
# cache control register, with interrupts off and the cache isolated.
    .globl k_flush_cache
k_flush_cache:
    mfc0  $t3, $12
    addiu $t0, $zero, -2
    and   $t0, $t3, $t0
    mtc0  $t0, $12
    lui   $t4, 0xFFFE
    lw    $t5, 0x130($t4)
    li    $t0, 0x804                  # tag test mode, instruction cache on
    sw    $t0, 0x130($t4)
    lui   $t0, 0x0001                 # isolate the cache
    mtc0  $t0, $12
    nop
    move  $t1, $zero
    li    $t2, 0x1000
1:  sw    $zero, 0($t1)
    addiu $t1, $t1, 16
    bne   $t1, $t2, 1b
    nop
    mtc0  $zero, $12
    nop
    sw    $t5, 0x130($t4)
    mtc0  $t3, $12
    jr    $ra
    nop

# GetConf(events_dst, threads_dst, stack_dst) (A0:9D): the configuration
# words are TCBs, EvCBs and the stack top, in that order. Its first two
# words must stay a lui of the stack top's address and a load with the low
# half: programs work out where the three words are from those two
# immediates and set them directly.
    .globl k_get_conf
k_get_conf:
    lui   $t0, %hi(k_conf + 8)
    lw    $t1, %lo(k_conf + 8)($t0)
    addiu $t0, $t0, %lo(k_conf + 8)
    lw    $t2, -8($t0)
    lw    $t3, -4($t0)
    beqz  $a2, 1f
    nop
    sw    $t1, 0($a2)
1:  beqz  $a1, 2f
    nop
    sw    $t2, 0($a1)
2:  beqz  $a0, 3f
    nop
    sw    $t3, 0($a0)
3:  jr    $ra
    move  $v0, $zero

# PAD_init2(type, button_dest, unused, unused) (B0:15) writes its two unused
# arguments back to the caller's argument slots, as a kernel's does.
    .globl k_pad_init2
k_pad_init2:
    sw    $a2, 8($sp)
    j     k_pad_init2_body
    sw    $a3, 12($sp)

# SystemError and the other hangs: a TTY line (k_report_hang), then a loop
# that waits for nothing.
    .globl k_hang
k_hang:
    b     k_hang
    nop
