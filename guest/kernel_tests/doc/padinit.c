/* PAD_init2 and nothing else: PAD_init2(20000000h, &button_dest, 0, 0)
   answers 2 and starts the pads, and the pad handler then stores PAD_dr's
   word at button_dest at each VBlank: pad 1's buttons in the low half
   (first button byte in the upper 8 bits), FFFFh for the empty port 2 in
   the high half. The program never enables an interrupt itself. The word
   is printed for the driver, which knows pad 1's buttons. */
#include "doc.h"

const char* g_program = "doc_padinit";

#define UNSET 0x5555AAAAu

static volatile uint32_t s_buttons = UNSET;

static int written(void) {
    return s_buttons != UNSET;
}

int main(void) {
    start();
    s_buttons = UNSET;
    expect(1, "PAD_init2(20000000h) answers 2", PAD_init2(0x20000000u, (uint32_t*)&s_buttons, 0, 0), 2);
    printf("%s: after PAD_init2 SR %08X, I_MASK %08X\n", g_program, sr_now(), I_MASK_NOW);
    expect_within(2, "button_dest written within 30 frames", wait_until(written, 30), 0, 30);
    expect(3, "button_dest high half FFFFh (no pad in port 2)", s_buttons >> 16, 0xFFFF);
    printf("%s: button_dest %08X\n", g_program, s_buttons);

    uint32_t missed = 0;
    Clock c;
    clock_start(&c);
    for (int i = 0; i < 10; ++i) {
        s_buttons = UNSET;
        missed += wait_until(written, 3) > 3;
    }
    expect(4, "button_dest written again at ten VBlanks", missed, 0);
    expect_within(5, "ten writes take ten frames", clock_frames(&c), 8, 12);
    verdict();
    for (;;) {
    }
}
