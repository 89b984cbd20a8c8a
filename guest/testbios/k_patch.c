/* The two kernel addresses games patch: C(06h), the exception handler, and
   B(5Bh), ChangeClearPAD. Programs written for a retail kernel take these
   from the C0 and B0 tables (GetC0Table, GetB0Table) and write words at
   fixed offsets from them, or call code at fixed offsets. Both entries point
   into RAM areas of this file, laid out so that every such write lands in a
   word kept for it, and the words that matter are read back:

   C(06h) area (0x90 bytes):
     +00h  a jump to the exception entry, so a program's own vector can pass
           control on through C(06h); a program that writes the handler's
           first fourteen words over it (the cause read into r2 first) runs
           them, and +38h goes on in the entry after those words, which are
           the same.
     +70h  the early card handler's call (nothing here: its halves read 0)
     +80h  the light-gun call: a program that writes "lui rN, hi / addiu rN,
           rN, lo / jalr rN" there has that procedure called at every
           exception before the chains run; writing nops there removes it.

   B(5Bh) area (0x9E0 bytes, the exception stack right behind it):
     +000h ChangeClearPAD            +7A0h SetPadOutput
     +884h SetPadEnableFlag          +894h ClearPadEnableFlag
     +62Ch nine words the pad/card element reads: once a program zeroes
           them, it no longer acknowledges the VBlank.
     The other words programs overwrite (+3D8h, +4E0h, +594h, +9C4h) change
     nothing here: this kernel never clips the pad output bytes, has no pad
     error handling to erase, and its card transfers need no delay. The one
     write past the area (+1988h, a nop) lands inside the exception stack,
     which holds nothing outside an exception. */
#include "kernel.h"

#define C06_BYTES 0x90u
#define B5B_BYTES 0x9E0u
#define B5B_ACK_WORDS 0x62Cu
#define GUN_SLOT 0x80u

/* The exception stack follows the B(5Bh) area (testbios.ld checks it). */
u32 k_b5b_area[B5B_BYTES / 4] __attribute__((section(".bss.kpatch_b5b"), aligned(16)));
u32 k_c06_area[C06_BYTES / 4] __attribute__((aligned(16)));

u32 k_exception(void), k_exception_saved(void), k_change_clear_pad(u32), k_set_pad_output(u32, u32, u32, u32);
u32 k_pad_enable_on(void), k_pad_enable_off(void);

/* lui k0 or t0, hi / addiu, lo / jr / nop: the four words of a home. */
static void home(u32* at, u32 offset, u32 target, u32 r) {
    u32* w = at + offset / 4;
    w[0] = 0x3C000000u | r << 16 | ((target + 0x8000u) >> 16);
    w[1] = 0x24000000u | r << 21 | r << 16 | (target & 0xFFFF);
    w[2] = 0x00000008u | r << 21;
    w[3] = 0;
}

/* j target (the same 256 MB segment) / nop. */
static void jump(u32* at, u32 offset, u32 target) {
    at[offset / 4] = 0x08000000u | ((target >> 2) & 0x03FFFFFFu);
    at[offset / 4 + 1] = 0;
}

void k_patch_areas_init(void) {
    k_fill(k_c06_area, 0, sizeof k_c06_area);
    k_fill(k_b5b_area, 0, sizeof k_b5b_area);
    home(k_c06_area, 0, (u32)k_exception, 26);
    jump(k_c06_area, 0x38, (u32)k_exception_saved);
    home(k_b5b_area, 0, (u32)k_change_clear_pad, 8);
    home(k_b5b_area, 0x7A0, (u32)k_set_pad_output, 8);
    home(k_b5b_area, 0x884, (u32)k_pad_enable_on, 8);
    home(k_b5b_area, 0x894, (u32)k_pad_enable_off, 8);
    for (u32 i = 0; i < 9; ++i) k_b5b_area[B5B_ACK_WORDS / 4 + i] = 0xFFFFFFFFu;
}

int k_patch_pad_ack_allowed(void) {
    return k_b5b_area[B5B_ACK_WORDS / 4] != 0;
}

/* The procedure the light-gun words name, or 0. */
static u32 gun_procedure(void) {
    const u32* w = k_c06_area + GUN_SLOT / 4;
    u32 r = (w[0] >> 16) & 0x1F;
    if ((w[0] & 0xFFE00000u) != 0x3C000000u) return 0;
    if ((w[1] >> 16) != (0x2400u | r << 5 | r)) return 0;
    if (w[2] != (0x0000F809u | r << 21)) return 0;
    return (w[0] << 16) + (u32)(s32)(s16)w[1];
}

typedef void (*GunProc)(void);

void k_patch_exception_entry(void) {
    u32 proc = gun_procedure();
    if (proc) ((GunProc)proc)();
}
