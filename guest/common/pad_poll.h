/* What the two-player test programs share: their start, one poll of pad 1
   or 2, the wait for the next VBlank the kernel counts, and a filled
   rectangle. */
#pragma once

#include <stdint.h>

#include "../demo/demo_gpu.h"
#include "io_regs.h"

#define STAT_RX_READY 0x0002u
#define STAT_IRQ 0x0200u
#define CTRL_SELECT 0x1003u /* TX enable, /CS low, /ACK interrupt */
#define CTRL_PORT2 0x2000u
#define CTRL_ACK 0x0010u
#define CTRL_RESET 0x0040u
#define PAD_SPINS 2000u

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

/* The programs' start: the GPU and the serial port set up, the screen
   cleared and the VBlank interrupt on (IM2 + IEc), the only one taken. */
static void program_start(void) {
    gpu_setup();
    sio_setup();
    fill(0x00202020u, 0, 0, DEMO_WIDTH, DEMO_HEIGHT);
    I_STAT = ~1u;
    I_MASK = 1u;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u));
}
