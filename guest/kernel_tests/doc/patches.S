# The kernel patches programs apply at run time, each in one of the forms
# programs use, word for word: the fixed words as they are, the address
# words (lui/addiu/sw/jal of this program's own data) assembled here. Each
# is a function of its own: its return address kept around the call into
# the B0h table the patch starts with, then the patch, then what the
# program does right after it (a call of its own where the patch makes
# one, or the program's continuation). Their data: the words the patches
# copy into the kernel, and the routines those words call.
    .set noreorder
    .set noat
    .set nomacro

    .macro patch name
    .text
    .globl \name
    .type \name, @function
\name:
    addiu $sp, $sp, -24
    sw    $ra, 16($sp)
    .endm

    .macro done
    lw    $ra, 16($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
    .endm

# The exception handler's missing cop0r13 read: the handler's first words
# replaced (the r10/r9 and the k0/k1 form), or its words at +28h checked and
# replaced where they are the old ones.
    patch patch_cop0r13_r10
    .word 0x240A00B0, 0x0140F809, 0x24090056
    lui   $t2, %hi(cop0r13_new)
    lui   $t1, %hi(cop0r13_new_end)
    .word 0x8C420018
    addiu $t2, $t2, %lo(cop0r13_new)
    addiu $t1, $t1, %lo(cop0r13_new_end)
    .word 0x8D430000, 0x254A0004, 0x24420004, 0x1549FFFC, 0xAC43FFFC
    done

    patch patch_cop0r13_k0
    .word 0x240A00B0, 0x0140F809, 0x24090056
    lui   $k0, %hi(cop0r13_new)
    lui   $k1, %hi(cop0r13_new_end)
    .word 0x8C420018
    addiu $k0, $k0, %lo(cop0r13_new)
    addiu $k1, $k1, %lo(cop0r13_new_end)
    .word 0x8F430000, 0x275A0004, 0x24420004, 0x175BFFFC, 0xAC43FFFC
    done

    patch patch_cop0r13_verify
    .word 0x24090056, 0x240A00B0, 0x0140F809, 0x00000000, 0x8C420018, 0x00000000, 0x24420028, 0x00407821
    lui   $t2, %hi(cop0r13_old6)
    addiu $t2, $t2, %lo(cop0r13_old6)
    lui   $t1, %hi(cop0r13_old6_end)
    addiu $t1, $t1, %lo(cop0r13_old6_end)
    .word 0x8D430000, 0x8C4B0000, 0x254A0004, 0x146B000E, 0x24420004, 0x1549FFFA, 0x00000000, 0x01E01021
    lui   $t2, %hi(cop0r13_new6)
    addiu $t2, $t2, %lo(cop0r13_new6)
    lui   $t1, %hi(cop0r13_new6_end)
    addiu $t1, $t1, %lo(cop0r13_new6_end)
    .word 0x8D430000, 0x00000000, 0xAC430000, 0x254A0004, 0x1549FFFB, 0x24420004
    done

    .data
cop0r13_new:
    .word 0x00000000, 0x00000000, 0x241A0100, 0x8F5A0008, 0x00000000, 0x8F5A0000, 0x00000000, 0x235A0008
    .word 0xAF410004, 0xAF420008, 0xAF43000C, 0xAF5F007C, 0x40026800, 0x00000000
cop0r13_new_end:
cop0r13_old6:
    .word 0xAF410004, 0xAF420008, 0xAF43000C, 0xAF5F007C, 0x40037000, 0x00000000
cop0r13_old6_end:
cop0r13_new6:
    .word 0xAF410004, 0xAF420008, 0x40026800, 0xAF43000C, 0x40037000, 0xAF5F007C
cop0r13_new6_end:

# The early card interrupt handler's delay: five words at the handler's
# +28h that jump to a wait for the card's /ACK, either installed at
# A000DFACh (its return address kept at DFFCh) or in this program (its
# return address in a variable of the program's).
    patch patch_early_card_fixed
    .word 0x24090056, 0x240A00B0, 0x0140F809, 0x00000000, 0x8C420018, 0x00000000, 0x8C430070, 0x00000000
    .word 0x3069FFFF, 0x00094C00, 0x8C430074, 0x00000000, 0x306AFFFF, 0x012A1821, 0x24620028
    lui   $t2, %hi(early_fixed_new)
    addiu $t2, $t2, %lo(early_fixed_new)
    lui   $t1, %hi(early_fixed_new_end)
    addiu $t1, $t1, %lo(early_fixed_new_end)
    .word 0x8D430000, 0x00000000, 0xAC430000, 0x254A0004, 0x1549FFFB, 0x24420004, 0x3C010001
    jal   early_card_fixed_install
    .word 0xAC22DFFC
    done

    patch patch_early_card_own
    .word 0x240A00B0, 0x0140F809, 0x24090056, 0x8C420018, 0x00000000, 0x8C430070, 0x00000000, 0x3069FFFF
    .word 0x8C430074, 0x00094C00, 0x306AFFFF, 0x012A1821
    lui   $t2, %hi(early_own_new)
    lui   $t1, %hi(early_own_new_end)
    .word 0x24620028
    addiu $t2, $t2, %lo(early_own_new)
    addiu $t1, $t1, %lo(early_own_new_end)
    .word 0x8D430000, 0x254A0004, 0x24420004, 0x1549FFFC, 0xAC43FFFC
    lui   $at, %hi(early_own_return)
    jal   patched_code_flush
    sw    $v0, %lo(early_own_return)($at)
    done

    .data
early_fixed_new:
    .word 0x3C02A001, 0x2442DFAC, 0x00400008, 0x00000000, 0x00000000
early_fixed_new_end:
    .globl early_fixed_wait, early_fixed_wait_end
early_fixed_wait:
    .word 0x8C621074, 0x00000000, 0x30420080, 0x1040000B, 0x00000000, 0x8C621044, 0x00000000, 0x30420080
    .word 0x1440FFFC, 0x00000000, 0x3C020001, 0x8C42DFFC, 0x00000000, 0x00400008, 0x00000000, 0x03E00008
    .word 0x00000000
early_fixed_wait_end:
early_own_new:
    lui   $v0, %hi(early_own_wait)
    addiu $v0, $v0, %lo(early_own_wait)
    .word 0x00400008, 0x00000000, 0x00000000
early_own_new_end:
early_own_return:
    .word 0
    .text
early_own_wait:
    .word 0x8C621074, 0x00000000, 0x30420080, 0x1040000B, 0x00000000, 0x8C621044, 0x00000000, 0x30420080
    .word 0x1440FFFC, 0x00000000
    lui   $v0, %hi(early_own_return)
    lw    $v0, %lo(early_own_return)($v0)
    .word 0x00000000, 0x00400008, 0x00000000, 0x03E00008, 0x00000000

# The early card interrupt handler uninstalled: three NOPs over its call at
# the exception handler's +70h (two forms).
    patch patch_uninstall_early_short
    .word 0x240A00B0, 0x0140F809, 0x24090056
    lui   $t2, %hi(nops3)
    lui   $t1, %hi(nops3_end)
    .word 0x8C420018
    addiu $t2, $t2, %lo(nops3)
    addiu $t1, $t1, %lo(nops3_end)
    .word 0x8D430000, 0x254A0004, 0x24420004, 0x1549FFFC, 0xAC43006C
    done

    patch patch_uninstall_early_long
    .word 0x24090056, 0x240A00B0, 0x0140F809, 0x00000000, 0x8C420018
    lui   $t2, %hi(nops3)
    addiu $t2, $t2, %lo(nops3)
    lui   $t1, %hi(nops3_end)
    addiu $t1, $t1, %lo(nops3_end)
    .word 0x8D430000, 0x00000000, 0xAC430070, 0x254A0004, 0x1549FFFB, 0x24420004
    done

    .data
nops3:
    .word 0x00000000, 0x00000000, 0x00000000
nops3_end:

# The card-specific delay: five words at B(5Bh)+9C8h replaced by a call of
# a delay that does their work first, either at A000DF80h (uncached, the
# program copies it there) or in this program, the kernel's five words
# swapped into it.
    patch patch_card_delay_uncached
    .word 0x24090057, 0x240A00B0, 0x0140F809, 0x00000000, 0x8C42016C, 0x00000000, 0x8C4309C8
    lui   $t2, %hi(delay_uncached_new)
    addiu $t2, $t2, %lo(delay_uncached_new)
    lui   $t1, %hi(delay_uncached_new_end)
    addiu $t1, $t1, %lo(delay_uncached_new_end)
    .word 0x8D480000, 0x00000000, 0xAC4809C8, 0x254A0004, 0x1549FFFB, 0x24420004
    jal   card_delay_uncached_install
    nop
    done

    patch patch_card_delay_swap
    .word 0x240A00B0, 0x0140F809, 0x24090057, 0x8C42016C
    lui   $t2, %hi(delay_swap_begin)
    lui   $t1, %hi(delay_swap_end)
    .word 0x8C4309C8
    addiu $t2, $t2, %lo(delay_swap_begin)
    addiu $t1, $t1, %lo(delay_swap_end)
    .word 0x8C4309C8, 0x8D480000, 0x254A0004, 0xAD43FFFC, 0x24420004, 0x1549FFFA, 0xAC4809C4
    jal   patched_code_flush
    nop
    done

    .data
delay_uncached_new:
    .word 0x3C08A001, 0x2508DF80, 0x0100F809, 0x00000000, 0x00000000
delay_uncached_new_end:
    .globl delay_uncached_wait, delay_uncached_wait_end
delay_uncached_wait:
    .word 0x946F000A, 0x3C080000, 0x01E2C025, 0x37190012, 0xA479000A, 0x24080028, 0x2508FFFF, 0x1500FFFE
    .word 0x00000000, 0x03E00008, 0x00000000
delay_uncached_wait_end:
delay_swap_begin:
    lui   $t0, %hi(delay_swap_begin)
    addiu $t0, $t0, %lo(delay_swap_begin)
    .word 0x0100F809, 0x00000000, 0x00000000
delay_swap_end:
    .word 0x00000000, 0x240800C8, 0x2508FFFF, 0x1500FFFE, 0x00000000, 0x03E00008, 0x00000000

# _card_info's extra byte: a NOP at B(5Bh)+1988h, stored in the delay slot
# of the program's next call.
    patch patch_card_info_step4
    .word 0x24090057, 0x240A00B0, 0x0140F809, 0x00000000, 0x240A0009, 0x8C42016C, 0x00000000, 0x20431988
    jal   patched_code_flush
    .word 0xAC600000
    done

# The pad handler's error handling: eleven words at B(5Bh)+594h cleared,
# with (two forms) or without the addresses of SetPadEnableFlag
# (B(5Bh)+884h) and ClearPadEnableFlag (B(5Bh)+894h) kept.
    patch patch_pad_error_funcs
    .word 0x240A00B0, 0x0140F809, 0x24090057, 0x8C42016C
    lui   $at, %hi(g_set_pad_enable)
    .word 0x20430884
    sw    $v1, %lo(g_set_pad_enable)($at)
    lui   $at, %hi(g_clear_pad_enable)
    .word 0x20430894, 0x2409000B
    sw    $v1, %lo(g_clear_pad_enable)($at)
    .word 0x2529FFFF, 0xAC400594, 0x1520FFFD, 0x24420004
    done

    patch patch_pad_error_funcs_nops
    .word 0x24090057, 0x240A00B0, 0x0140F809, 0x00000000, 0x8C42016C, 0x2409000B, 0x20430884
    lui   $at, %hi(g_set_pad_enable)
    sw    $v1, %lo(g_set_pad_enable)($at)
    .word 0x20430894
    lui   $at, %hi(g_clear_pad_enable)
    sw    $v1, %lo(g_clear_pad_enable)($at)
    .word 0xAC400594, 0x24420004, 0x2529FFFF, 0x1520FFFC, 0x00000000
    done

    patch patch_pad_error_plain
    .word 0x240A00B0, 0x0140F809, 0x24090057, 0x8C42016C, 0x2409000B, 0x2529FFFF, 0xAC400594, 0x1520FFFD
    .word 0x24420004
    done

# Pad output: SetPadOutput's address (B(5Bh)+7A0h) kept, and the clipping
# of the output bytes replaced at B(5Bh)+3D8h and +4E0h (two forms).
    patch patch_pad_output_double
    .word 0x240A00B0, 0x0140F809, 0x24090057, 0x8C42016C
    lui   $t2, %hi(pad_output_new)
    lui   $t1, %hi(pad_output_new_end)
    lui   $at, %hi(g_set_pad_output)
    .word 0x204307A0
    addiu $t2, $t2, %lo(pad_output_new)
    addiu $t1, $t1, %lo(pad_output_new_end)
    sw    $v1, %lo(g_set_pad_output)($at)
    .word 0x8D430000, 0x254A0004, 0xAC4303D8, 0x24420004, 0x1549FFFB, 0xAC4304DC
    done

    patch patch_pad_output_nops
    .word 0x24090057, 0x240A00B0, 0x0140F809, 0x00000000
    lui   $t2, %hi(pad_output_new)
    addiu $t2, $t2, %lo(pad_output_new)
    lui   $t1, %hi(pad_output_new_end)
    addiu $t1, $t1, %lo(pad_output_new_end)
    .word 0x8C42016C, 0x00000000, 0x204307A0
    lui   $at, %hi(g_set_pad_output)
    sw    $v1, %lo(g_set_pad_output)($at)
    .word 0x8D430000, 0x00000000, 0xAC4303D8, 0xAC4304E0, 0x24420004, 0x254A0004, 0x1549FFF9, 0x00000000
    done

    .data
pad_output_new:
    .word 0x00551024, 0x00000000, 0x00000000, 0x00000000
pad_output_new_end:

# The pad/card handler's VBlank acknowledge off: nine words at
# B(5Bh)+62Ch cleared (two forms).
    patch patch_no_auto_ack_short
    .word 0x240A00B0, 0x0140F809, 0x24090057, 0x8C42016C, 0x240A0009, 0x2043062C, 0x254AFFFF, 0xAC600000
    .word 0x1540FFFD, 0x24630004
    done

    patch patch_no_auto_ack_nops
    .word 0x24090057, 0x240A00B0, 0x0140F809, 0x00000000, 0x240A0009, 0x8C42016C, 0x00000000, 0x2043062C
    .word 0xAC600000, 0x24630004, 0x254AFFFF, 0x1540FFFC, 0x00000000
    done

# A light-gun procedure called by the exception handler: its call written
# at the handler's +80h (four words), or in the other form three words,
# its call or three NOPs to take it out again.
    patch patch_lightgun_install
    .word 0x240A00B0, 0x0140F809, 0x24090056
    lui   $t2, %hi(lightgun_call4)
    lui   $t1, %hi(lightgun_call4_end)
    .word 0x8C420018
    addiu $t2, $t2, %lo(lightgun_call4)
    addiu $t1, $t1, %lo(lightgun_call4_end)
    .word 0x8D430000, 0x254A0004, 0x24420004, 0x1549FFFC, 0xAC43007C
    done

    patch patch_lightgun_install3
    .word 0x24090056, 0x240A00B0, 0x0140F809, 0x00000000, 0x8C420018
    lui   $t2, %hi(lightgun_call3)
    addiu $t2, $t2, %lo(lightgun_call3)
    lui   $t1, %hi(lightgun_call3_end)
    addiu $t1, $t1, %lo(lightgun_call3_end)
    .word 0x8D430000, 0x00000000, 0xAC430080, 0x254A0004, 0x1549FFFB, 0x24420004
    done

    patch patch_lightgun_uninstall3
    .word 0x24090056, 0x240A00B0, 0x0140F809, 0x00000000, 0x8C420018
    lui   $t2, %hi(nops3)
    addiu $t2, $t2, %lo(nops3)
    lui   $t1, %hi(nops3_end)
    addiu $t1, $t1, %lo(nops3_end)
    .word 0x8D430000, 0x00000000, 0xAC430080, 0x254A0004, 0x1549FFFB, 0x24420004
    done

    .data
lightgun_call4:
    lui   $v0, %hi(lightgun_proc)
    addiu $v0, $v0, %lo(lightgun_proc)
    .word 0x0040F809, 0x00000000
lightgun_call4_end:
lightgun_call3:
    lui   $v0, %hi(lightgun_proc)
    addiu $v0, $v0, %lo(lightgun_proc)
    .word 0x0040F809
lightgun_call3_end:

# The procedure: counts its calls, using only at and v0.
    .text
lightgun_proc:
    lui   $v0, %hi(g_lightgun_calls)
    lw    $at, %lo(g_lightgun_calls)($v0)
    nop
    addiu $at, $at, 1
    jr    $ra
    sw    $at, %lo(g_lightgun_calls)($v0)

# SetConf's three values written where GetConf reads them, found through
# GetConf's first two instructions (A0h table entry 9Dh), without the
# reallocation SetConf does: set_conf_without_realloc(num_EvCB, num_TCB,
# stacktop).
    .globl set_conf_without_realloc
set_conf_without_realloc:
    .word 0x8C030474, 0x00000000, 0x94620000, 0x84630004, 0x00021400, 0x2442FFF8, 0x00431021, 0xAC450000
    .word 0xAC440004, 0x03E00008, 0xAC460008

# A(52h) GetSysSp.
    .globl GetSysSp
GetSysSp:
    .word 0x240A00A0
    jr    $t2
    .word 0x24090052
