/* The GPU set-up the demo programs share: 320 x 240 15-bit NTSC, display on,
   drawing to the displayed area with the demo's texture page. */
#pragma once

#include <stdint.h>

#include "demo.h"

#define GP0 (*(volatile uint32_t*)0x1F801810u)
#define GP1 (*(volatile uint32_t*)0x1F801814u)

/* Waits (boundedly) until the GPU takes a command word: its queue is small,
   and a long primitive would see the words behind it dropped. */
static inline void gpu_wait_ready(void) {
    for (uint32_t spin = 0; !(GP1 & 0x04000000u) && spin < 100000u; ++spin) {
    }
}

static inline uint32_t xy(uint32_t x, uint32_t y) {
    return y << 16 | x;
}

static inline void gpu_setup(void) {
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u; /* display area at (0, 0) */
    GP1 = 0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12;
    GP1 = 0x07000000u | 16u | (16u + 240u) << 10;
    GP1 = 0x03000000u;                                            /* display on */
    GP0 = 0xE1000000u | 0x400u | 0x100u | (DEMO_TEX_VRAM_X / 64); /* texpage, 15-bit, draw to display */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (DEMO_WIDTH - 1) | (DEMO_HEIGHT - 1) << 10;
    GP0 = 0xE5000000u;
}
