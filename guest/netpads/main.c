/* Two-player input program: once a VBlank reads pads 1 and 2, folds both
   into a running word in RAM and fills a rectangle whose colour follows
   them, so the whole machine's state depends on both players' buttons.
   Its result block: "NPAD", frames, pad 1, pad 2, the fold. */
#include <stdint.h>

#include "../demo/demo_gpu.h"

#define IO32(a) (*(volatile uint32_t*)(a))
#define IO16(a) (*(volatile uint16_t*)(a))
#define IO8(a) (*(volatile uint8_t*)(a))

#define I_STAT IO32(0x1F801070u)
#define I_MASK IO32(0x1F801074u)
#define JOY_DATA IO8(0x1F801040u)
#define JOY_STAT IO16(0x1F801044u)
#define JOY_MODE IO16(0x1F801048u)
#define JOY_CTRL IO16(0x1F80104Au)
#define JOY_BAUD IO16(0x1F80104Eu)
#define KERNEL_VBLANKS IO32(0x80000500u)

#define STAT_RX_READY 0x0002u
#define STAT_IRQ 0x0200u
#define CTRL_SELECT 0x1003u /* TX enable, /CS low, /ACK interrupt */
#define CTRL_PORT2 0x2000u
#define CTRL_ACK 0x0010u
#define CTRL_RESET 0x0040u
#define PAD_SPINS 2000u

#define RESULT ((volatile uint32_t*)0x801FF000u)
#define RECT_X 96
#define RECT_Y 72
#define RECT_W 128
#define RECT_H 96

static void sio_setup(void) {
    JOY_CTRL = CTRL_RESET;
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = 0;
}

/* One poll of the pad on `port` (0 or 1): its buttons, active low, or
   0xFFFF when no pad answered. */
static uint32_t pad_read(uint32_t port) {
    static const uint8_t k_poll[5] = {0x01, 0x42, 0, 0, 0};
    const uint16_t select = CTRL_SELECT | (port ? CTRL_PORT2 : 0);
    uint8_t in[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int ok = 1;
    JOY_CTRL = select;
    for (uint32_t i = 0; ok && i < 5; ++i) {
        JOY_DATA = k_poll[i];
        uint32_t spin = 0;
        while (!(JOY_STAT & STAT_RX_READY) && ++spin < PAD_SPINS) {
        }
        in[i] = JOY_DATA;
        if (i == 4) break;
        for (spin = 0; ok && !(JOY_STAT & STAT_IRQ);) ok = ++spin < PAD_SPINS;
        JOY_CTRL = select | CTRL_ACK;
    }
    JOY_CTRL = 0;
    I_STAT = ~0x80u;
    if (!ok || in[2] != 0x5A) return 0xFFFFu;
    return (uint32_t)in[3] | (uint32_t)in[4] << 8;
}

static void wait_vblank(void) {
    const uint32_t seen = KERNEL_VBLANKS;
    while (KERNEL_VBLANKS == seen) {
    }
}

static void fill(uint32_t colour, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    for (uint32_t spin = 0; !(GP1 & 0x04000000u) && spin < 100000u; ++spin) {
    }
    GP0 = 0x02000000u | colour;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
}

int main(void) {
    gpu_setup();
    sio_setup();
    fill(0x00202020u, 0, 0, DEMO_WIDTH, DEMO_HEIGHT);
    I_STAT = ~1u;
    I_MASK = 1u;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u)); /* IM2 + IEc: the VBlank */
    uint32_t fold = 0x811C9DC5u;
    RESULT[0] = 0x4441504Eu; /* "NPAD" */
    for (uint32_t frame = 0;; ++frame) {
        wait_vblank();
        const uint32_t p1 = pad_read(0), p2 = pad_read(1);
        fold = (fold ^ (p1 | p2 << 16)) * 0x01000193u;
        const uint32_t held1 = ~p1 & 0xFFFFu, held2 = ~p2 & 0xFFFFu;
        const uint32_t colour = (held1 & 0xFFu) | (held1 >> 8) << 8 | ((held2 ^ held2 >> 8) & 0xFFu) << 16;
        fill(colour, RECT_X, RECT_Y, RECT_W, RECT_H);
        RESULT[1] = frame + 1;
        RESULT[2] = p1;
        RESULT[3] = p2;
        RESULT[4] = fold;
    }
}
