# Test BIOS reset code: installs the RAM kernel (kernel.S and the kernel's C
# code), then boots the PS-X EXE that the image tool glues at ROM offset
# 0x40000, or else plays the shell and boots the disc. SR.BEV is cleared once
# the vectors are in place; the program starts as Exec after LoadExec leaves
# it, interrupts on as ExitCriticalSection turns them on (SR = 401h: IEc and
# IM2), with nothing unmasked in I_MASK until it or StartPAD2/StartCARD2
# unmasks something.
#
# Progress markers at 0x801FFF00 name the stage a failed boot reached:
# 1 = reset entered, 2 = kernel installed, 3 = CD drive set up, 4 = SYSTEM.CNF
# read, 5 = EXE loaded, 6 = jumping to the entry point.
    .set noreorder
    .set noat

    .equ MARKER_HI,      0x801F
    .equ MARKER_LO,      0xFF00
    .equ STACK_DEFAULT_HI, 0x801F
    .equ PAYLOAD_HI,     0xBFC4       # ROM offset 0x40000, uncached
    .equ EXE_HEADER_SIZE, 0x800
    .equ MAGIC_LO,       0x582D5350   # "PS-X"
    .equ MAGIC_HI,       0x45584520   # " EXE"
    .equ HDR_PC0,        0x10
    .equ HDR_GP0,        0x14
    .equ HDR_T_ADDR,     0x18
    .equ HDR_T_SIZE,     0x1C
    .equ HDR_B_ADDR,     0x28
    .equ HDR_B_SIZE,     0x2C
    .equ HDR_S_ADDR,     0x30
    .equ HDR_S_SIZE,     0x34
    .equ INIT_STACK_LO,  0xE000       # below the progress word, as the loader's

    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t8, MARKER_HI
    ori   $t8, $t8, MARKER_LO
    li    $t0, 1
    sw    $t0, 0($t8)

    jal   install_kernel
    nop
    lui   $t8, MARKER_HI            # the kernel's C code may use t8
    ori   $t8, $t8, MARKER_LO
    li    $t0, 2
    sw    $t0, 0($t8)

    # No payload (the padding reads 0xFF) or a foreign blob: boot the disc
    # rather than copying a size field of 0xFFFFFFFF over all of RAM.
    lui   $s0, PAYLOAD_HI
    lw    $t0, 0($s0)
    lw    $t1, 4($s0)
    li    $t2, MAGIC_LO
    li    $t3, MAGIC_HI
    bne   $t0, $t2, no_payload
    nop
    bne   $t1, $t3, no_payload
    nop

    lw    $a0, HDR_T_ADDR($s0)
    lw    $a2, HDR_T_SIZE($s0)
    jal   copy_bytes
    addiu $a1, $s0, EXE_HEADER_SIZE

# s0 = the EXE header, its text in place.
start_exe:
    lui   $t8, MARKER_HI            # the disc loader's C code may use t8
    ori   $t8, $t8, MARKER_LO
    lw    $s1, HDR_PC0($s0)
    lw    $s2, HDR_GP0($s0)
    lw    $a0, HDR_B_ADDR($s0)
    jal   zero_bytes
    lw    $a1, HDR_B_SIZE($s0)

    lw    $s3, HDR_S_ADDR($s0)
    lw    $t0, HDR_S_SIZE($s0)
    bnez  $s3, have_stack
    addu  $sp, $s3, $t0          # the format's stack: base + offset
    la    $t0, k_conf            # else SYSTEM.CNF's STACK (0x801FFFF0 by default)
    lw    $sp, 8($t0)
have_stack:
    li    $t0, 6
    sw    $t0, 0($t8)
    move  $gp, $s2
    move  $fp, $sp
    li    $t0, 0x401                # SR as ExitCriticalSection leaves it
    mtc0  $t0, $12
    jr    $s1
    nop

# No payload: play the shell (the logo) as a console does before it reads
# the disc, then boot the disc. The shell is called through a register so the
# call goes through dispatch, where a boot skip can answer it instead. The
# loader's C code gets a stack below the progress word; it returns the EXE
# header, or 0 when the disc cannot boot.
no_payload:
    lui   $sp, STACK_DEFAULT_HI
    ori   $sp, $sp, INIT_STACK_LO
    la    $t0, shell_entry
    jalr  $t0
    nop
disc_boot:
    jal   testbios_disc_boot
    nop
    bnez  $v0, start_exe
    move  $s0, $v0
no_boot:
    b     no_boot
    nop

# _boot (A0:A0): the kernel installed afresh and the disc booted again,
# without the shell.
    .globl k_warm_boot
k_warm_boot:
    mtc0  $zero, $12
    jal   install_kernel
    nop
    lui   $sp, STACK_DEFAULT_HI
    b     disc_boot
    ori   $sp, $sp, INIT_STACK_LO

