/* The demo: sets up the GPU for 320 x 240 15-bit NTSC, fills the screen,
   draws a flat rectangle, a Gouraud triangle and a textured rectangle with a
   texture it uploads, then counts VBlanks through the BIOS interrupt
   handler and reports "PASS". */
#include <stdint.h>

#include "demo_gpu.h"

#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define KERNEL_VBLANKS (*(volatile uint32_t*)0x80000500u)

static void upload_texture(void) {
    GP0 = 0xA0000000u;
    GP0 = xy(DEMO_TEX_VRAM_X, 0);
    GP0 = xy(DEMO_TEX_SIZE, DEMO_TEX_SIZE);
    for (uint32_t y = 0; y < DEMO_TEX_SIZE; ++y) {
        for (uint32_t x = 0; x < DEMO_TEX_SIZE; x += 2) {
            uint32_t a = ((x / 4 + y / 4) & 1) ? DEMO_TEX_B : DEMO_TEX_A;
            uint32_t b = (((x + 1) / 4 + y / 4) & 1) ? DEMO_TEX_B : DEMO_TEX_A;
            GP0 = a | b << 16;
        }
    }
}

static void draw(void) {
    GP0 = 0x02000000u | DEMO_BACKGROUND;
    GP0 = xy(0, 0);
    GP0 = xy(DEMO_WIDTH, DEMO_HEIGHT);

    GP0 = 0x60000000u | DEMO_FLAT;
    GP0 = xy(DEMO_FLAT_X, DEMO_FLAT_Y);
    GP0 = xy(DEMO_FLAT_W, DEMO_FLAT_H);

    GP0 = 0x30000000u | 0x0000F8u;
    GP0 = xy(DEMO_TRI_X0, DEMO_TRI_Y0);
    GP0 = 0x00F800u;
    GP0 = xy(DEMO_TRI_X1, DEMO_TRI_Y1);
    GP0 = 0xF80000u;
    GP0 = xy(DEMO_TRI_X2, DEMO_TRI_Y2);

    upload_texture();
    GP0 = 0x65000000u; /* raw-textured rectangle */
    GP0 = xy(DEMO_TEX_X, DEMO_TEX_Y);
    GP0 = 0u;          /* clut 0, u 0, v 0 */
    GP0 = xy(DEMO_TEX_SIZE, DEMO_TEX_SIZE);
}

static uint32_t count_vblanks(uint32_t want) {
    I_MASK = 1u;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u)); /* IM2 + IEc */
    uint32_t start = KERNEL_VBLANKS;
    while (KERNEL_VBLANKS - start < want) {
    }
    __asm__ volatile("mtc0 $zero, $12");
    return KERNEL_VBLANKS - start;
}

int main(void) {
    gpu_setup();
    draw();
    uint32_t vblanks = count_vblanks(DEMO_VBLANKS);
    volatile uint32_t* result = (volatile uint32_t*)DEMO_RESULT;
    result[1] = vblanks;
    result[0] = 0x53534150u; /* "PASS" */
    return 0;
}
