/* The pad recipe and nothing else: InitPAD2(buf1, 22h, buf2, 22h) and
   StartPAD2(), then the buffers are read as the kernel fills them at each
   VBlank (status 00h and ID1 41h for the digital pad in port 1, status FFh
   for the empty port 2), with the VBlank wait they give (status set to 55h,
   then wait until the kernel writes it). The program never enables an
   interrupt itself. Pad 1's buttons are printed for the driver, which knows
   what it held. */
#include "doc.h"

const char* g_program = "doc_pad";

static uint32_t nonzero(volatile uint8_t* buf) {
    uint32_t n = 0;
    for (int i = 0; i < 0x22; ++i) n += buf[i] != 0;
    return n;
}

int main(void) {
    start();
    memset((void*)g_pad1, 0xEE, 0x22);
    memset((void*)g_pad2, 0xEE, 0x22);
    InitPAD2((void*)g_pad1, 0x22, (void*)g_pad2, 0x22);
    expect(1, "InitPAD2 zero-fills buffer 1", nonzero(g_pad1), 0);
    expect(2, "InitPAD2 zero-fills buffer 2", nonzero(g_pad2), 0);
    StartPAD2();
    printf("%s: after StartPAD2 SR %08X, I_MASK %08X\n", g_program, sr_now(), I_MASK_NOW);
    g_pad2[0] = 0x55;
    expect_within(3, "buffer 1 written within 30 frames of StartPAD2", pad_wait(30), 0, 30);
    expect(4, "pad 1 status 00h", g_pad1[0], 0x00);
    expect(5, "pad 1 ID1 41h (digital pad)", g_pad1[1], 0x41);
    expect(6, "pad 2 status FFh (no pad)", g_pad2[0], 0xFF);
    printf("%s: pad 1 buttons %02X%02X\n", g_program, g_pad1[3], g_pad1[2]);

    /* Ten VBlank waits on the buffer take ten frames. */
    uint32_t missed = 0;
    Clock c;
    clock_start(&c);
    for (int i = 0; i < 10; ++i) missed += pad_wait(3) > 3;
    expect(7, "ten buffer waits all end", missed, 0);
    expect_within(8, "ten buffer waits take ten frames", clock_frames(&c), 8, 12);
    verdict();
    for (;;) {
    }
}