# Copies the kernel's image to its RAM home with word stores (so its pages
# are dirty and the interpreter can run it), clears the kernel's variables,
# writes the exception vector (and its copy at 0, where the garbage some
# programs read is expected to be) and the A0/B0/C0 call stubs, lets the
# kernel set up its tables (k_boot_init, on a stack below the progress
# word), and clears SR.BEV so exceptions take the RAM vector.
install_kernel:
    move  $s7, $ra
    la    $a0, __kernel_start
    la    $a1, __kernel_rom
    la    $a2, __kernel_end
    jal   copy_bytes
    subu  $a2, $a2, $a0
    la    $a0, __kbss_start
    la    $a1, __kbss_end
    jal   zero_bytes
    subu  $a1, $a1, $a0

    lui   $t9, 0x8000
    la    $a0, k_exception
    li    $a2, 0x1A                 # k0
    jal   write_stub
    li    $a1, 0x80
    la    $a0, k_exception
    jal   write_stub
    move  $a1, $zero
    li    $a2, 0x08                 # t0: the stubs of the calls keep k0 free
    la    $a0, k_call_a0
    jal   write_stub
    li    $a1, 0xA0
    la    $a0, k_call_b0
    jal   write_stub
    li    $a1, 0xB0
    la    $a0, k_call_c0
    jal   write_stub
    li    $a1, 0xC0

    lui   $sp, STACK_DEFAULT_HI
    ori   $sp, $sp, INIT_STACK_LO
    lw    $t0, 0x508($t9)           # the kernel's set-up (k_boot_entries)
    nop
    jalr  $t0
    nop
    mtc0  $zero, $12                # SR: BEV off, interrupts off
    jr    $s7
    nop

# write_stub(a0 = target, a1 = low RAM offset, a2 = register r): lui r,hi /
# addiu r,r,lo / jr r / nop, the form the exception entry decodes.
write_stub:
    addu  $a1, $a1, $t9
    li    $t0, 0x8000           # the low half is sign-extended: round up
    addu  $t0, $a0, $t0
    srl   $t0, $t0, 16
    sll   $t2, $a2, 16          # rt of the lui
    lui   $t1, 0x3C00           # lui r, hi
    or    $t1, $t1, $t2
    or    $t1, $t1, $t0
    sw    $t1, 0($a1)
    sll   $t3, $a2, 21          # rs of the addiu
    or    $t2, $t2, $t3
    andi  $t0, $a0, 0xFFFF
    lui   $t1, 0x2400           # addiu r, r, lo
    or    $t1, $t1, $t2
    or    $t1, $t1, $t0
    sw    $t1, 4($a1)
    li    $t1, 0x00000008       # jr r
    or    $t1, $t1, $t3
    sw    $t1, 8($a1)
    jr    $ra
    sw    $zero, 12($a1)

# The ROM shell: the entry sits at its fixed home and goes on in the main
# ROM text. It draws the logo (two filled boxes), shows it for 60 frames
# with interrupts held off, counting VBlanks straight from I_STAT, and
# reports that the shell ran with v0 = 1.
    .section .shell, "ax"
    .globl shell_entry
shell_entry:
    j     shell_body
    nop

    .text
shell_body:
    mfc0  $t3, $12
    li    $t1, -2
    and   $t1, $t3, $t1             # IEc off while we poll I_STAT
    mtc0  $t1, $12
    lui   $t0, 0x1F80
    lui   $t1, 0x0300               # GP1: display on
    sw    $t1, 0x1814($t0)
    li    $t1, 0x020000C0           # fill: red box 64x48 at (128, 96)
    sw    $t1, 0x1810($t0)
    li    $t1, 0x00600080
    sw    $t1, 0x1810($t0)
    li    $t1, 0x00300040
    sw    $t1, 0x1810($t0)
    li    $t1, 0x02F0F0F0           # fill: white box 32x24 at (144, 108)
    sw    $t1, 0x1810($t0)
    li    $t1, 0x006C0090
    sw    $t1, 0x1810($t0)
    li    $t1, 0x00180020
    sw    $t1, 0x1810($t0)
    li    $t2, 60
    li    $t4, -2                   # writing 0 to bit 0 acknowledges VBlank
    sw    $t4, 0x1070($t0)          # drop a VBlank already pending
shell_wait:
    lw    $t1, 0x1070($t0)
    nop
    andi  $t1, $t1, 1
    beqz  $t1, shell_wait
    nop
    sw    $t4, 0x1070($t0)
    addiu $t2, $t2, -1
    bnez  $t2, shell_wait
    nop
    mtc0  $t3, $12
    jr    $ra
    li    $v0, 1

# copy_bytes(a0 = dst, a1 = src, a2 = count): words while both ends are
# aligned (the usual case: t_addr and the ROM image are word aligned), then a
# byte tail, so an odd t_size neither overruns nor drops bytes.
copy_bytes:
    or    $t0, $a0, $a1
    andi  $t0, $t0, 3
    bnez  $t0, copy_tail
    srl   $t1, $a2, 2
    beqz  $t1, copy_tail
    nop
copy_word:
    lw    $t2, 0($a1)
    addiu $a1, $a1, 4
    addiu $t1, $t1, -1
    sw    $t2, 0($a0)
    bnez  $t1, copy_word
    addiu $a0, $a0, 4
    andi  $a2, $a2, 3
copy_tail:
    beqz  $a2, copy_done
    nop
copy_byte:
    lbu   $t2, 0($a1)
    addiu $a1, $a1, 1
    addiu $a2, $a2, -1
    sb    $t2, 0($a0)
    bnez  $a2, copy_byte
    addiu $a0, $a0, 1
copy_done:
    jr    $ra
    nop

# zero_bytes(a0 = dst, a1 = count)
zero_bytes:
    andi  $t0, $a0, 3
    bnez  $t0, zero_tail
    srl   $t1, $a1, 2
    beqz  $t1, zero_tail
    nop
zero_word:
    sw    $zero, 0($a0)
    addiu $t1, $t1, -1
    bnez  $t1, zero_word
    addiu $a0, $a0, 4
    andi  $a1, $a1, 3
zero_tail:
    beqz  $a1, zero_done
    nop
zero_byte:
    sb    $zero, 0($a0)
    addiu $a1, $a1, -1
    bnez  $a1, zero_byte
    addiu $a0, $a0, 1
zero_done:
    jr    $ra
    nop
