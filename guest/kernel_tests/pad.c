/* The pads through the kernel: InitPAD2's buffers (zeroed, then filled at
   each VBlank once StartPAD2 ran: status 00h, ID 41h for the digital pad in
   port 1, its two button bytes; status FFh for the empty port 2), StopPAD2,
   PAD_init2 with its answers 2 and 0, and PAD_dr's word (each pad's buttons
   byte-swapped, FFFFh for no pad), and the entries games reach at fixed
   offsets from B(5Bh). The harness holds the buttons at 7FBEh
   (bios_kernel.py). */
#include "check.h"

const char* g_program = "pad";

/* The kernel fills them at interrupt time. */
static volatile uint8_t s_pad1[0x22], s_pad2[0x22];

static void wait_for_read(volatile uint8_t* status) {
    *status = 0x55;
    for (uint32_t start = KERNEL_VBLANKS; *status == 0x55 && KERNEL_VBLANKS - start < 10;) {
    }
}

int main(void) {
    check_start();
    memset((void*)s_pad1, 0xEE, sizeof s_pad1);
    check_eq(1, InitPAD2((void*)s_pad1, sizeof s_pad1, (void*)s_pad2, sizeof s_pad2), 1);
    check(2, s_pad1[0] == 0 && s_pad1[1] == 0 && s_pad1[0x21] == 0);
    wait_vblanks(2);
    check_eq(3, s_pad1[1], 0); /* not started: nothing read */
    StartPAD2();
    wait_vblanks(1);
    wait_for_read(s_pad1);
    check_eq(4, s_pad1[0], 0x00);
    check_eq(5, s_pad1[1], 0x41);
    check_eq(6, s_pad1[2], 0xBE);
    check_eq(7, s_pad1[3], 0x7F);
    check_eq(8, s_pad2[0], 0xFF);
    uint32_t v = KERNEL_VBLANKS;
    wait_vblanks(3);
    check(9, KERNEL_VBLANKS - v >= 3); /* the pad element acknowledges the VBlank */
    StopPAD2();
    s_pad1[0] = 0x55;
    wait_vblanks(3);
    check_eq(10, s_pad1[0], 0x55);

    static volatile uint32_t buttons;
    check_eq(11, PAD_init2(0x10000000u, (uint32_t*)&buttons, 0, 0), 0);
    check_eq(12, PAD_init2(0x20000001u, (uint32_t*)&buttons, 0, 0), 2);
    wait_vblanks(3);
    check_eq(13, buttons, 0xFFFFBE7Fu);
    check_eq(14, PAD_dr(), 0xFFFFBE7Fu);
    check_eq(15, ChangeClearPAD(0), 1);
    check_eq(16, ChangeClearPAD(1), 0);

    /* The entries games call at fixed offsets from B(5Bh): SetPadOutput
       (+7A0h), the pad-enable flag set (+884h) and cleared (+894h). */
    uint32_t b5b = GetB0Table()[0x5B];
    static const uint8_t k_motors[4] = {0, 0x40, 0, 0};
    check_eq(17, ((int32_t(*)(const void*, int32_t, const void*, int32_t))(b5b + 0x7A0))(k_motors, 0, 0, 0), 1);
    ((void (*)(void))(b5b + 0x894))();
    buttons = 0;
    wait_vblanks(3);
    check_eq(18, buttons, 0); /* pads off: neither read nor reported */
    ((void (*)(void))(b5b + 0x884))();
    wait_vblanks(2);
    check_eq(19, buttons, 0xFFFFBE7Fu);
    StopPAD2();
    finish();
    for (;;) {
    }
}
