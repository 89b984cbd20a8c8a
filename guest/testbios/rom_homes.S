# ROM homes of two kernel functions games reach through the C0 and B0
# tables: C(06h), the exception handler, and B(5Bh), ChangeClearPAD. Games
# written for another kernel patch code at fixed offsets from these two
# addresses, or call into them at fixed offsets; here such writes land in
# ROM, where they change nothing, and the offsets they call (B(5Bh) + 0x7A0,
# + 0x884, + 0x894) hold jumps to the functions they mean. Every home jumps
# into the RAM kernel; the words between the homes read 0, so an address a
# patch works out from them points into the unused low RAM at 0x00-0x3F.
    .set noreorder
    .set noat

    .macro home target
    lui   $t0, %hi(\target)
    addiu $t0, $t0, %lo(\target)
    jr    $t0
    nop
    .endm

    .section .romhomes, "ax"
    .globl k_c06_home, k_b5b_home
k_c06_home:                         # 0xBFC01000: C(06h)
    lui   $k0, %hi(k_exception)
    addiu $k0, $k0, %lo(k_exception)
    jr    $k0
    nop
    .space 0x1000 - 16
k_b5b_home:                         # 0xBFC02000: B(5Bh)
    home  k_change_clear_pad
    .space 0x7A0 - 16
    home  k_set_pad_output          # + 0x7A0: SetPadOutput(src1, len1, src2, len2)
    .space 0x884 - 0x7B0
    home  k_pad_enable_on           # + 0x884
    home  k_pad_enable_off          # + 0x894
    .space 0x2000 - 0x8A4
